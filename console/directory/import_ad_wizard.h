#pragma once
// The Active Directory synchronisation wizard: sign in to a directory path, choose users and
// groups in the explorer tree or by search, decide what happens to the server's objects whose
// directory objects were deleted, and synchronise. Opened by the main window's import command
// through ConsoleDialogs::ShowImportAD.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <vector>

#include "console/directory/directory_connection.h"
#include "console/directory/directory_import.h"
#include "console/directory/directory_objects.h"
#include "console/directory/directory_tree.h"
#include "console/widgets/kx_wizard.h"

namespace kx {

class ConsoleDialogs;
class PasswordEditXP;
class SessionClient;

class TfrmImportAD : public KxWizard {
  Q_OBJECT

public:
  enum Page { tsLogin, tsExplorer, tsSearch, tsNotFound, tsProgress };

  // settings_file: the console's settings (the "ADs" section, the directory server and its CA
  // file, [Directory] Server and CAFile, read again at each Sign In); empty: the user's file.
  TfrmImportAD(SessionClient& session, QWidget* parent = nullptr, QString settings_file = {});
  ~TfrmImportAD() override;

  const QString& SettingsFile() const { return settings_file_; }

  QComboBox* cbCatalog;
  QComboBox* cbConnection;
  QRadioButton* rbCurrentUser;
  QRadioButton* rbUseThisAccount;
  QLineEdit* edtUsername;
  PasswordEditXP* edtPassword;
  QCheckBox* chkRecursive;
  QCheckBox* chkScanDeleted;
  QCheckBox* chkUseSSLforLDAP;
  QRadioButton* rbExplorer;
  QRadioButton* rbSearch;
  QLineEdit* edtFilter;
  QTreeWidget* vtDirectory;
  QTreeWidget* vtAttributes;
  QLineEdit* edtName;
  QLineEdit* edtDescription;
  QCheckBox* chkUsers;
  QCheckBox* chkGroups;
  QPushButton* btnSearch;
  QPushButton* btnSearchClear;
  QTreeWidget* vtSearch;
  QTreeWidget* lvUsers;
  QLabel* lblDeletedWarning;
  QPushButton* btnIgnore;
  QPushButton* btnDisable;
  QPushButton* btnDelete;
  QTreeWidget* vtImport;
  QLabel* lblReadOnly;

  // Synchronize needs a user or server administrator on a server that is not a mirror.
  bool CanSynchronize() const;
  // Adds the default naming context of the directory an empty path leads to (read without a
  // bind) to the recent paths and selects it, unless the list holds it already; failures are
  // ignored.
  void SuggestNamingContext();
  bool ConnectDirectory();
  void BuildDirectoryTree();
  void btnSearchClick();
  void RunImport();
  // The results page's rows (a run's, or given).
  void ShowRows(std::vector<ImportRow> rows);
  // "Check All", "Uncheck All" and "Invert selection" of the page's tree; mixed nodes are left
  // alone by Invert, and nothing propagates.
  void CheckAll(Qt::CheckState state);
  void InvertChecks();
  // Shows the root, the nodes whose name holds the filter text (ignoring case) and their
  // ancestors; everything when the filter is empty.
  void ApplyTreeFilter();

protected:
  // The search fields make Search the default button; the filter field takes it from Next.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The user name takes the focus when it can.
  void showEvent(QShowEvent* event) override;

private:
  void vtDirectoryExpanding(QTreeWidgetItem* item);
  void vtDirectoryChange();
  void vtDirectoryItemChanged(QTreeWidgetItem* item);
  void AddTreeItems(QTreeWidgetItem* parent_item, DirectoryTreeNode& parent);
  void SyncTreeChecks();
  void BuildNotFoundList();
  void ShowNotFoundList();
  void ShowResults();
  void SetAction(NotFoundAction action);
  void ReadSettings();
  // The directory server the wizard connects to when the path names none, and the certificate
  // authorities its certificate must chain to.
  void ReadDirectorySettings();
  void WriteSettings() const;
  int NextPage();
  int ImportPage();
  bool HasChecked() const;
  void Warn(const QString& caption, const QString& text);
  // Runs a directory call on a worker thread behind the wait window: the wizard repaints, its
  // pages take no input meanwhile (the call works on their data), Cancel reaches the call.
  void RunDirectoryCall(const std::function<void()>& call, const QString& text);
  DirectorySignIn SignInSettings() const;

  SessionClient& session_;
  QString settings_file_;
  QString configured_server_;
  QString ca_file_;
  std::unique_ptr<DirectoryConnection> connection_;
  std::unique_ptr<DirectoryQueries> queries_;
  std::unique_ptr<DirectoryTree> tree_;
  std::vector<DirectoryObject> search_results_;
  std::vector<NotFoundEntry> not_found_;
  std::vector<ImportRow> rows_;
  bool search_mode_ = false;
  bool building_tree_ = false;
  bool processing_import_ = false;
  bool syncing_checks_ = false;
  bool filtering_ = false;
  bool conversion_required_ = false;
  QTimer* filter_timer_;
};

// Puts the wizard behind ConsoleDialogs::ShowImportAD.
void RegisterImportADDialog(ConsoleDialogs& dialogs);

}  // namespace kx
