/*
 * Copies the parts of a server's XML answer into ConsoleState: each loader looks up its element
 * under the root, builds objects from the children and puts them in a cache. Databases, groups and
 * alerts share LoadEach, while the users have a loop of their own that also looks for the
 * logged-in user. FMyID therefore has to be set before LoadClientsList runs. Group members are not
 * final after the group load alone: RebuildGroupMembers joins the group cache with the user cache,
 * so it depends on both.
 */
#include "console/session/server_loaders.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console/session/console_state.h"
#include "console/session/session_host.h"
#include "core/base/date_time.h"
#include "core/base/number_text.h"
#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/model/user.h"
#include "core/model/xml_attribute_rules.h"

namespace kx {

namespace {

// An absent attribute gives an empty string, so assigning the result overwrites the old value
// instead of keeping it.
QString Text(const XmlNode& node, std::string_view name) {
  return QString::fromStdString(node.Attribute(name).value_or(std::string()));
}

// An absent attribute gives 0, which the caller cannot tell from a written 0.
int Int(const XmlNode& node, std::string_view name) {
  const auto value = node.Attribute(name);
  return value ? xml_rules::ParseInt32(name, *value) : 0;
}

// Identifiers as hash keys, letter case ignored (ASCII), without making upper-case copies.
struct IdentifierHash {
  // Folds each letter to upper case before mixing it in, so "{g-a}" and "{G-A}" hash alike.
  // IdentifierEqual treats them as equal, and the map needs equal keys to have equal hashes.
  std::size_t operator()(std::string_view id) const noexcept {
    std::size_t hash = 1469598103934665603ull;
    for (const char c : id) hash = (hash ^ static_cast<unsigned char>(AsciiUpperChar(c))) * 1099511628211ull;
    return hash;
  }
};
struct IdentifierEqual {
  bool operator()(std::string_view a, std::string_view b) const noexcept { return SameIdentifier(a, b); }
};

// Each child of the list element, loaded into a new object of the cache; one that does not load
// is left out.
template <class Collection>
void LoadEach(const XmlNode& list, Collection& cache) {
  using Item = std::remove_reference_t<decltype(cache.Items(0))>;
  // Appends to whatever the cache holds; the callers clear it first.
  for (const XmlNode& child : list.ChildNodes()) {
    auto item = std::make_shared<Item>();
    try {
      // Loaded before it is added, so a half-read object never reaches the cache.
      item->LoadFromXML(child);
    } catch (const std::exception&) {
      continue;  // one bad entry does not cost the others
    }
    cache.Add(std::move(item));
  }
}

}  // namespace

void LoadServerInfo(const XmlNode& root, ConsoleState& state) {
  const XmlNode info = root.ChildNode("ServerInfo");
  if (!info) return;

  if (const XmlNode warnings = info.ChildNode("Warnings")) {
    // Cleared inside the block: an empty Warnings element empties the list, an absent one keeps
    // it.
    state.FWarningsList.clear();
    for (const XmlNode& line : warnings.ChildNodes()) state.FWarningsList << QString::fromStdString(line.Text());
  }
  if (const XmlNode users = info.ChildNode("Users")) {
    state.FActiveUsers = Int(users, "Active");
    state.FTotalUsers = Int(users, "Known");
  }
  // Apart from the mirror values, the fields are replaced as a set. With <Server Version="16.1"/>
  // the address, id and log file name become empty, the port 0 and the paused flag false.
  if (const XmlNode server = info.ChildNode("Server")) {
    state.FServerVersion = Text(server, "Version");
    state.FServerAddress = Text(server, "Address");
    state.FServerPort = Int(server, "Port");
    const auto paused = server.Attribute("Paused");
    state.FPaused = paused ? xml_rules::ParseBoolean("Paused", *paused) : false;
    // A day number written with '.' whatever the region of either side.
    const auto started = server.Attribute("StartedAt");
    state.FStartedAt = started ? xml_rules::ParseDate("StartedAt", *started) : Now();
    state.FServerID = Text(server, "CompID");
    state.LogFileName = Text(server, "LogFileName");
    // Not read through Int, whose 0 for an absent attribute would overwrite the role already held.
    if (const auto role = server.Attribute("MirrorRole")) state.MirrorRole = xml_rules::ParseInt32("MirrorRole", *role);
    if (const auto status = server.Attribute("MirrorStatus")) state.MirrorStatus = QString::fromStdString(*status);
  }
  if (const XmlNode files = info.ChildNode("Files")) state.FFilesCount = Int(files, "Total");
}

void LoadClientsList(const XmlNode& root, ConsoleState& state, SessionHost& host) {
  host.ClearPageList(SessionHost::pgUsers);
  state.Users.Clear();
  if (const XmlNode clients = root.ChildNode("Clients")) {
    // An empty id matches no user below, not even an entry whose own id is empty.
    const std::string my_id = state.FMyID.toStdString();
    for (const XmlNode& child : clients.ChildNodes()) {
      auto user = std::make_shared<TKVLUserObject>();
      try {
        user->LoadFromXML(child);
      } catch (const std::exception&) {
        continue;  // one bad entry does not cost the others
      }
      // user is moved from here, so the code below reads the entry through the returned reference.
      const TKVLUserObject& added = state.Users.Add(std::move(user));
      if (!my_id.empty() && SameTextAscii(added.ID(), my_id)) {
        // Reached on a match alone: if no entry has the id, the flags keep their values, and if
        // several have it, the last one decides.
        state.SetRoles(added.RoleServerAdmin(), added.RoleDBAdmin(), added.RoleUserAdmin(), added.RoleADOperator(),
                       added.RoleLogReader());
      }
    }
  }
  host.PopulatePageList(SessionHost::pgUsers);
}

XmlDocument InitTempXML() {
  XmlDocument document;
  document.CreateDocumentElement("KXServerInfo");
  return document;
}

void LoadPasswordFilesList(const XmlNode& root, ConsoleState& state, SessionHost& host) {
  host.ClearPageList(SessionHost::pgDatabases);
  // Cleared before the element is looked up, unlike the alerts, so a document without it empties
  // the page too.
  state.Databases.Clear();
  if (const XmlNode files = root.ChildNode("PasswordFiles")) LoadEach(files, state.Databases);
  host.PopulatePageList(SessionHost::pgDatabases);
}

void LoadGroupsList(const XmlNode& root, ConsoleState& state, SessionHost& host) {
  host.ClearPageList(SessionHost::pgGroups);
  state.Groups.Clear();
  if (const XmlNode groups = root.ChildNode("Groups")) LoadEach(groups, state.Groups);
  // Between load and refill, so the page is filled from groups whose members are already set.
  RebuildGroupMembers(state);
  host.PopulatePageList(SessionHost::pgGroups);
}

void RebuildGroupMembers(ConsoleState& state) {
  // The first group of an id, as a lookup by id finds it; ids compare ignoring ASCII case.
  std::unordered_map<std::string_view, std::size_t, IdentifierHash, IdentifierEqual> by_id;
  // The keys are views of the groups' ids, not copies, so no id may change while the map is in
  // use.
  by_id.reserve(state.Groups.Count());
  std::vector<TKVLGroupObject*> groups;
  groups.reserve(state.Groups.Count());
  for (TKVLGroupObject& group : state.Groups) {
    // The stored index is the group's position in groups. A repeated id is neither mapped nor
    // pushed, which keeps the two in step: {G-A}, {g-a}, {G-B} give indexes 0 and 1, and the
    // second group gets no user members.
    if (by_id.emplace(group.ID(), groups.size()).second) groups.push_back(&group);
  }
  // The user members of each group, gathered in one pass over the users.
  std::vector<std::vector<const std::string*>> members(groups.size());
  for (const TKVLUserObject& user : state.Users) {
    for (const std::string& group_id : user.MemberOfGroups) {
      // A group id that names no cached group is ignored. The pointers refer to ids inside the
      // cached users, so the user cache must not change before the end.
      const auto it = by_id.find(group_id);
      if (it != by_id.end()) members[it->second].push_back(&user.ID());
    }
  }
  for (TKVLGroupObject& group : state.Groups) {
    // A member that is a group (a nested one) stays; the users are set anew.
    std::vector<std::string> nested;
    // Copied out before the clear below. An id that is not a cached group's is dropped here, and
    // comes back further down if a user still lists the group.
    for (const std::string& id : group.Members) {
      if (by_id.contains(id)) nested.push_back(id);
    }
    group.Members.Clear();
    for (const std::string& id : nested) group.Members.Add(id);
  }
  for (std::size_t i = 0; i < groups.size(); ++i) {
    auto& ids = members[i];
    // Added in the list's own order, each lands at its end.
    std::sort(ids.begin(), ids.end(),
              [](const std::string* a, const std::string* b) { return CompareIdentifiers(*a, *b) < 0; });
    for (const std::string* id : ids) groups[i]->Members.Add(*id);
  }
}

void LoadAlertsList(const XmlNode& root, ConsoleState& state, SessionHost& host) {
  // Looked up before anything is cleared, so an absent element leaves page and cache alone.
  const XmlNode alerts = root.ChildNode("Alerts");
  if (!alerts) return;
  host.ClearPageList(SessionHost::pgNotifications);
  state.Alerts.Clear();
  LoadEach(alerts, state.Alerts);
  host.PopulatePageList(SessionHost::pgNotifications);
}

void LoadAzureTenants(const XmlNode& root, ConsoleState& state) {
  const XmlNode tenants = root.ChildNode("AzureTenants");
  if (!tenants) return;
  state.AzureTenants.Clear();
  for (const XmlNode& child : tenants.ChildNodes()) {
    auto tenant = std::make_shared<TAzureTenant>();
    // Nothing is caught: on an error the earlier tenants are already cleared, and those read
    // before the failing one stay in the cache.
    tenant->LoadFromXML(child);
    state.AzureTenants.Add(std::move(tenant));
  }
}

void LoadPoliciesList(const XmlNode& root, ConsoleState& state) {
  state.Policies.Clear();
  // The lookup is inside the try as well. The cache was cleared before it, so an absent element
  // still removes the old policies.
  try {
    const XmlNode policies = root.ChildNode("Policies");
    if (!policies) return;
    const std::vector<XmlNode> children = policies.ChildNodes();
    // The check is needed because front() on an empty vector is undefined.
    if (!children.empty()) state.Policies.DefaultPolicy().LoadFromXML(children.front());
  } catch (const std::exception&) {
    // The default policy keeps its initial values.
  }
}

void LoadClientPolicy(const std::string& data, ConsoleState& state) {
  if (data.empty()) return;
  MemoryStream stream{std::string_view(data)};
  // Unlike LoadPoliciesList, this lets an error through, so the caller has to handle it.
  state.PolicyContainer->LoadFromStream(stream);
}

}  // namespace kx
