#pragma once
// The database encryption dialog: chooses whether the server encrypts one database with the
// administrator's password or with a password of its own, and sends the change when there is one.

#include <QDialog>
#include <string_view>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kx {

class SessionClient;
class TKVLFileObject;

// The rule that decides whether OK sends anything: the chosen key type differs from the current
// one, or a password of its own stays chosen and the new password differs from the old one.
bool EncryptionChangeExists(int current_key_type, int chosen_key_type, std::string_view old_password,
                            std::string_view new_password);

class TfrmChangePassword : public QDialog {
  Q_OBJECT

public:
  TfrmChangePassword(int current_key_type, const QString& database_name, QWidget* parent);
  ~TfrmChangePassword() override;

  int ChosenKeyType() const;

  QComboBox* cbKeyType;
  QLineEdit* edtOldPassword;
  QLineEdit* edtNewPassword;
  QLineEdit* edtConfirmPassword;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  void accept() override;

private:
  // Enables the new-password fields only while a password of its own is chosen; choosing the
  // administrator's password empties them.
  void ApplyKeyTypeRule();

  int current_key_type_;
  QLabel* lblOldPassword_;
  QLabel* lblNewPassword_;
  QLabel* lblConfirmPassword_;
};

// Shows the dialog for the database. True when a change was sent and the server accepted it; the
// database's KeyType then holds the new type and a remembered key for it is forgotten. Cancel, no
// change or a refused request: False, the database untouched.
bool ShowChangePassword(QWidget* parent, SessionClient& session, TKVLFileObject& database);

}  // namespace kx
