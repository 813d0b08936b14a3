// kx_console_bench: the console's session with its server against the bare protocol client, both
// against one built kx_server started here (plain TCP on loopback, a temporary home holding
// 1,000 users beside the initial administrator), Qt offscreen, bounded in time.
//
//   kx_console_bench [--seconds S] [--users N] [--only login|requests|loaders]
//
// Measured, each side in turns of S/3 seconds (default S = 3) so that a change of the machine's
// load falls on both:
//   - the log-in round trip: the main window's log-in (SessionClient::ProcessLogin: connect on
//     the session's thread, transport mode, key exchange, 0x16023, the full fetch 0x16021 and its
//     loaders into the console's state, pages and navigation), against the protocol client's
//     connect, key exchange, 0x16023 and 0x16021 with the answers decoded. Each ends with a close
//     outside the time.
//   - 90144 (server information) on a logged-in session: SendDataPacket + GetServerResponse
//     (the answer filed into the state and the dashboard) against ProtocolClient::Request on its
//     own session, the answer decoded.
//   - the loaders of a large full fetch (10,000 users in three groups each, 2,000 databases of
//     five permissions, 500 groups, the options), no server involved: the console's parse and
//     loaders (ServerOptions, PasswordFiles, Clients, Groups with their members) into a fresh
//     state, against the parse and each object's LoadFromXML into its collection with the object
//     model alone. Its ratio is time console / object model (goal at most 1.5).
// Every other figure is printed with its ratio console / protocol client (1 is as fast).

#include <nlohmann/json.hpp>
#include <signal.h>

#include <QApplication>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/app/dashboard_page.h"
#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/base/machine_identity.h"
#include "console/session/console_state.h"
#include "console/session/server_loaders.h"
#include "console/session/server_options.h"
#include "console/session/session_client.h"
#include "console/session/session_host.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kTurns = 3;

struct Options {
  double seconds = 3;
  int users = 1000;
  // One measurement alone (to profile it); empty: both.
  std::string only;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Timed operations of one side: how many, and the seconds they took together.
struct Tally {
  long count = 0;
  double seconds = 0;
  std::vector<double> turn_rates;  // operations per second of each turn
  double Rate() const { return seconds > 0 ? static_cast<double>(count) / seconds : 0; }
  double MsEach() const { return count > 0 ? seconds * 1e3 / static_cast<double>(count) : 0; }
};

// Runs once() for about seconds; once returns the time of its measured part.
void RunTurn(Tally& tally, double seconds, const std::function<Clock::duration()>& once) {
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  long count = 0;
  double spent = 0;
  do {
    spent += Seconds(once());
    ++count;
  } while (Clock::now() < end);
  tally.count += count;
  tally.seconds += spent;
  tally.turn_rates.push_back(static_cast<double>(count) / spent);
}

// The lowest and highest ratio of the turns (each console turn against the raw turn after it).
std::pair<double, double> TurnRatios(const Tally& console, const Tally& raw) {
  double low = 1e30, high = 0;
  for (std::size_t i = 0; i < console.turn_rates.size() && i < raw.turn_rates.size(); ++i) {
    const double ratio = console.turn_rates[i] / raw.turn_rates[i];
    low = std::min(low, ratio);
    high = std::max(high, ratio);
  }
  return {low, high};
}

class Failure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The console: its state, the main window (shown offscreen, its dashboard page made) and the
// message facade's recorder, so that a failure is told, not shown in a box nobody closes.
struct Console {
  kx::test::UiRecorder ui;
  kx::ConsoleState state;
  kx::MainForm form;
  std::uint16_t port;

  Console(const QString& settings_file, std::uint16_t server_port) : form(state, settings_file), port(server_port) {
    form.show();
  }
  void LogIn() {
    QString password = QString::fromStdString(std::string(kx::Deployment().initial_admin_password));
    form.OnProcessLogin("127.0.0.1", QString::number(port), "admin", password);
    if (!state.LoggedIn || !ui.warnings.isEmpty()) {
      throw Failure("the console's log-in failed: " + ui.warnings.join(" | ").toStdString());
    }
  }
  void LogOut() { form.Session().ForceDisconnect(); }
};

// The protocol client's own session as the administrator.
class RawSession {
public:
  RawSession(std::uint16_t port, std::string login_text) : port_(port), login_text_(std::move(login_text)) {}

  // Connect, key exchange and log-in; the size of the full fetch's answer when fetch is set.
  std::size_t LogIn(bool fetch) {
    client_.Connect("127.0.0.1", port_);
    client_.ExchangeKeys();
    const kx::TCSDataPacket login = client_.Request(kx::MakePacket(
        kx::kRequestServerManagerLogin, login_text_, "admin", std::string(kx::Deployment().initial_admin_password)));
    if (login.dwResult != kx::kStatusOK) throw Failure("the raw log-in failed: " + login.GetText());
    if (!fetch) return 0;
    const kx::TCSDataPacket all = client_.Request(kx::MakePacket(kx::kRequestGetServerConfig));
    if (all.dwResult != kx::kStatusOK) throw Failure("the raw full fetch failed: " + all.GetText());
    return all.lpData.size();
  }
  std::size_t ServerInfo() {
    const kx::TCSDataPacket info = client_.Request(kx::MakePacket(kx::kRequestGetServerInfo));
    if (info.dwResult != kx::kStatusOK) throw Failure("90144 failed: " + info.GetText());
    return info.lpData.size();
  }
  void Close() { client_.Close(); }

private:
  kx::ProtocolClient client_{30s};
  std::uint16_t port_;
  std::string login_text_;
};

// ---- the loaders of a large full fetch ----------------------------------------------------------

constexpr int kFetchUsers = 10000;
constexpr int kFetchDatabases = 2000;
constexpr int kFetchGroups = 500;

// The full fetch's document as the server writes it for a server administrator: the options,
// the databases with their permissions, the groups and the users.
std::string BuildFullFetch() {
  kx::XmlDocument document;
  kx::XmlNode root = document.CreateDocumentElement("KXServerInfo");
  std::vector<std::string> group_ids;
  kx::XmlNode groups = root.AddChild("Groups");
  for (int i = 0; i < kFetchGroups; ++i) {
    kx::TKVLGroupObject group;
    group.SetName("Group " + std::to_string(i));
    group.SetDescription("Department " + std::to_string(i % 40));
    group_ids.push_back(group.ID());
    group.SaveToXML(groups.AddChild("Group"));
  }
  std::vector<std::string> user_ids;
  kx::XmlNode clients = root.AddChild("Clients");
  for (int i = 0; i < kFetchUsers; ++i) {
    kx::TKVLUserObject user;
    user.SetName("user" + std::to_string(i));
    user.FullName = "Bench User " + std::to_string(i);
    user.EMail = "user" + std::to_string(i) + "@example.com";
    user.SetAuthMode(kx::kAuthModeOwn);
    for (int g = 0; g < 3; ++g) user.MemberOfGroups.Add(group_ids[(i * 7 + g * 131) % kFetchGroups]);
    user_ids.push_back(user.ID());
    user.SaveToXML(clients.AddChild("Client"), kx::TUserXmlParts::WithoutPassword);
  }
  kx::XmlNode files = root.AddChild("PasswordFiles");
  files.SetAttributeBool("IsFolder", true);
  for (int i = 0; i < kFetchDatabases; ++i) {
    kx::TKVLFileObject file;
    file.SetName("Database " + std::to_string(i) + ".kvbe");
    file.Size = 100000 + i;
    file.EntriesCount = i % 300;
    kx::XmlNode node = files.AddChild("FileObject");
    file.SaveToXML(node);
    kx::XmlNode rights = node.AddChild("AccessRights");
    for (int p = 0; p < 5; ++p) {
      kx::TKVLAccessRights permission;
      permission.UserID = p < 4 ? user_ids[(i * 5 + p) % kFetchUsers] : group_ids[i % kFetchGroups];
      permission.Attr = 0x1 | 0x2 | 0x1000;
      permission.SaveToXML(rights.AddChild("Client"));
    }
  }
  // The options section as the console's own writer gives it, in front of the lists.
  const std::string options = kx::GenerateServerOptions(kx::ServerOptionsCopy());
  const std::string open = "<KXServerInfo>";
  const std::string body = options.substr(open.size(), options.size() - open.size() - open.size() - 1);
  std::string xml = document.SaveToString();
  xml.insert(open.size(), body);
  return xml;
}

// A main window without pages: the loaders' page calls cost nothing.
class NoPages : public kx::SessionHost {
public:
  QWidget* SessionWindow() override { return nullptr; }
  void UpdateActions() override {}
  void RefreshStatus() override {}
  void BuildNavigation() override {}
  void ClearPageList(int) override {}
  void PopulatePageList(int) override {}
  void UpdateDashboardStatus() override {}
  int RefreshTag() const override { return 0; }
};

struct Loaded {
  std::size_t users = 0, groups = 0, databases = 0, memberships = 0;
};

// The console: parse, then its loaders into a fresh state (made and dropped outside the time).
Clock::duration ConsoleLoaders(const std::string& xml, Loaded& loaded) {
  auto state = std::make_unique<kx::ConsoleState>();
  NoPages host;
  const auto start = Clock::now();
  {
    kx::XmlDocument document;
    document.LoadFromString(xml);
    const kx::XmlNode root = document.DocumentElement();
    kx::LoadServerOptions(root, state->Options);
    kx::LoadPasswordFilesList(root, *state, host);
    kx::LoadClientsList(root, *state, host);
    kx::LoadGroupsList(root, *state, host);
  }
  const auto took = Clock::now() - start;
  if (!state->Options.Valid) throw Failure("the options did not load");
  loaded = {state->Users.Count(), state->Groups.Count(), state->Databases.Count(), 0};
  for (const kx::TKVLGroupObject& group : state->Groups) loaded.memberships += group.Members.Count();
  return took;
}

// The object model alone: parse, then each object's LoadFromXML into its collection.
Clock::duration ModelLoaders(const std::string& xml, Loaded& loaded) {
  kx::TKVLFileObjects files;
  kx::TKVLUserObjects users;
  kx::TKVLGroupObjects groups;
  const auto start = Clock::now();
  {
    kx::XmlDocument document;
    document.LoadFromString(xml);
    const kx::XmlNode root = document.DocumentElement();
    for (const kx::XmlNode& child : root.ChildNode("PasswordFiles").ChildNodes()) {
      auto file = std::make_shared<kx::TKVLFileObject>();
      file->LoadFromXML(child);
      files.Add(std::move(file));
    }
    for (const kx::XmlNode& child : root.ChildNode("Clients").ChildNodes()) {
      auto user = std::make_shared<kx::TKVLUserObject>();
      user->LoadFromXML(child);
      users.Add(std::move(user));
    }
    for (const kx::XmlNode& child : root.ChildNode("Groups").ChildNodes()) {
      auto group = std::make_shared<kx::TKVLGroupObject>();
      group->LoadFromXML(child);
      groups.Add(std::move(group));
    }
  }
  const auto took = Clock::now() - start;
  loaded = {users.Count(), groups.Count(), files.Count(), 0};
  return took;
}

int RunLoaders(const Options& options) {
  const std::string xml = BuildFullFetch();
  Loaded console_loaded, model_loaded;
  // Once each before measuring.
  ConsoleLoaders(xml, console_loaded);
  ModelLoaders(xml, model_loaded);
  if (console_loaded.users != kFetchUsers || console_loaded.groups != kFetchGroups ||
      console_loaded.databases != kFetchDatabases || model_loaded.users != kFetchUsers ||
      console_loaded.memberships != static_cast<std::size_t>(kFetchUsers) * 3) {
    throw Failure("the full fetch did not load whole");
  }
  const double turn = options.seconds / kTurns;
  Tally console, model;
  for (int t = 0; t < kTurns; ++t) {
    RunTurn(console, turn, [&] { return ConsoleLoaders(xml, console_loaded); });
    RunTurn(model, turn, [&] { return ModelLoaders(xml, model_loaded); });
  }
  const auto [low, high] = TurnRatios(model, console);  // console time / model time per turn
  const double ratio = console.MsEach() / model.MsEach();
  std::printf("\nloaders of one full fetch (%d users in 3 groups each, %d databases of 5 permissions, %d groups, "
              "%.1f MiB), no server:\n",
              kFetchUsers, kFetchDatabases, kFetchGroups, static_cast<double>(xml.size()) / (1024.0 * 1024.0));
  std::printf("  %-36s %13s %13s %8s\n", "", "console", "object model", "ratio");
  std::printf("  %-36s %10.1f ms %10.1f ms %8.3f   (turns %.3f-%.3f)%s\n", "parse and load (time)", console.MsEach(),
              model.MsEach(), ratio, low, high, ratio <= 1.5 ? "  goal 1.5 met" : "  ABOVE THE GOAL 1.5");
  return 0;
}

void Row(const char* what, const Tally& console, const Tally& raw, bool per_login, const char* goal) {
  const auto [low, high] = TurnRatios(console, raw);
  if (per_login) {
    std::printf("  %-36s %10.2f ms %10.2f ms %8.3f   (turns %.3f-%.3f)%s\n", what, console.MsEach(), raw.MsEach(),
                console.Rate() / raw.Rate(), low, high, goal);
  } else {
    std::printf("  %-36s %10.0f /s %10.0f /s %8.3f   (turns %.3f-%.3f)%s\n", what, console.Rate(), raw.Rate(),
                console.Rate() / raw.Rate(), low, high, goal);
  }
}

int Run(const Options& options) {
  const auto run_start = Clock::now();
  std::printf("load average at the start: %s\n", LoadAverage().c_str());
  if (options.only.empty() || options.only == "loaders") RunLoaders(options);
  if (options.only == "loaders") {
    std::printf("load average at the end: %s; run %.1f s\n", LoadAverage().c_str(), Seconds(Clock::now() - run_start));
    return 0;
  }
  QTemporaryDir app_data;
  kx::g_AppDataFolder = app_data.path();

  kx::test::ServerProcess server{KX_SERVER_PROGRAM};
  kx::test::SeedSettingsFile(server.Home(), [&](kx::TKVLServerSettingsStorage& s) {
    for (int i = 0; i < options.users; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "user%04d", i);
      kx::TKVLUserObject& user = kx::test::AddPasswordUser(s, name, kx::SecureString(std::string(name) + "-pw"));
      user.FullName = std::string("Bench User ") + name;
      user.EMail = std::string(name) + "@example.com";
    }
  });
  if (!server.Start()) {
    std::fprintf(stderr, "the server did not start:\n%s\n", server.Output().c_str());
    return 1;
  }

  // The log-in's text as the console makes it (this machine's token), for both sides.
  nlohmann::ordered_json text;
  text["token"] = kx::GetMachineToken().toStdString();
  text["code"] = "";
  text["trust"] = "-1";
  text["description"] = kx::GetComputerNameStr().toStdString();

  Console console(app_data.filePath("user.ini"), server.Port());
  RawSession raw(server.Port(), text.dump());

  // Once each before measuring: connections, caches and the pages made.
  console.LogIn();
  const int users_listed = console.state.Users.Count();
  console.LogOut();
  const std::size_t fetch_bytes = raw.LogIn(true);
  raw.Close();

  const double turn = options.seconds / kTurns;
  Tally console_login, raw_login;
  for (int t = 0; t < kTurns && options.only != "requests"; ++t) {
    RunTurn(console_login, turn, [&] {
      const auto start = Clock::now();
      console.LogIn();
      const auto took = Clock::now() - start;
      console.LogOut();
      return took;
    });
    RunTurn(raw_login, turn, [&] {
      const auto start = Clock::now();
      raw.LogIn(true);
      const auto took = Clock::now() - start;
      raw.Close();
      return took;
    });
  }

  Tally console_info, raw_info;
  std::size_t info_bytes = 0;
  for (int t = 0; t < kTurns && options.only != "login"; ++t) {
    console.LogIn();
    RunTurn(console_info, turn, [&] {
      const auto start = Clock::now();
      kx::TCSDataPacket request;
      request.dwRequestType = kx::kRequestGetServerInfo;
      console.form.Session().SendDataPacket(request);
      console.form.Session().GetServerResponse();
      return Clock::now() - start;
    });
    if (!console.state.LoggedIn) throw Failure("the console's session ended during the requests");
    console.LogOut();
    raw.LogIn(false);
    RunTurn(raw_info, turn, [&] {
      const auto start = Clock::now();
      info_bytes = raw.ServerInfo();
      return Clock::now() - start;
    });
    raw.Close();
  }

  std::printf("\nconsole session against kx_server (plain TCP, loopback): %d users listed, full fetch answer %.0f KiB, "
              "server information %zu bytes\n",
              users_listed, static_cast<double>(fetch_bytes) / 1024.0, info_bytes);
  std::printf("  %-36s %13s %13s %8s\n", "", "console", "raw client", "ratio");
  if (console_login.count > 0) {
    Row("log-in round trip (full fetch)", console_login, raw_login, true, "");
    Row("log-ins per second", console_login, raw_login, false, "");
  }
  if (console_info.count > 0) {
    Row("90144 server information", console_info, raw_info, false,
        console_info.Rate() / raw_info.Rate() >= 0.8 ? "  goal 0.8 met" : "  BELOW THE GOAL 0.8");
  }
  std::printf("load average at the end: %s; run %.1f s\n", LoadAverage().c_str(), Seconds(Clock::now() - run_start));

  const int status = server.Stop();
  if (status != 0) {
    std::fprintf(stderr, "server exit status %d\n%s\n", status, server.Output().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// The offscreen platform warns at every window shown that it cannot pass size hints on, and
// without a desktop session that it has no runtime folder.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints")) || message.contains(QLatin1String("XDG_RUNTIME_DIR"))) {
    return;
  }
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--seconds") {
      options.seconds = std::clamp(std::atof(argv[i + 1]), 0.3, 20.0);
    } else if (name == "--users") {
      options.users = std::clamp(std::atoi(argv[i + 1]), 0, 100000);
    } else if (name == "--only" && (std::string(argv[i + 1]) == "login" || std::string(argv[i + 1]) == "requests" ||
                                    std::string(argv[i + 1]) == "loaders")) {
      options.only = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: %s [--seconds S] [--users N] [--only login|requests|loaders]\n", argv[0]);
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s [--seconds S] [--users N] [--only login|requests|loaders]\n", argv[0]);
    return 2;
  }
  qInstallMessageHandler(QuietOffscreen);
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  kx::RegisterDashboardPage();
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_console_bench: %s\n", e.what());
    return 1;
  }
}
