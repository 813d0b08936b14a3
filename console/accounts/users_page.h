#pragma once
// The Users page: the server's user accounts as the users list last gave them, with their
// authentication, state, roles and the session each has open, and the user commands. New,
// Properties, Delete, Duplicate, Disconnect and Assign database are the main window's commands;
// Reset 2FA and Synchronize send their requests from here, one per selected user, behind the
// wait window.

#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "console/app/base_form.h"

class QAction;
class QMenu;
class QTreeView;

namespace kx {

class ConsoleState;
class MainForm;
class TKVLUserObject;
class UsersProxy;
template <typename T>
class SharedListModel;

// Makes the Users page the users section's page (before the main window is built).
void RegisterUsersPage();

// Whether the logged-in administrator may change a user holding target_roles, by the server's own
// rule applied to the administrator's entry of the users list (its roles as the server holds
// them). Without that entry the session's role flags stand in for it.
bool CallerMayManage(const ConsoleState& state, std::uint32_t target_roles);

// Which of the page's commands may run: from the session's roles and the mirror role, the number
// of selected rows, whether the administrator may manage every selected user, and the number of
// rows. Dialog-backed commands also need their dialog (the page adds that).
struct UserCommands {
  bool add = false;
  bool properties = false;
  bool remove = false;
  bool duplicate = false;
  bool disconnect = false;
  bool assign = false;
  bool select_all = false;
  bool reset_2fa = false;
  bool synchronize = false;
  bool operator==(const UserCommands&) const = default;
};
UserCommands EnabledUserCommands(const ConsoleState& state, int selected, bool all_manageable, int rows);

class TfrmUsers : public TfrmBaseForm {
  Q_OBJECT

public:
  explicit TfrmUsers(MainForm& main);
  ~TfrmUsers() override;

  QTreeView* vtUsers;
  QMenu* pmUsers;
  QAction* acUserAdd;
  QAction* acUserEdit;
  QAction* acUserDelete;
  QAction* acUserDuplicate;
  QAction* acUserDisconnect;
  QAction* acUserAssign;
  QAction* acUserSelectAll;
  QAction* acUserReset2FA;
  QAction* acUserSynchronize;

  void PopulateList() override;
  void ClearList() override;
  void ArrangeButtons() override;

  // The pop-up menu: the enabled commands in its order, separated in three groups.
  void FillUsersMenu(QMenu& menu);

  // Every selected user, in the list's order.
  std::vector<std::shared_ptr<TKVLUserObject>> SelectedUsers() const;

  // The commands the page runs itself.
  void acUserReset2FAExecute();
  void acUserSynchronizeExecute();

protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void Retranslate();
  void SelectionChanged();
  UserCommands Commands() const;

  // The text of a bit set, made once per value and language: a sort asks every row's cell
  // many times.
  template <typename Make>
  static QString Memo(std::unordered_map<std::uint32_t, QString>& texts, std::uint32_t bits, Make make) {
    auto found = texts.find(bits);
    if (found == texts.end()) found = texts.emplace(bits, make(bits)).first;
    return found->second;
  }

  MainForm& main_;
  SharedListModel<TKVLUserObject>* model_;
  UsersProxy* sorted_;
  std::unordered_map<std::uint32_t, QString> auth_texts_;   // by AuthMode
  std::unordered_map<std::uint32_t, QString> roles_texts_;  // by ServerRoles
};

}  // namespace kx
