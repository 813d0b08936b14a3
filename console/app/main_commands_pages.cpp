// The commands the users, groups, databases and notifications pages hand to the main window.
// Each checks the role it needs (a missing one does nothing), opens its dialog on the cached
// object or a copy, sends the object's administration document and refreshes the list it changed.
// Loops over a selection run on the batch runner; while they run, the answers to adds and
// deletes leave the lists alone (the refresh mark) and one refresh follows at the end.
#include <openssl/crypto.h>

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/app/batch_runner.h"
#include "console/app/console_dialogs.h"
#include "console/app/database_upload.h"
#include "console/app/main_commands.h"
#include "console/app/main_form.h"
#include "console/app/object_copies.h"
#include "console/base/ui.h"
#include "console/session/console_state.h"
#include "console/session/server_loaders.h"
#include "console/session/session_client.h"
#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/model/alert.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

namespace {

// Lets the event queue run for a moment (the wait window's Cancel, the Log Out button).
void PumpFor(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

void PumpOnce() { QCoreApplication::processEvents(); }

void WipeStd(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// The object's administration document: the element KXServerInfo carrying its attributes.
std::string Document(const TKVLItem& item) {
  const XmlDocument document = InitTempXML();
  item.SaveToXML(document.DocumentElement());
  return document.DocumentElement().Xml();
}

// A user's administration document. The server keeps a user's description and directory
// identities when the document leaves them out, and the writer leaves empty texts out: an emptied
// one is written as a present empty attribute, so that clearing it reaches the server.
std::string UserDocument(const TKVLUserObject& user) {
  const XmlDocument document = InitTempXML();
  XmlNode element = document.DocumentElement();
  user.SaveToXML(element);
  if (user.Description().empty()) element.SetAttribute("Description", "");
  if (user.AdsPath().empty()) element.SetAttribute("AdsPath", "");
  if (user.GUID().empty()) element.SetAttribute("AdsGUID", "");
  if (user.AzureId().empty()) element.SetAttribute("AzureId", "");
  return element.Xml();
}

// The password material a dialog put into a user leaves memory once it was sent: the server
// keeps what it has when a later document carries none.
void ForgetPassword(TKVLUserObject& user) {
  WipeStd(user.ProtectedPassword);
  WipeStd(user.PassHash);
}

// One request and its answer, which the dispatcher files. The parts are wiped afterwards: a
// user's document may carry a new password.
void PageRequest(SessionClient& session, std::uint32_t code, const std::string& text, std::string data = {},
             const std::string& data2 = {}) {
  TCSDataPacket packet;
  packet.dwRequestType = code;
  packet.SetText(text);
  if (!data.empty()) packet.SetData(data);
  if (!data2.empty()) packet.SetData2(data2);
  WipeStd(data);
  session.SendDataPacket(packet);
  session.GetServerResponse();
}

// Runs a command's body; a refusal or any other error shows its text, a lost session nothing.
void Shown(const std::function<void()>& body) {
  try {
    body();
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    CurrentUi().warning(QString::fromStdString(error.what()));
  }
}

// The refresh-suppression mark (the Tag of acRefresh) for a run of requests; the run's own
// refresh comes after Release, and the destructor clears it whatever ended the run.
class RefreshMark {
public:
  explicit RefreshMark(QAction* action) : action_(action), previous_(action->data()) { action_->setData(1); }
  ~RefreshMark() { Release(); }
  RefreshMark(const RefreshMark&) = delete;
  RefreshMark& operator=(const RefreshMark&) = delete;
  void Release() {
    if (action_ == nullptr) return;
    action_->setData(previous_.isValid() ? previous_ : QVariant(0));
    action_ = nullptr;
  }

private:
  QAction* action_;
  QVariant previous_;
};

// The mirror role of a server that copies its principal and takes no changes.
constexpr int kMirrorServerRole = 2;

bool IsBuiltInAdministrator(const TKVLUserObject& user) { return SameIdentifier(user.ID(), kAdminUserID); }

QString NameOf(const TKVLItem& item) { return QString::fromStdString(item.Name()); }

bool SmtpIncomplete(const ServerOptionsCopy& options) {
  return options.SMTPServer.empty() || options.SMTPAccount.empty() || options.SenderEMail.empty();
}

}  // namespace

// ---- users ---------------------------------------------------------------------------------

void MainCommands::acUserAddExecute() {
  ConsoleState& state = form_.State();
  if (!(state.RoleServerAdmin || state.RoleUserAdmin) || !form_.Dialogs.ShowUserProps) return;
  SessionClient& session = form_.Session();
  Shown([&] {
    const auto user = std::make_shared<TKVLUserObject>();
    if (!form_.Dialogs.ShowUserProps(&form_, session, *user, true)) return;
    struct Forget {
      TKVLUserObject& user;
      ~Forget() { ForgetPassword(user); }
    } forget{*user};
    PageRequest(session, kRequestAddUser, user->Name(), UserDocument(*user));
    // The server may have made the new user's private database.
    if (state.Options.AutoCreatePrivateDB) session.SendRefresh(0);
  });
}

void MainCommands::acUserEditExecute(const std::vector<std::shared_ptr<TKVLUserObject>>& selection) {
  ConsoleState& state = form_.State();
  if (!(state.RoleServerAdmin || state.RoleUserAdmin) || selection.empty() || !form_.Dialogs.ShowUserPropsMultiple) {
    return;
  }
  SessionClient& session = form_.Session();
  Shown([&] {
    if (!form_.Dialogs.ShowUserPropsMultiple(&form_, session, selection)) return;
    std::vector<BatchItem> items;
    for (const std::shared_ptr<TKVLUserObject>& user : selection) {
      items.push_back({NameOf(*user),
                       QCoreApplication::translate("PageCommands", "Updating user data on the server..."),
                       [&session, user] {
                         struct Forget {
                           TKVLUserObject& user;
                           ~Forget() { ForgetPassword(user); }
                         } forget{*user};
                         PageRequest(session, kRequestModifyUser, user->ID(), UserDocument(*user));
                         PumpFor(10);
                       }});
    }
    RunBatch(
        items, [&session] { session.SendRefresh(1); },
        QCoreApplication::translate("PageCommands", "Updating user data on the server..."));
  });
}

void MainCommands::acUserDeleteExecute(const std::vector<std::shared_ptr<TKVLUserObject>>& selection) {
  ConsoleState& state = form_.State();
  if (!(state.RoleServerAdmin || state.RoleUserAdmin) || selection.empty()) return;
  if (!CurrentUi().confirm(
          QCoreApplication::translate("PageCommands", "Are you sure you want to delete the selected user(s)?")))
    return;
  SessionClient& session = form_.Session();
  Shown([&] {
    RefreshMark mark(form_.acRefresh);
    std::vector<BatchItem> items;
    for (const std::shared_ptr<TKVLUserObject>& user : selection) {
      if (IsBuiltInAdministrator(*user)) {
        // Never sent: the server's last way in stays. Said once, where it stands in the list.
        items.push_back(
            {NameOf(*user), {}, [name = NameOf(*user)] {
               CurrentUi().warning(
                   QCoreApplication::translate("PageCommands", "Built-in object \"%1\" cannot be deleted.").arg(name));
             }});
        continue;
      }
      items.push_back({NameOf(*user), {}, [&session, user] {
                         PageRequest(session, kRequestDeleteUser, user->ID());
                         PumpOnce();
                       }});
    }
    RunBatch(items, [&] {
      mark.Release();
      // The server may have deleted private databases. The refresh asks for the server's figures
      // too, which the dashboard counts the users by.
      if (state.Options.AutoCreatePrivateDB) {
        session.SendRefresh(0);
        PumpOnce();
      }
      session.SendRefresh(1);
    });
  });
}

void MainCommands::acUserDisconnectExecute(const std::vector<std::shared_ptr<TKVLUserObject>>& selection) {
  ConsoleState& state = form_.State();
  if (!(state.RoleServerAdmin || state.RoleUserAdmin) || selection.empty()) return;
  SessionClient& session = form_.Session();
  Shown([&] {
    RefreshMark mark(form_.acRefresh);
    std::vector<BatchItem> items;
    for (const std::shared_ptr<TKVLUserObject>& user : selection) {
      // The built-in administrator and the console's own session stay, without a word.
      if (IsBuiltInAdministrator(*user) || SameIdentifier(user->ID(), state.FMyID.toStdString())) continue;
      items.push_back(
          {NameOf(*user), {}, [&session, user] { PageRequest(session, kRequestDisconnectUser, user->ID()); }});
    }
    RunBatch(items, [&] {
      mark.Release();
      session.SendRefresh(1);
    });
  });
}

void MainCommands::acUserDuplicateExecute(const std::shared_ptr<TKVLUserObject>& user) {
  ConsoleState& state = form_.State();
  if (!state.RoleServerAdmin || !user) return;
  SessionClient& session = form_.Session();
  Shown([&] {
    TKVLUserObject copy;
    MakeDuplicateUser(*user, state.Users, copy);
    PageRequest(session, kRequestAddUser, copy.Name(), Document(copy));
    if (state.Options.AutoCreatePrivateDB) session.SendRefresh(0);
  });
}

void MainCommands::acAssignFileExecute(const std::vector<std::shared_ptr<TKVLUserObject>>& selection) {
  AssignDatabase(std::vector<std::shared_ptr<TKVLItem>>(selection.begin(), selection.end()));
}

void MainCommands::acAssignFile2GroupExecute(const std::vector<std::shared_ptr<TKVLGroupObject>>& selection) {
  AssignDatabase(std::vector<std::shared_ptr<TKVLItem>>(selection.begin(), selection.end()));
}

// Assignments change databases' permissions: a server or database administrator's work, and
// never on a mirror, which refuses every change. The dialog sends the requests and fetches the
// databases list again after its run, whatever its result.
void MainCommands::AssignDatabase(const std::vector<std::shared_ptr<TKVLItem>>& accounts) {
  ConsoleState& state = form_.State();
  if (!(state.RoleServerAdmin || state.RoleDBAdmin) || state.MirrorRole == kMirrorServerRole || accounts.empty() ||
      !form_.Dialogs.ShowAssignFile) {
    return;
  }
  SessionClient& session = form_.Session();
  Shown([&] { form_.Dialogs.ShowAssignFile(&form_, session, accounts); });
}

// ---- groups --------------------------------------------------------------------------------

void MainCommands::acGroupAddExecute() {
  ConsoleState& state = form_.State();
  if (!(state.RoleServerAdmin || state.RoleUserAdmin) || !form_.Dialogs.ShowGroupProps) return;
  SessionClient& session = form_.Session();
  Shown([&] {
    TKVLGroupObject group;
    bool members_changed = false;
    if (!form_.Dialogs.ShowGroupProps(&form_, session, group, true, members_changed)) return;
    // The answer refreshes users and groups.
    PageRequest(session, kRequestAddGroup, group.Name(), Document(group),
            members_changed ? MembersText(group.Members) : std::string());
  });
}

void MainCommands::acGroupEditExecute(const std::shared_ptr<TKVLGroupObject>& group) {
  ConsoleState& state = form_.State();
  if (!(state.RoleServerAdmin || state.RoleUserAdmin) || !group || !form_.Dialogs.ShowGroupProps) return;
  SessionClient& session = form_.Session();
  Shown([&] {
    // The dialog edits a copy: the cached group changes only once the server took the change.
    TKVLGroupObject copy;
    group->AssignTo(copy);
    bool members_changed = false;
    if (!form_.Dialogs.ShowGroupProps(&form_, session, copy, false, members_changed)) return;
    PageRequest(session, kRequestModifyGroup, group->ID(), Document(copy),
            members_changed ? MembersText(copy.Members) : std::string());
    copy.AssignTo(*group);
    session.SendRefresh(2);
  });
}

void MainCommands::acGroupDeleteExecute(const std::vector<std::shared_ptr<TKVLGroupObject>>& selection) {
  ConsoleState& state = form_.State();
  if (!(state.RoleServerAdmin || state.RoleUserAdmin) || selection.empty()) return;
  if (!CurrentUi().confirm(
          QCoreApplication::translate("PageCommands", "Are you sure you want to delete the selected group(s)?")))
    return;
  SessionClient& session = form_.Session();
  Shown([&] {
    RefreshMark mark(form_.acRefresh);
    std::vector<BatchItem> items;
    for (const std::shared_ptr<TKVLGroupObject>& group : selection) {
      items.push_back({NameOf(*group), {}, [&session, group] {
                         PageRequest(session, kRequestDeleteGroup, group->ID());
                         PumpFor(10);
                       }});
    }
    RunBatch(items, [&] {
      mark.Release();
      PumpFor(10);
      session.SendRefresh(2);
    });
  });
}

void MainCommands::acGroupDuplicateExecute(const std::shared_ptr<TKVLGroupObject>& group) {
  ConsoleState& state = form_.State();
  if (!state.RoleServerAdmin || !group) return;
  SessionClient& session = form_.Session();
  Shown([&] {
    TKVLGroupObject copy;
    MakeDuplicateGroup(*group, state.Groups, copy);
    // The members always go along: the copy is to have the same ones.
    PageRequest(session, kRequestAddGroup, copy.Name(), Document(copy), MembersText(copy.Members));
  });
}

// ---- databases -----------------------------------------------------------------------------

void MainCommands::acFileAddExecute() {
  if (!form_.Dialogs.ShowAddFile) return;
  SessionClient& session = form_.Session();
  Shown([&] {
    AddFileChoice choice;
    if (!form_.Dialogs.ShowAddFile(&form_, form_.State().Databases, choice)) return;
    AddDatabaseToServer(session, choice);
  });
}

void MainCommands::acFilePropertiesExecute(const std::shared_ptr<TKVLFileObject>& database) {
  if (!database || !form_.Dialogs.ShowFileProps) return;
  ConsoleState& state = form_.State();
  SessionClient& session = form_.Session();
  Shown([&] {
    std::shared_ptr<TKVLFileObject> current = state.Databases.SharedOf(
        state.FindDatabaseByID(QString::fromStdString(database->ID())));
    if (!current) throw Exception(QCoreApplication::translate("PageCommands", "File object not found.").toStdString());
    if (!form_.Dialogs.ShowFileProps(&form_, session, current)) return;
    try {
      // The record carries no permissions, so the server keeps its own list, including what
      // another administrator changed since the dialog fetched it.
      PageRequest(session, kRequestModifyDatabase, current->ID(), Document(*current));
    } catch (...) {
      // The list shows what the server holds, whether it took the change or not.
      session.SendRefresh(0);
      throw;
    }
    session.SendRefresh(0);
  });
}

void MainCommands::acFileDeleteExecute(const std::vector<std::shared_ptr<TKVLFileObject>>& selection) {
  if (selection.empty()) return;
  if (!CurrentUi().confirm(
          QCoreApplication::translate("PageCommands", "This will delete the selected databases. Continue?")))
    return;
  SessionClient& session = form_.Session();
  Shown([&] {
    std::vector<BatchItem> items;
    for (const std::shared_ptr<TKVLFileObject>& database : selection) {
      items.push_back({NameOf(*database), {}, [&session, database] {
                         PageRequest(session, kRequestDeleteDatabase, database->ID());
                       }});
    }
    RunBatch(items, [&session] { session.SendRefresh(0); });
  });
}

// ---- notifications -------------------------------------------------------------------------

void MainCommands::acAlertAddExecute() {
  ConsoleState& state = form_.State();
  // A mirror takes no changes.
  if (!state.RoleServerAdmin || state.MirrorRole == kMirrorServerRole || !form_.Dialogs.ShowAlertProps) return;
  SessionClient& session = form_.Session();
  Shown([&] {
    TKVLAlertObject alert;
    if (!form_.Dialogs.ShowAlertProps(&form_, session, alert, true)) return;
    // The answer refreshes the notifications.
    PageRequest(session, kRequestAddAlert, alert.Name(), Document(alert));
    if (SmtpIncomplete(state.Options)) {
      CurrentUi().information(QCoreApplication::translate(
          "PageCommands",
          "The server SMTP settings might be not complete. Please check the Server Email settings to make "
          "sure you receive the notification."));
    }
  });
}

void MainCommands::acAlertEditExecute(const std::shared_ptr<TKVLAlertObject>& alert) {
  ConsoleState& state = form_.State();
  if (!state.RoleServerAdmin || !alert || !form_.Dialogs.ShowAlertProps) return;
  SessionClient& session = form_.Session();
  Shown([&] {
    // A copy, as for groups: the cache keeps what the server holds until it took the change.
    TKVLAlertObject copy;
    alert->AssignTo(copy);
    if (!form_.Dialogs.ShowAlertProps(&form_, session, copy, false)) return;
    PageRequest(session, kRequestModifyAlert, alert->ID(), Document(copy));
    copy.AssignTo(*alert);
    session.SendRefresh(4);
    if (SmtpIncomplete(state.Options)) {
      CurrentUi().information(QCoreApplication::translate(
          "PageCommands",
          "The server SMTP settings might be not complete. Please check the Server Email settings to make "
          "sure you receive the notification."));
    }
  });
}

void MainCommands::acAlertDeleteExecute(const std::vector<std::shared_ptr<TKVLAlertObject>>& selection) {
  ConsoleState& state = form_.State();
  if (!state.RoleServerAdmin || state.MirrorRole == kMirrorServerRole || selection.empty()) return;
  if (!CurrentUi().confirm(
          QCoreApplication::translate("PageCommands", "Are you sure you want to delete the selected notification(s)?")))
    return;
  SessionClient& session = form_.Session();
  Shown([&] {
    RefreshMark mark(form_.acRefresh);
    std::vector<BatchItem> items;
    for (const std::shared_ptr<TKVLAlertObject>& alert : selection) {
      items.push_back(
          {NameOf(*alert), {}, [&session, alert] { PageRequest(session, kRequestDeleteAlert, alert->ID()); }});
    }
    RunBatch(items, [&] {
      mark.Release();
      session.SendRefresh(4);
    });
  });
}

}  // namespace kx
