#include "console/session/server_loaders.h"

#include <memory>
#include <optional>
#include <string>

#include "console/session/console_state.h"
#include "console/session/session_host.h"
#include "core/base/date_time.h"
#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/model/user.h"
#include "core/model/xml_attribute_rules.h"

namespace kx {

namespace {

QString Text(const XmlNode& node, std::string_view name) {
  return QString::fromStdString(node.Attribute(name).value_or(std::string()));
}

int Int(const XmlNode& node, std::string_view name) {
  const auto value = node.Attribute(name);
  return value ? xml_rules::ParseInt32(name, *value) : 0;
}

}  // namespace

void LoadServerInfo(const XmlNode& root, ConsoleState& state) {
  const XmlNode info = root.ChildNode("ServerInfo");
  if (!info) return;

  if (const XmlNode warnings = info.ChildNode("Warnings")) {
    state.FWarningsList.clear();
    for (const XmlNode& line : warnings.ChildNodes()) state.FWarningsList << QString::fromStdString(line.Text());
  }
  if (const XmlNode users = info.ChildNode("Users")) {
    state.FActiveUsers = Int(users, "Active");
    state.FTotalUsers = Int(users, "Known");
  }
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
    if (const auto role = server.Attribute("MirrorRole")) state.MirrorRole = xml_rules::ParseInt32("MirrorRole", *role);
    if (const auto status = server.Attribute("MirrorStatus")) state.MirrorStatus = QString::fromStdString(*status);
  }
  if (const XmlNode files = info.ChildNode("Files")) state.FFilesCount = Int(files, "Total");
}

void LoadClientsList(const XmlNode& root, ConsoleState& state, SessionHost& host) {
  host.ClearPageList(SessionHost::pgUsers);
  state.Users.Clear();
  if (const XmlNode clients = root.ChildNode("Clients")) {
    const std::string my_id = state.FMyID.toStdString();
    for (const XmlNode& child : clients.ChildNodes()) {
      auto user = std::make_shared<TKVLUserObject>();
      try {
        user->LoadFromXML(child);
      } catch (const std::exception&) {
        continue;  // one bad entry does not cost the others
      }
      const TKVLUserObject& added = state.Users.Add(std::move(user));
      if (!my_id.empty() && SameTextAscii(added.ID(), my_id)) {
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

}  // namespace kx
