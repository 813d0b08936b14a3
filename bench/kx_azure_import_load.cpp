// kx_azure_import_load: the console's Azure AD import against the bare protocol client, both
// against one built kx_server started here (plain TCP on loopback, a temporary home), with the
// local stand-in of Microsoft Graph over HTTPS (tests/support's graph peer), Qt offscreen.
//
//   kx_azure_import_load [--users N]   (default 10,000; 100 users a page)
//
// Measured in one run:
//   - the import: the users read page by page from the peer (GetUsers), then each imported as the
//     wizard does it (its membership query to the peer, the user's document, 0x16014 and its
//     answer through the console's session client, the console's cache kept);
//   - the same number of add-user requests (0x16014 with a user document of the same shape) sent
//     by the protocol client on a session of its own.
// Printed: users per second of each and the ratio import / protocol client (1 is as fast).

#include <nlohmann/json.hpp>
#include <signal.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/base/console_utilities.h"
#include "console/base/machine_identity.h"
#include "console/directory/azure_import.h"
#include "console/directory/sync_requests.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/user.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/graph/graph_http_connector.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/graph_peer.h"
#include "tests/support/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPageSize = 100;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Guid(int kind, int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012d", kind, n);
  return text;
}

// Pages of kPageSize users, each page linking the next.
std::vector<kx::test::PeerRoute> UserPages(int users) {
  std::vector<kx::test::PeerRoute> routes;
  const int pages = (users + kPageSize - 1) / kPageSize;
  for (int page = 0; page < pages; ++page) {
    nlohmann::ordered_json answer;
    answer["value"] = nlohmann::ordered_json::array();
    for (int i = page * kPageSize; i < std::min(users, (page + 1) * kPageSize); ++i) {
      answer["value"].push_back({{"id", Guid(0xa, i)},
                                 {"accountEnabled", true},
                                 {"displayName", "Azure User " + std::to_string(i)},
                                 {"userPrincipalName", "azure" + std::to_string(i) + "@contoso.example"},
                                 {"department", "Sales"},
                                 {"mail", "azure" + std::to_string(i) + "@contoso.example"},
                                 {"userType", "Member"}});
    }
    if (page + 1 < pages) answer["@odata.nextLink"] = "{base}/v1.0/users?page=" + std::to_string(page + 1);
    kx::test::PeerRoute route{"GET", page == 0 ? "/v1.0/users?" : "/v1.0/users?page=" + std::to_string(page), 200,
                              answer.dump()};
    route.prefix = page == 0;
    routes.push_back(std::move(route));
  }
  // The first page's prefix route must come last: the later pages start the same way.
  std::rotate(routes.begin(), routes.begin() + 1, routes.end());
  kx::test::PeerRoute groups{"POST", "/v1.0/users/", 200, R"({"value":[]})"};
  groups.prefix = true;
  routes.push_back(groups);
  return routes;
}

int Run(int users) {
  QTemporaryDir app_data;
  kx::g_AppDataFolder = app_data.path();
  kx::test::GraphPeer peer;
  peer.Start();
  peer.SetRoutes(UserPages(users));
  kx::test::ServerProcess server(KX_SERVER_PROGRAM);
  if (!server.Start()) {
    std::fprintf(stderr, "the server did not start:\n%s\n", server.Output().c_str());
    return 1;
  }
  const std::string password(kx::Deployment().initial_admin_password);

  // The console's side.
  kx::test::UiRecorder ui;
  kx::ConsoleState state;
  kx::test::RecordingSessionHost host;
  kx::SessionClient client(state, host);
  QString typed = QString::fromStdString(password);
  client.ProcessLogin("127.0.0.1", QString::number(server.Port()), "admin", typed);
  if (!state.LoggedIn) {
    std::fprintf(stderr, "the console's log-in failed: %s\n", ui.warnings.join(" | ").toStdString().c_str());
    return 1;
  }
  host.refresh_tag = 1;  // the wizard's marker: no reload after each answer
  kx::GraphEndpoints endpoints{peer.Root() + "/id", peer.Root(), peer.CaFile().string()};
  kx::GraphHttpConnector connector(endpoints);
  connector.access_token = "bench-token";
  const auto import_start = Clock::now();
  if (!connector.GetUsers()) {
    std::fprintf(stderr, "GetUsers failed: %s\n", connector.LastError.c_str());
    return 1;
  }
  const auto read_done = Clock::now();
  kx::AzureImport import(client, connector, "10000000-0000-0000-0000-000000000001");
  for (const kx::TAzureUser& user : connector.Users.Items) import.ImportUser(user);
  const double import_seconds = Seconds(Clock::now() - import_start);
  const double read_seconds = Seconds(read_done - import_start);
  const auto imported = static_cast<int>(import.Rows().size());
  // Where an imported user's time goes: the membership query alone, and the save alone.
  const int probes = std::min(imported, 100);
  const auto query_start = Clock::now();
  for (int i = 0; i < probes; ++i) {
    kx::TAzureUser user = connector.Users.Items[static_cast<std::size_t>(i)];
    connector.GetMemberGroups(user);
  }
  const double query_seconds = Seconds(Clock::now() - query_start) / probes;
  const auto save_start = Clock::now();
  for (int i = 0; i < probes; ++i) {
    const kx::TKVLUserObject* user = state.Users.FindByAzureId(Guid(0xa, i));
    if (user != nullptr) kx::SendSyncRequest(client, kx::kRequestModifyUser, user->ID(), kx::SyncDocument(*user));
  }
  const double save_seconds = Seconds(Clock::now() - save_start) / probes;
  client.ForceDisconnect();

  // The protocol client's side: documents of the same shape, made before the clock starts.
  std::vector<std::pair<std::string, std::string>> documents;
  for (int i = 0; i < users; ++i) {
    kx::TKVLUserObject user;
    user.CannotChangePass = true;
    user.SetName("raw" + std::to_string(i) + "@contoso.example");
    user.SetTenantId("10000000-0000-0000-0000-000000000001");
    user.SetAzureId(Guid(0xb, i));
    user.SetAuthMode(kx::kAuthModeAzure);
    user.SetDepartment("Sales");
    user.FullName = "Raw User " + std::to_string(i);
    user.EMail = user.Name();
    user.AzureUPN = user.Name();
    user.AzureType = "Member";
    documents.emplace_back(user.Name(), kx::SyncDocument(user));
  }
  nlohmann::ordered_json text;
  text["token"] = kx::GetMachineToken().toStdString();
  text["code"] = "";
  text["trust"] = "-1";
  text["description"] = kx::GetComputerNameStr().toStdString();
  kx::ProtocolClient raw{30s};
  raw.Connect("127.0.0.1", server.Port());
  raw.ExchangeKeys();
  if (raw.Request(kx::MakePacket(kx::kRequestServerManagerLogin, text.dump(), "admin", password)).dwResult !=
      kx::kStatusOK) {
    std::fprintf(stderr, "the raw log-in failed\n");
    return 1;
  }
  const auto raw_start = Clock::now();
  for (const auto& [name, document] : documents) {
    const kx::TCSDataPacket answer = raw.Request(kx::MakePacket(kx::kRequestAddUser, name, document));
    if (answer.dwResult != kx::kStatusOK) {
      std::fprintf(stderr, "an add-user request failed: %s\n", answer.GetText().c_str());
      return 1;
    }
  }
  const double raw_seconds = Seconds(Clock::now() - raw_start);
  raw.Close();
  server.Stop();

  std::printf("Azure import, %d users in %d pages (read %.2f s of it): %.2f s, %.0f users/s\n", imported,
              (users + kPageSize - 1) / kPageSize, read_seconds, import_seconds, imported / import_seconds);
  std::printf("protocol client, %d add-user requests: %.2f s, %.0f users/s\n", users, raw_seconds, users / raw_seconds);
  std::printf("per imported user: membership query %.2f ms, save through the session %.2f ms\n", query_seconds * 1000,
              save_seconds * 1000);
  std::printf("ratio import / protocol client (time per user): %.2f\n",
              (import_seconds / imported) / (raw_seconds / users));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int users = 10000;
  if (argc == 3 && std::string(argv[1]) == "--users") {
    users = std::clamp(std::atoi(argv[2]), 1, 100000);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--users N]\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  try {
    return Run(users);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_azure_import_load: %s\n", e.what());
    return 1;
  }
}
