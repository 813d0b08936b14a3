#pragma once
// The database assignment dialog: one set of database rights for several users or groups at
// once, on an existing database, on one new database they share, or on a private database per
// account. The dialog collects the choice; ApplyAssignment sends it behind the wait window.
//
// How each option reaches the server:
// - existing: the database is fetched afresh, then each account gets a new permission or, when it
//   holds one, only that permission's Attr and AttrDeny are changed. Nothing else of the access
//   list is sent, so permissions added meanwhile elsewhere stay;
// - new: one request creates the database with one permission per checked account;
// - private: one request per account, each name made valid under the server's database-name
//   rule and unique among the listed databases and the names of the same run.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/storage/document/access_rights.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

namespace kx {

class CheckMatrix;
class ConsoleState;
class MatrixCascade;
class SessionClient;
class TKVLFileObjects;
class TKVLItem;

// The template's Attr before the rows are read: every standard right except admin, share, seal
// and second password, and the bits no row shows.
inline constexpr std::uint32_t kAssignmentTemplateAttr = 0xFFF1EFFF;

// The name a private database of base gets, without extension: every character the server's
// database-name rule refuses becomes "_"; when that name (with ".kvbe") is listed or in taken
// (folded names with extension), "name (2)", "name (3)", ... The result goes into taken.
std::string PrivateDatabaseName(const TKVLFileObjects& databases, std::set<std::string>& taken,
                                const std::string& base);

class TfrmAssignFile : public QDialog {
  Q_OBJECT

public:
  // The accounts are users or groups, in the order listed. The state gives the databases, the
  // default policy and the console user's role.
  TfrmAssignFile(ConsoleState& state, std::vector<std::shared_ptr<TKVLItem>> accounts, QWidget* parent);
  ~TfrmAssignFile() override;

  // Caption, suggested new name and the account rows, all checked.
  void InitAssignment();
  // Sends the choice behind the wait window (see the file's comment); the databases list is
  // fetched again afterwards whatever happened. True when every request was answered OK.
  bool ApplyAssignment(SessionClient& session);

  // The permission whose Attr and AttrDeny are sent.
  const TKVLAccessRights& Template() const { return FAccessRights; }
  bool WarnShown() const { return FWarnShown; }
  // Whether OK may be pressed now.
  bool OkReady() const;

  QTabWidget* pcPages;
  QWidget* tsDatabase;
  QWidget* tsPermissions;
  QTreeWidget* lvItems;
  QRadioButton* rbExistingFile;
  QComboBox* cbExistingFile;
  QRadioButton* rbNewFile;
  QLineEdit* edtNewFile;
  QLabel* lblComments;
  QPlainTextEdit* memComments;
  QRadioButton* rbAutoFile;
  QLineEdit* edtAutoName;
  QLabel* lblAutoName;
  CheckMatrix* cmRights;
  QPushButton* btOK;
  QPushButton* btCancel;

public slots:
  // Closing with OK: a new name that a listed database has is refused and the dialog stays.
  void accept() override;

private:
  void FillMatrix();
  void UpdateControls();
  void ReadTemplate();
  // The new database's stored name (trimmed, ".kvbe" in place of a typed extension), or empty.
  std::string NewFileName() const;
  // The request body: the database's XML form with one Client per permission.
  static std::string DatabaseDocument(const TKVLItem& database, const std::vector<TKVLAccessRights>& permissions);
  TKVLAccessRights NewPermission(const TKVLItem& account) const;

  ConsoleState& state_;
  std::vector<std::shared_ptr<TKVLItem>> FUsersArray;
  TKVLAccessRights FAccessRights;
  bool FWarnShown = false;
  std::unique_ptr<MatrixCascade> cascade_;
};

// Opens the dialog modally; OK runs ApplyAssignment and gives its result, Cancel False.
bool ShowAssignFile(QWidget* parent, SessionClient& session, const std::vector<std::shared_ptr<TKVLItem>>& accounts);

}  // namespace kx
