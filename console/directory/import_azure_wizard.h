#pragma once
// The Azure AD synchronisation wizard: sign in to a tenant through the Graph connector, search
// its users and security groups, decide what happens to the server's objects whose Azure
// objects were deleted, and synchronise the ticked ones. Opened by the main window's command
// through ConsoleDialogs::ShowImportAzure.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "console/directory/directory_import.h"
#include "console/widgets/kx_wizard.h"
#include "platform/graph/graph_http_connector.h"

class QAction;

namespace kx {

class ConsoleDialogs;
class SessionClient;
class TAzureTenant;

// Where and as whom the wizard signs in.
struct AzureImportSignIn {
  GraphEndpoints endpoints;
  // The application (client) id a new tenant signs in with.
  QString client_id;
  // Makes the window of an interactive sign-in; without one only a stored refresh token signs in.
  SignInFormFactory form_factory;
  // The main window's refresh command: its marker stops the lists' reload after each answer
  // while a synchronisation runs.
  QAction* refresh_marker = nullptr;
};

class TfrmImportAzure : public KxWizard {
  Q_OBJECT

public:
  enum Page { tsLogin, tsSearch, tsNotFound, tsProgress };

  // settings_file: the console's user settings (section "Azure"); empty: the user's file.
  TfrmImportAzure(SessionClient& session, AzureImportSignIn sign_in, QWidget* parent = nullptr,
                  QString settings_file = {});
  ~TfrmImportAzure() override;

  QComboBox* cbTenants;
  QPushButton* btnNew;
  QCheckBox* chkCheckDeleted;
  QLineEdit* edtSearch;
  QCheckBox* chkUsers;
  QCheckBox* chkGroups;
  QPushButton* btnSearch;
  QPushButton* btnClear;
  QTreeWidget* vtSearch;
  QTreeWidget* lvUsers;
  QPushButton* btnIgnore;
  QPushButton* btnDisable;
  QPushButton* btnDelete;
  QTreeWidget* vtImport;

  GraphHttpConnector& Connector() { return *connector_; }

  // Synchronize needs a user or server administrator on a server that is not a mirror.
  bool CanSynchronize() const;
  // Signs in to the selected tenant, or to a new one; false (and nothing shown) on a failure.
  bool SignIn(bool new_tenant);
  // The Login page's step: sign in, then Search with the deleted objects checked.
  int LoginNext(bool new_tenant);
  void CheckDeletedObjects();
  void btnSearchClick();
  void RunImport();
  void CheckAll(Qt::CheckState state);
  void InvertChecks();
  // The results page's rows (a run's, or given).
  void ShowRows(std::vector<ImportRow> rows);
  const std::vector<NotFoundEntry>& NotFound() const { return not_found_; }

private:
  void FillTenants();
  void ShowNotFoundList();
  void ShowResults();
  void SetAction(NotFoundAction action);
  void ReadSettings();
  void WriteSettings() const;
  bool HasChecked() const;
  TAzureTenant* SelectedTenant() const;

  SessionClient& session_;
  AzureImportSignIn sign_in_;
  QString settings_file_;
  std::unique_ptr<GraphHttpConnector> connector_;
  std::vector<TAzureUser> search_users_;
  std::vector<TAzureGroup> search_groups_;
  std::vector<NotFoundEntry> not_found_;
  std::vector<ImportRow> rows_;
  QString tenant_in_use_;
  bool processing_import_ = false;
  bool abort_on_cancel_ = false;
};

// Puts the wizard behind ConsoleDialogs::ShowImportAzure. The sign-in settings are the console's
// Azure AD settings shared with the server options; form_factory makes the sign-in windows (the
// console's own sign-in window when none is given).
void RegisterImportAzureDialog(ConsoleDialogs& dialogs, SignInFormFactory form_factory = {});

}  // namespace kx
