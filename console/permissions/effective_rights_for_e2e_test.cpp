// The console's effective rights against the real server: for each kind of principal the
// console computes, from what its own session fetched, exactly the rights line the server sends
// that user's client; and on the database's outline as the console received it, the nearest line
// of each permission decides and permissions add up.

#include <QtTest>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "console/base/console_utilities.h"
#include "console/permissions/effective_rights_for.h"
#include "console/session/console_state.h"
#include "console/session/database_requests.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/policy.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"
#include "tests/support/temp_dir.h"

namespace kx {

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kEntryBits = 0x2000 | 0xF | 0x20000 | 0x40000 | 0x80000;

// The outline: F1 / F1a / e1, F1 / e2, e3.
const std::string kF1 = "F1000000-0000-0000-0000-000000000000";
const std::string kF1a = "F1A00000-0000-0000-0000-000000000000";
const std::string kE1 = "E1000000-0000-0000-0000-000000000000";
const std::string kE2 = "E2000000-0000-0000-0000-000000000000";
const std::string kE3 = "E3000000-0000-0000-0000-000000000000";

TInfo2Item& AddItem(TInfo2Items& items, const std::string& name, const std::string& fingerprint, bool folder) {
  TInfo2Item& item = items.Add();
  item.ID = name;
  item.IsGroup = folder;
  item.FingerPrint = fingerprint;
  return item;
}

std::unique_ptr<TPassFile> TeamDocument() {
  auto document = std::make_unique<TPassFile>();
  document->EncType = TEncryptionType::etAES_CBC;
  TInfo2Item& f1 = AddItem(document->Passwords, "F1", kF1, true);
  TInfo2Item& f1a = AddItem(f1.SubItems(), "F1a", kF1a, true);
  AddItem(f1a.SubItems(), "e1", kE1, false);
  AddItem(f1.SubItems(), "e2", kE2, false);
  AddItem(document->Passwords, "e3", kE3, false);
  document->Loaded();
  return document;
}

TKVLAccessRights& Grant(TKVLFileObject& file, const std::string& principal_id, std::uint32_t attr,
                        std::uint32_t deny = 0) {
  TKVLAccessRights& permission = file.AccessUsers.Add();
  permission.UserID = principal_id;
  permission.Attr = attr;
  permission.AttrDeny = deny;
  return permission;
}

std::string Line(const std::string& fingerprint, std::uint32_t bits) {
  return fingerprint + "=" + std::to_string(bits);
}

// The client users of the parity table and the database administrator who sees the database.
void Seed(TKVLServerSettingsStorage& storage, const std::filesystem::path& storage_dir) {
  const TDateTime today = std::trunc(Now());
  TKVLGroupObject& ops = storage.Groups.Add();
  ops.SetName("Ops");
  TKVLGroupObject& old = storage.Groups.Add();
  old.SetName("Old");
  old.SetDisabled(true);
  const std::string deleted_group = "DE1E7ED0-0000-0000-0000-000000000000";

  auto document = TeamDocument();
  TKVLFileObject& team = test::AddStoredDatabase(storage, storage_dir, "Team.kvbe", *document);
  const auto user = [&storage](const char* name) -> TKVLUserObject& {
    return test::AddPasswordUser(storage, name, SecureString(std::string(name) + "-secret"));
  };
  // In a disabled group, and in a group that no longer exists.
  TKVLUserObject& gina = user("gina");
  gina.MemberOfGroups.Add(old.ID());
  Grant(team, old.ID(), 0x2000 | 0x1);
  TKVLUserObject& dora = user("dora");
  dora.MemberOfGroups.Add(deleted_group);
  Grant(team, deleted_group, 0x2000 | 0x1);
  // Validity: ended yesterday, starts tomorrow, ends today.
  Grant(team, user("eric").ID(), 0x2000 | 0x1).ExpiryDate = today - 1;
  Grant(team, user("tina").ID(), 0x2000 | 0x1).ValidFrom = today + 1;
  Grant(team, user("erin").ID(), 0x2000 | 0x1 | 0x2).ExpiryDate = today;
  // The policy forces Print on and Export off and leaves Save As to the permission.
  Grant(team, user("paul").ID(), 0x2000 | 0x1 | 0x200 | 0x400);
  // Own permission and an enabled group's, the own one denying Modify; and entry lines: e1's own
  // line shadows F1's in the same permission, the group's F1a line adds, the group denies Read
  // on e2; the database level has no Read. The disabled group's permission does not count.
  TKVLUserObject& olga = user("olga");
  olga.MemberOfGroups.Add(ops.ID());
  olga.MemberOfGroups.Add(old.ID());
  TKVLAccessRights& own = Grant(team, olga.ID(), 0x2000 | 0x4, 0x2);
  own.ItemAllowRights.Lines = {Line(kF1, 0x2000 | 0x1 | 0x2), Line(kE1, 0x2000)};
  TKVLAccessRights& group = Grant(team, ops.ID(), 0x2000 | 0x8);
  group.ItemAllowRights.Lines = {Line(kF1a, 0x2000 | 0x20000)};
  group.ItemDenyRights.Lines = {Line(kE2, 0x1)};
  // A user without any permission.
  user("nils");
  // The database administrator lists the database (Read and Grant).
  TKVLUserObject& dana = test::AddPasswordUser(storage, "dana", SecureString("dana-secret"), kRoleDBAdmin);
  Grant(team, dana.ID(), 0x2000 | 0x1 | 0x1000);

  TKVLPolicyObject& policy = storage.Policies.DefaultPolicy();
  policy.SetField(pfAllowPrint, Variant(true));
  policy.SetField(pfAllowExport, Variant(false));
  policy.SetField(pfAllowSaveAs, Variant());
}

QString InitialAdminPassword() { return QString::fromStdString(std::string(Deployment().initial_admin_password)); }

struct Console {
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};

  bool LogIn(std::uint16_t port, const QString& user, QString password) {
    client.ProcessLogin("127.0.0.1", QString::number(port), user, password);
    return state.LoggedIn;
  }
};

// The rights line the server sends a user's client for Team.kvbe; empty when it lists none.
std::string ServerLine(std::uint16_t port, const std::string& name) {
  ProtocolClient client(30s);
  client.Connect("127.0.0.1", port);
  client.ExchangeKeys();
  const TCSDataPacket login = client.Request(MakePacket(kRequestClientLogin, "{}", name, name + "-secret"));
  if (login.dwResult != kStatusOK) throw Exception("log-in refused: " + login.GetText());
  const TCSDataPacket rights = client.Request(MakePacket(kRequestGetDatabaseRights));
  if (rights.dwResult != kStatusOK) throw Exception("rights refused: " + rights.GetText());
  const std::string prefix = "Team.kvbe=";
  const std::string data = rights.GetData();
  const auto at = data.find(prefix);
  if (at == std::string::npos) return {};
  const auto end = data.find("\r\n", at);
  return data.substr(at + prefix.size(), end - at - prefix.size());
}

const char* const kUsers[] = {"gina", "dora", "eric", "tina", "erin", "paul", "olga", "nils", "dana"};

const TInfo2Item* FindItem(const TInfo2Items& items, const std::string& fingerprint) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    const TInfo2Item& item = items.Items(i);
    if (item.FingerPrint == fingerprint) return &item;
    if (const TInfo2Item* found = FindItem(item.SubItems(), fingerprint)) return found;
  }
  return nullptr;
}

}  // namespace

class EffectiveRightsForE2ETest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempDir> app_data_;
  std::unique_ptr<test::ServerProcess> server_;
  // Each client's line, taken before any console session (the server refuses a client log-in of
  // a user whose console session is open).
  std::map<std::string, std::string> server_lines_;

private slots:
  void initTestCase() {
    app_data_ = std::make_unique<test::TempDir>();
    g_AppDataFolder = QString::fromStdString(app_data_->Path().string());
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    const auto storage_dir = test::DefaultStorageDir(server_->Home());
    test::SeedSettingsFile(server_->Home(),
                           [&storage_dir](TKVLServerSettingsStorage& storage) { Seed(storage, storage_dir); });
    QVERIFY2(server_->Start(), server_->Output().c_str());
    for (const char* user : kUsers) server_lines_[user] = ServerLine(server_->Port(), user);
  }
  void cleanupTestCase() {
    if (server_) QCOMPARE(server_->Stop(), 0);
  }

  void TheConsoleShowsTheRightsTheServerGrants_data() {
    QTest::addColumn<QString>("admin");
    QTest::addColumn<QString>("password");
    QTest::newRow("server administrator") << "admin" << InitialAdminPassword();
    QTest::newRow("database administrator") << "dana"
                                            << "dana-secret";
  }
  void TheConsoleShowsTheRightsTheServerGrants() {
    QFETCH(QString, admin);
    QFETCH(QString, password);
    Console console;
    QVERIFY(console.LogIn(server_->Port(), admin, password));
    const TKVLFileObject* team = console.state.Databases.FindByName("Team.kvbe");
    QVERIFY(team != nullptr);
    // Expected beside the server's answer, so that a case that compared empty with empty by
    // accident shows.
    const struct {
      const char* user;
      bool access;
    } cases[] = {{"gina", false}, {"dora", false}, {"eric", false}, {"tina", false}, {"erin", true},
                 {"paul", true},  {"olga", true},  {"nils", false}, {"dana", true}};
    static_assert(std::size(cases) == std::size(kUsers));
    for (const auto& c : cases) {
      const TKVLUserObject* user = console.state.Users.FindByName(c.user);
      QVERIFY2(user != nullptr, c.user);
      const std::string console_line = RightsToText(
          EffectiveRightsFor(console.state, user, team->AccessUsers).Result());
      const std::string server_line = server_lines_.at(c.user);
      QVERIFY2(console_line == server_line, (std::string(c.user) + ": " + console_line + " / " + server_line).c_str());
      QVERIFY2(!server_line.empty() == c.access, c.user);
    }
    // The policy's three states on Print (forced on), Export (forced off) and Save As (left).
    const std::string& paul = server_lines_.at("paul");
    QVERIFY2(paul.find('P') != std::string::npos && paul.find('E') == std::string::npos &&
                 paul.find('S') != std::string::npos,
             paul.c_str());
    // A group is a principal too: the disabled one has nothing, the enabled one its own rights.
    const TKVLGroupObject* ops = console.state.Groups.FindByName("Ops");
    const TKVLGroupObject* old = console.state.Groups.FindByName("Old");
    QVERIFY(ops != nullptr && old != nullptr);
    QCOMPARE(EffectiveRightsFor(console.state, ops, team->AccessUsers, nullptr) & 0x200F, 0x2008u);
    QCOMPARE(EffectiveRightsFor(console.state, old, team->AccessUsers, nullptr), 0u);
  }

  // On the outline the console fetched: within a permission the nearest line wins, permissions
  // add up, and without Read on the database an entry needs a line to be reached.
  void EntryRightsOnTheConsolesOutline() {
    Console console;
    QVERIFY(console.LogIn(server_->Port(), "admin", InitialAdminPassword()));
    TKVLFileObject* team = console.state.Databases.FindByName("Team.kvbe");
    QVERIFY(team != nullptr);
    QVERIFY(GetFileProperties(console.client, *team));
    QVERIFY(team->FileData != nullptr);
    const TKVLUserObject* olga = console.state.Users.FindByName("olga");
    QVERIFY(olga != nullptr);
    const struct {
      const std::string& fingerprint;
      std::uint32_t rights;
    } cases[] = {
        // F1's line (Access, Read, Modify) less the database's Modify deny; Insert and the
        // group's Delete from the database level.
        {kF1, 0x2000 | 0x1 | 0x4 | 0x8},
        // F1a: F1's line again, and the group's own F1a line adds Share.
        {kF1a, 0x2000 | 0x1 | 0x4 | 0x8 | 0x20000},
        // e1: its own line (Access alone) shadows F1's Read in the same permission; the group's
        // F1a line still adds.
        {kE1, 0x2000 | 0x4 | 0x8 | 0x20000},
        // e2: F1's line, the group's Read deny on e2 itself.
        {kE2, 0x2000 | 0x4 | 0x8},
        // e3: no line anywhere, no Read on the database: no access.
        {kE3, 0x4 | 0x8},
    };
    for (const auto& c : cases) {
      const TInfo2Item* item = FindItem(team->FileData->Passwords, c.fingerprint);
      QVERIFY2(item != nullptr, c.fingerprint.c_str());
      const std::uint32_t rights = EffectiveRightsFor(console.state, olga, team->AccessUsers, item) & kEntryBits;
      QVERIFY2(rights == c.rights, (c.fingerprint + ": " + std::to_string(rights)).c_str());
    }
  }
};

KX_QTEST(EffectiveRightsForE2ETest);

}  // namespace kx

#include "effective_rights_for_e2e_test.moc"
