/*
 * Appends the sections of an administration document to a root node that the caller supplies. Each
 * builder walks one collection of the settings storage under the storage's monitor and writes one
 * child per object. The databases and users sections also depend on the live sessions; these are
 * gathered into local lists before the monitor is taken, so that no session is queried while it is
 * held. The databases section is the only one filtered by the rights of a user.
 */
#include "server/handlers/admin_documents.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/base/text_case.h"
#include "core/model/alert.h"
#include "core/model/azure_tenant.h"
#include "core/model/effective_rights.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/secret_placeholder.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/document/pass_file.h"
#include "server/core/base/server_event_log.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/core/stores/stores.h"

namespace kx {

namespace {

constexpr std::uint32_t kListedRights = 0x1 | 0x1000;

// Allow and deny bits are summed over every matching permission before they are combined, so a
// deny wins whatever the order of the rows. Example: the user's own row allows 0x1001 and a
// group's row denies 0x1000; 0x1001 & ~0x1000 leaves 0x1, which is not 0x1001, so the database is
// not listed. Without a matching row allow stays 0 and the answer is false.
bool Listed(const TKVLFileObject& file, const TKVLUserObject& user) {
  std::uint32_t allow = 0;
  std::uint32_t deny = 0;
  for (const TKVLAccessRights& permission : file.AccessUsers) {
    if (SameTextAscii(permission.UserID, user.ID()) || user.MemberOfGroups.Contains(permission.UserID)) {
      allow |= permission.Attr;
      deny |= permission.AttrDeny;
    }
  }
  return ((allow & ~deny) & kListedRights) == kListedRights;
}

// Who has which database open now: one entry per live session with a user and a database.
struct OpenBy {
  // Only compared by address with the storage's own objects, never dereferenced.
  const TKVLFileObject* file;
  std::string user_id;
  TDateTime opened;
};

// A user with two sessions on one database yields two entries; joining them is left to the code
// that reads the list.
std::vector<OpenBy> OpenDatabases(HandlerServices& server) {
  std::vector<OpenBy> open;
  for (const auto& session : server.SessionSnapshot()) {
    if (!session->Connection().Connected()) continue;
    // Database and user are read into locals once, so the test below and the entry use the same
    // values even if the session changes meanwhile.
    const auto opened = session->OpenDatabase();
    const std::string user_id = session->UserID();
    if (!opened.file || user_id.empty()) continue;
    open.push_back({opened.file.get(), user_id, opened.opened});
  }
  return open;
}

}  // namespace

XmlDocument NewServerInfoDocument() {
  XmlDocument document;
  document.CreateDocumentElement(kServerInfoRoot);
  return document;
}

void WriteDatabaseXML(const TKVLFileObject& file, XmlNode node) {
  file.SaveToXML(node);
  XmlNode rights = node.AddChild("AccessRights");
  for (const TKVLAccessRights& permission : file.AccessUsers) permission.SaveToXML(rights.AddChild("Client"));
}

void BuildDatabasesXML(HandlerServices& server, XmlNode root, const TKVLUserObject* user) {
  XmlNode section = root.AddChild("PasswordFiles");
  section.SetAttributeBool("IsFolder", true);
  const std::vector<OpenBy> open = OpenDatabases(server);
  try {
    TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
    MonitorGuard guard(storage.Monitor());
    // With a null user this is true without touching the pointer, so *user below is reached only
    // when a user was given.
    const bool everything = user == nullptr || user->RoleServerAdmin();
    for (TKVLFileObject& file : storage.FileObjects) {
      if (file.IsFolder()) continue;
      if (!everything && !Listed(file, *user)) continue;
      // Cleared first, or users who have closed the database since the last request would stay in
      // the list. Databases skipped above keep their old list.
      file.RWUsers.Lines.clear();
      for (const OpenBy& by : open) {
        if (by.file == &file) RecordOpenUser(file.RWUsers, by.user_id, by.opened);
      }
      {
        // The database's monitor is taken inside the storage's; code that needs both must keep
        // this order, or two threads could block each other. A database that is not open has no
        // FileData and keeps its last known EntriesCount.
        MonitorGuard database(file.Monitor());
        if (file.FileData) file.EntriesCount = file.FileData->EntriesCount();
      }
      WriteDatabaseXML(file, section.AddChild("FileObject"));
    }
  } catch (const std::exception& e) {
    server.Log().Error(e.what(), kCategoryDatabases);
  }
}

void BuildClientsXML(HandlerServices& server, XmlNode root) {
  // The users with a live session, taken before the settings storage's lock.
  std::vector<const TKVLUserObject*> live;
  // Owns the users behind the raw pointers in live. While they are held, none can be freed and its
  // address given to another user, which would make the search below report a wrong match.
  std::vector<std::shared_ptr<TKVLUserObject>> held;
  for (const auto& session : server.SessionSnapshot()) {
    if (!session->Connection().Connected()) continue;
    auto user = session->Client();
    if (!user) continue;
    // The raw pointer has to be taken before the next line moves the shared pointer away.
    live.push_back(user.get());
    held.push_back(std::move(user));
  }
  XmlNode section = root.AddChild("Clients");
  TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
  MonitorGuard guard(storage.Monitor());
  for (TKVLUserObject& user : storage.Users) {
    // Sets the flag on the stored user itself, not just in the document; a user whose last session
    // has ended is turned back to false here.
    user.SetConnected(std::find(live.begin(), live.end(), &user) != live.end());
    user.SaveToXML(section.AddChild("Client"), TUserXmlParts::WithoutPassword);
  }
}

void BuildGroupsXML(HandlerServices& server, XmlNode root) {
  // Added before the loop, so a storage without groups still gives an empty Groups element.
  XmlNode section = root.AddChild("Groups");
  TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
  MonitorGuard guard(storage.Monitor());
  for (const TKVLGroupObject& group : storage.Groups) group.SaveToXML(section.AddChild("Group"));
}

void BuildAlertsXML(HandlerServices& server, XmlNode root) {
  XmlNode section = root.AddChild("Alerts");
  TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
  MonitorGuard guard(storage.Monitor());
  for (const TKVLAlertObject& alert : storage.Alerts) alert.SaveToXML(section.AddChild("Client"));
}

void BuildTenantsXML(HandlerServices& server, XmlNode root) {
  XmlNode section = root.AddChild("AzureTenants");
  TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
  MonitorGuard guard(storage.Monitor());
  for (const TAzureTenant& tenant : storage.AzureTenants) {
    // What the console may see: no secret is copied.
    TAzureTenant shown;
    // Fields are copied one by one, so a field added to TAzureTenant stays out of the document
    // until it is named here.
    shown.TenantId = tenant.TenantId;
    shown.ClientId = tenant.ClientId;
    shown.DisplayName = tenant.DisplayName;
    shown.LastAccessed = tenant.LastAccessed;
    // An empty secret stays empty and any other becomes the placeholder, so the console sees
    // whether one is set but not its value.
    shown.ClientSecret = SecretForDocument(tenant.ClientSecret);
    shown.AccessToken = SecretForDocument(tenant.AccessToken);
    shown.RefreshToken = SecretForDocument(tenant.RefreshToken);
    shown.SaveToXML(section.AddChild("Tenant"));
  }
}

}  // namespace kx
