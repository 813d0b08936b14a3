#pragma once
// The server policies dialog: the default security policy the server applies to every permission
// on every database. Fifteen three-state switches that grant or withdraw rights, the rules for new
// and edited passwords, whether authorized users must set a second password, and the entry types
// the databases support. The dialog edits the policy it is given and only on OK; it sends
// nothing: the main window's command hands it a copy of the cached policy and sends that copy.

#include <QString>
#include <array>

#include "console/widgets/property_dialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace kx {

class SessionClient;
class TKVLPolicyObject;
struct ConsoleDialogs;

class TfrmPolicy : public PropertyDialog {
  Q_OBJECT

public:
  static constexpr int kEntryTypeCount = 12;
  static constexpr int kSymbolGroupCount = 4;

  explicit TfrmPolicy(TKVLPolicyObject& policy, QWidget* parent = nullptr);

  // The controls from the policy (the rules switch applied).
  void LoadPolicy(const TKVLPolicyObject& policy);
  // "Restore default settings": every control at its default; the policy changes only on OK.
  void RestoreDefaults();

  // The texts of the three settings, in the current language.
  static QString NotDefinedText();
  static QString EnabledText();
  static QString DisabledText();

  // The setting combo of a row of the permissions list.
  QComboBox* SettingBox(int row) const;

  QTableWidget* vlePermissions;
  QGroupBox* gbPasswordPolicy;
  QCheckBox* chkDictionary;
  QCheckBox* chkPolicyForce;
  QLabel* lblMinLength;
  QSpinBox* upMinPassLength;
  QLabel* lblSymbols;
  QLabel* lblMustInclude;
  QRadioButton* rbAllSymbolGroups;
  QRadioButton* rbAtLeastSymbols;
  QSpinBox* upMinNumberGroups;
  QLabel* lblGroups;
  QCheckBox* chkboxLowercase;
  QCheckBox* ChkBoxUppercase;
  QCheckBox* chkBoxNumbers;
  QCheckBox* chkBoxSpecialChr;
  QLabel* lblNote;
  QGroupBox* gbSecondPassword;
  QCheckBox* chkMustUseSecondPassword;
  QGroupBox* gbEntryTypes;
  std::array<QCheckBox*, kEntryTypeCount> chkEntryTypes{};
  QPushButton* btnRestoreDefault;

protected:
  void SaveData() override;

private:
  void SetSetting(int row, const QString& text);
  // Enables the password rules while chkPolicyForce is ticked.
  void ApplyRules();
  // The symbol group boxes in bit order (1, 2, 4, 8).
  std::array<QCheckBox*, kSymbolGroupCount> GroupBoxes() const;
  void SetGroups(std::uint32_t bits);
  // After a click on a group box: never none ticked, and never more groups asked than ticked.
  void GroupClicked(QCheckBox* box);
  void LimitMinGroups();

  TKVLPolicyObject& policy_;
};

// Shows the dialog on the policy: true after OK, when it holds the edited values; after Cancel
// (and always when read_only, whose OK acts as Cancel) the policy is untouched.
bool ShowPolicy(QWidget* parent, TKVLPolicyObject& policy, bool read_only = false);
// The same for the main window's command: view-only while the console is connected to a mirror,
// which takes no policy.
bool ShowPolicy(QWidget* parent, SessionClient& session, TKVLPolicyObject& policy);

// Puts ShowPolicy in place for the main window's command.
void RegisterPolicyDialog(ConsoleDialogs& dialogs);

}  // namespace kx
