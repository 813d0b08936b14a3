#pragma once
// The add-database dialog: collects what adding a database to the server needs, either an
// existing database file of this machine with its master password, or the name and comments of a
// new, empty database. It only checks and returns the entries; converting, uploading and creating
// are the add command's work.

#include <QDialog>
#include <QString>
#include <functional>

#include "console/app/console_dialogs.h"

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace kx {

class PasswordEditXP;
class TKVLFileObjects;

// Asks for an existing file: parent, initial folder and filter; the chosen file's full path, or
// empty when nothing was chosen. Tests put their own in place of the file dialog.
using OpenFileFunction =
    std::function<QString(QWidget* parent, const QString& folder, const QString& filter)>;

// The file dialog of the system: existing files only, resizable.
QString OpenExistingFile(QWidget* parent, const QString& folder, const QString& filter);

// Whether OK may close the dialog. An existing file needs a master password and a file of that
// path; a new database a name that, trimmed, the server's database-name rule accepts and that no
// listed database has once stored (extension included).
bool AddFileExistingReady(const QString& file_name, bool password_empty);
bool AddFileNewReady(const QString& new_name, const TKVLFileObjects& databases);

class TfrmAddFile : public QDialog {
  Q_OBJECT

public:
  TfrmAddFile(const TKVLFileObjects& databases, OpenFileFunction open_file, QWidget* parent);
  ~TfrmAddFile() override;

  // The page "Create new database" is the active one.
  bool CreateNew() const;
  // Shows the master password in plain text or masks it; the button's picture follows.
  void SetPasswordShown(bool shown);
  bool PasswordShown() const { return password_shown_; }
  // Runs the file dialog; a chosen file's path goes into the file-name field.
  void Browse();
  // Overwrites the master password the field holds.
  void ClearSecrets();

  QTabWidget* pcPages;
  QWidget* tsExisting;
  QWidget* tsNew;
  QLineEdit* edFileName;
  QPushButton* btBrowse;
  PasswordEditXP* edtPassword;
  QAction* acShowPassword;
  QLineEdit* edtFileNameNew;
  QPlainTextEdit* memComments;
  QLabel* lblExistingNote;
  QLabel* lblNewNote;
  QPushButton* btOK;
  QPushButton* btCancel;

private:
  void UpdateOk();

  const TKVLFileObjects& databases_;
  OpenFileFunction open_file_;
  bool password_shown_ = false;
};

// Shows the dialog. OK: choice holds the entries of the active page; True. Cancel: choice is
// untouched; False. open_file empty: the system's file dialog.
bool ShowAddFile(QWidget* parent, const TKVLFileObjects& databases, AddFileChoice& choice,
                 const OpenFileFunction& open_file = {});

}  // namespace kx
