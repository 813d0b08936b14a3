#pragma once
// The policy editor: the value of one client policy in a policy container, on one of five panels
// chosen by the policy's identifier (Enabled/Disabled, a number, a drop-down list, a time in
// seconds that can be off or undefined, the master password's complexity rule). OK writes only
// that policy's properties; Cancel writes nothing.

#include <QString>
#include <cstdint>

#include "console/widgets/property_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

namespace kx {

class BoundedSpinEdit;
class TPolicyContainer;
struct PolicyDef;

class TfrmPolicyEditor : public PropertyDialog {
  Q_OBJECT

public:
  // policy: an entry of PolicyDefs().
  TfrmPolicyEditor(TPolicyContainer& container, const PolicyDef& policy, const QString& group_name,
                   const QString& caption, QWidget* parent = nullptr);

  QWidget* tsGeneral;
  QLabel* lblCaption;
  QWidget* pnlBoolean;
  QRadioButton* rbEnabled;
  QRadioButton* rbDisabled;
  QWidget* pnlInteger;
  QLabel* lblInteger;
  BoundedSpinEdit* seValue;
  QLabel* lblInteger2;
  QWidget* pnlComplexity;
  QCheckBox* chkMasterPasswordMeetCompexity;
  QLabel* lblMustInclude;
  QRadioButton* rbAllSymbolGroups;
  QRadioButton* rbAtLeastSymbols;
  BoundedSpinEdit* upMinNumberGroups;
  QLabel* lblGroups;
  QCheckBox* chkboxLowercase;
  QCheckBox* ChkBoxUppercase;
  QCheckBox* chkBoxNumbers;
  QCheckBox* chkBoxSpecialChr;
  QWidget* pnlByte;
  QComboBox* cbByte;
  QWidget* pnlCheckInteger;
  QCheckBox* chkCheck;
  BoundedSpinEdit* seCheck;
  QLabel* lblCheck;

protected:
  void SaveData() override;

private:
  void BuildPanels();
  void LoadData();
  void UpdateComplexity();
  void UpdateSeconds();
  // After a click on one of the four character-group boxes.
  void GroupClicked(QCheckBox* box);

  TPolicyContainer& container_;
  const PolicyDef& policy_;
};

// Edits the policy id of the container (the group's name becomes the page's caption, caption the
// label above the value). True after OK, when the container holds the new value; false after
// Cancel, in a read-only editor and for an identifier that is no policy.
bool ShowPolicyEditor(QWidget* parent, TPolicyContainer& container, std::uint32_t id, const QString& group_name,
                      const QString& caption, bool read_only = false);

}  // namespace kx
