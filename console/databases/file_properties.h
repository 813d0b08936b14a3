#pragma once
// The database properties dialog: one database's type, size, modification time and connected
// users, its access logging and delete-reason switches, and its key type (changed through the
// encryption dialog). Refresh fetches the databases list and the database's record again;
// Disconnect ends the sessions of the selected connected users.
//
// The dialog keeps the database's id, never a pointer into the databases cache: a refresh
// replaces the cache's objects. OK writes the working copy into the object the cache holds at
// that moment and hands that one back; when a refresh found the database gone, OK is disabled.

#include <QDateTime>
#include <QString>
#include <memory>

#include "console/widgets/property_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kx {

class SessionClient;
class TKVLFileObject;

// The built-in administrator's fixed id, whose sessions Disconnect never ends.
inline constexpr char kBuiltInAdministratorID[] = "9A6DBC50-B8FF-487F-964A-96858296B8F5";

class TfrmFileProps : public PropertyDialog {
  Q_OBJECT

public:
  TfrmFileProps(SessionClient& session, const TKVLFileObject& database, QWidget* parent = nullptr);
  ~TfrmFileProps() override;

  // The cached database the dialog shows now; nullptr after a refresh found it gone.
  TKVLFileObject* Current() const;
  // The working copy, holding what the load, a refresh and the check boxes brought in.
  const TKVLFileObject& Item() const { return *item_; }

  // The commands of the buttons (each shows its own failure and leaves the dialog open).
  void RefreshDatabase();
  void DisconnectSelected();
  void ChangeSettings();

  QLineEdit* edtName;
  QLabel* lblFileTypeValue;
  QLabel* lblSizeValue;
  QLabel* lblModifiedValue;
  QLabel* lblWriteBy;
  QTreeWidget* lvWriteBy;
  QPushButton* btnRefresh;
  QPushButton* btnDisconnect;
  QCheckBox* chkLogAccess;
  QCheckBox* chkReasonDelete;
  QComboBox* cbKeyType;
  QPushButton* btnChangeKey;

protected:
  void SaveData() override;

private:
  void LoadItem(const TKVLFileObject& database);
  void FillConnectedUsers();
  void OnLogAccessToggled(bool checked);
  // Disconnect acts on a row of another user than the built-in administrator and the console's own.
  bool Disconnectable(const QString& id) const;
  void UpdateActions();

  SessionClient& session_;
  QString id_;
  bool gone_ = false;
  bool loading_ = false;
  std::unique_ptr<TKVLFileObject> item_;
  QString caption_pattern_;
  QString list_pattern_;
};

// Shows the dialog for the database. On OK the object the databases cache holds for it takes the
// edited copy and database is set to it; true. Cancel, a read-only dialog (the server is a mirror)
// or a database gone from the cache: false, database untouched.
bool ShowFileProps(QWidget* parent, SessionClient& session, std::shared_ptr<TKVLFileObject>& database);

// The time a connected-users line gives: the server's "yyyy-mm-dd hh:nn:ss" form, else a date and
// time in the user's locale, else now.
QDateTime ParseOpenTime(const QString& text);

}  // namespace kx
