#pragma once
// The Notifications page: the notification rules the server last listed, searchable by number,
// notes and event, with New, Properties and Delete handed to the main window's commands.

#include <memory>
#include <vector>

#include "console/app/base_form.h"

class QAction;
class QMenu;
class QTreeView;

namespace kx {

class ConsoleState;
class MainForm;
class SortProxy;
class TKVLAlertObject;
template <typename T>
class SharedListModel;

// Makes the Notifications page the notifications section's page (before the main window is
// built).
void RegisterAlertsPage();

// Which of the page's commands may run: New needs a server administrator on a server that takes
// changes, Properties a selection as well (a mirror shows the rule read-only), Delete both, and
// Select all a listed row.
struct AlertCommands {
  bool add = false;
  bool properties = false;
  bool remove = false;
  bool select_all = false;
  bool operator==(const AlertCommands&) const = default;
};
AlertCommands EnabledAlertCommands(const ConsoleState& state, int selected, int rows);

// The texts of a rule's row.
QString AlertRecipientsText(const TKVLAlertObject& alert);
// The number the server gave the rule, 0 when its name is no number.
int AlertNumber(const TKVLAlertObject& alert);

class TfrmAlerts : public TfrmBaseForm {
  Q_OBJECT

public:
  explicit TfrmAlerts(MainForm& main);
  ~TfrmAlerts() override;

  QTreeView* vtAlerts;
  QAction* acAlertAdd;
  QAction* acAlertEdit;
  QAction* acAlertDelete;
  QAction* acAlertSelectAll;

  void PopulateList() override;
  void ClearList() override;

  // The pop-up menu: the enabled commands, Select all after a separator.
  void FillAlertsMenu(QMenu& menu) const;
  // The rule of the first selected row (in the list's order), or nullptr; every selected rule.
  std::shared_ptr<TKVLAlertObject> SelectedAlert() const;
  std::vector<std::shared_ptr<TKVLAlertObject>> SelectedAlerts() const;

  void acAlertAddExecute();
  void acAlertEditExecute();
  void acAlertDeleteExecute();

protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void Retranslate();
  void SelectionChanged();
  int SelectedCount() const;

  MainForm& main_;
  SharedListModel<TKVLAlertObject>* model_;
  SortProxy* sorted_;
};

}  // namespace kx
