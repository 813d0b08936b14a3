#pragma once
// The user properties dialog: one user account, or a few account options of several users at
// once. It edits the user objects it is given and sends nothing; the command that opened it
// sends the add or modify request when it returned True.
//
// Passwords: the field is empty and says "unchanged" for a user that had its own credentials when
// the dialog opened; only a typed password is written (the protected "Password" and "PassHash",
// the lower-case hex SHA-256 of its UTF-8 text), and the field's text is wiped after the save.
// Several users: only the options the administrator touched change. A user the caller may not
// manage, or any user on a mirror server, opens read-only, and OK then returns False.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "console/widgets/property_dialog.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

namespace kx {

class ConsoleState;
class PasswordEditXP;
class SessionClient;
class TKVLUserObject;
struct ConsoleDialogs;

class TfrmUserProps : public PropertyDialog {
  Q_OBJECT

public:
  explicit TfrmUserProps(ConsoleState& state, QWidget* parent = nullptr);
  ~TfrmUserProps() override;

  // Fills the dialog from one user (new: not yet on the server) and sets the caption.
  void LoadSingle(TKVLUserObject& user, bool adding_new);
  // Fills it from several users; the first one's values stand where a control shows one value.
  void LoadMultiple(const std::vector<std::shared_ptr<TKVLUserObject>>& users);
  // True when the caller may change every user shown (the server's role rule on the caller's
  // own entry of the users list).
  bool Manageable() const;
  bool MultipleObjects() const { return FMultipleObjects; }

  // The picker's result added to the group list (ids looked up in the groups cache).
  void AddGroups(const std::vector<QString>& ids);
  void AddGroupFromPicker();
  void DeleteSelectedGroups();
  // Overwrites the password field's text.
  void WipePassword();

  QLabel* lblName;
  QLineEdit* edClientName;
  QLineEdit* edClientEmail;
  QLineEdit* edtDepartment;
  QLineEdit* edtDescription;
  QLineEdit* edClientPhone;

  QRadioButton* rbKXServer;
  QLabel* lblLogin;
  QLineEdit* edClientLogin;
  QLabel* lblPassword;
  PasswordEditXP* edClientPassword;
  QRadioButton* rbWindows;
  QRadioButton* rbAzure;
  QCheckBox* chkDisabled;
  QCheckBox* chkCannotChangePassword;
  QCheckBox* chkMustChangePassword;
  QCheckBox* chkTwoFactorDisabled;

  QGroupBox* gbRoles;
  QCheckBox* chkRoleServerAdmin;
  QCheckBox* chkRoleDBAdmin;
  QCheckBox* chkRoleUserAdmin;
  QCheckBox* chkRoleLogReader;
  QCheckBox* chkRoleADOperator;

  QTreeWidget* lvGroups;
  QPushButton* btnAddGroup;
  QPushButton* btnDeleteGroup;

  QLineEdit* edtUPN;
  QLineEdit* edtADsPath;
  QLineEdit* edtGUID;
  QLineEdit* edtSamAccountName;

  QLineEdit* edtAzureId;
  QLineEdit* edtAzureUPN;
  QLineEdit* edtAzureType;

  QCheckBox* ckbVerifyIP;
  QRadioButton* rbtnFixed;
  QLineEdit* edClientFixedIP;
  QRadioButton* rbtnIPRange;
  QLabel* lblIPFrom;
  QLineEdit* edClientIPFrom;
  QLabel* lblIPTo;
  QLineEdit* edClientIPTo;
  QRadioButton* rbWebSocketDefault;
  QRadioButton* rbWebSocketAuto;
  QRadioButton* rbWebSocketCustom;
  QSpinBox* seWebSocketCustom;

  QWidget* tsGeneral;
  QWidget* tsAccount;
  QWidget* tsRoles;
  QWidget* tsMemberOf;
  QWidget* tsActiveDirectory;
  QWidget* tsAzure;
  QWidget* tsAdvanced;

protected:
  void SaveData() override;
  void showEvent(QShowEvent* event) override;

private:
  void AddChecks();
  void ApplyAuthenticationRules();
  void ApplyIPRules();
  void UpdateHeader();
  void UpdateEnabled();
  void SetCaptionFor();
  void SaveSingle(TKVLUserObject& user);
  void SaveMultiple(TKVLUserObject& user) const;
  void WriteIP(TKVLUserObject& user) const;
  void WriteWebSocket(TKVLUserObject& user) const;
  // The name this user would be saved with: for own credentials the user name trimmed, for a new
  // directory user its logon name or Azure UPN; else its present name.
  QString NameToSave() const;
  bool IPFieldsValid() const;
  bool PasswordRequired() const;

  ConsoleState& state_;
  TKVLUserObject* FClient = nullptr;
  std::vector<std::shared_ptr<TKVLUserObject>> FClients;
  bool FAddingNew = false;
  bool FMultipleObjects = false;
  // The user had its own credentials when the dialog opened: an empty password field keeps them.
  bool had_own_credentials_ = false;
  // Several users: the IP controls and the Verify IP box were changed by the administrator.
  bool ip_touched_ = false;
  bool verify_touched_ = false;
  QButtonGroup* authentication_;
  QButtonGroup* ip_kind_;
  QButtonGroup* web_socket_;
  QString default_caption_;
  QString auto_caption_;
};

// The dialog on one user: on OK the user takes the dialog's values; True. A new user (adding_new)
// opens with no authentication method chosen.
bool ShowUserProps(QWidget* parent, SessionClient& session, TKVLUserObject& user, bool adding_new);
// On several users (one: as ShowUserProps on an existing user): on OK every user takes what was
// changed; True.
bool ShowUserPropsMultiple(QWidget* parent, SessionClient& session,
                           const std::vector<std::shared_ptr<TKVLUserObject>>& users);

// Puts ShowUserProps and ShowUserPropsMultiple in place.
void RegisterUserDialogs(ConsoleDialogs& dialogs);

// The caption of several users: "[a, b, c]", or "[a, b, c, ...]" for four or more.
QString MultipleUsersCaption(const std::vector<std::shared_ptr<TKVLUserObject>>& users);

// True for an IPv4 or IPv6 address as the server reads it.
bool IsIPAddressText(const QString& text);
// True when from and to are addresses of one family and each part of from is at most the same
// part of to (the server compares ranges part by part).
bool IsIPRangeText(const QString& from, const QString& to);

}  // namespace kx
