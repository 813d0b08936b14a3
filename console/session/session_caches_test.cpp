// The console's caches against the real server: what a full fetch fills for each role, what each
// list refresh shows of a change another administrator made meanwhile, and the options document
// sent back unchanged.

#include <nlohmann/json.hpp>

#include <QtTest>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/base/console_utilities.h"
#include "console/base/machine_identity.h"
#include "console/session/console_state.h"
#include "console/session/server_loaders.h"
#include "console/session/server_options.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/alert.h"
#include "core/model/group.h"
#include "core/model/secret_placeholder.h"
#include "core/model/settings_storage.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace kx {

namespace {

using namespace std::chrono_literals;

QString InitialAdminPassword() { return QString::fromStdString(std::string(Deployment().initial_admin_password)); }

std::string LoginText() {
  // ordered_json keeps the keys in the order they are set here; the plain json type would sort
  // them by name.
  nlohmann::ordered_json text;
  text["token"] = GetMachineToken().toStdString();
  text["code"] = "";
  text["trust"] = "0";
  text["description"] = GetComputerNameStr().toStdString();
  return text.dump();
}

// The home the tests share: a user per role, ulla and dana in the group Sales, a database dana
// holds rights on, a notification, a tenant and an SMTP password.
void Seed(TKVLServerSettingsStorage& storage) {
  // Has to come first: ulla and dana are looked up by name below and the results are used without
  // a check.
  test::AddOneUserPerRole(storage);
  TKVLGroupObject& sales = storage.Groups.Add();
  sales.SetName("Sales");
  // Membership is recorded at the user. The group gets no member list here, which is why the tests
  // can check that the console works it out from the users.
  storage.Users.FindByName("ulla")->MemberOfGroups.Add(sales.ID());
  storage.Users.FindByName("dana")->MemberOfGroups.Add(sales.ID());
  TKVLFileObject& team = storage.FileObjects.Add();
  team.SetName("Team.kvbe");
  team.SetKey(storage.AdminKey);
  // dana may open and list it, so her list holds it.
  TKVLAccessRights& dana = team.AccessUsers.Add();
  dana.UserID = storage.Users.FindByName("dana")->ID();
  dana.Attr = 0x1 | 0x1000;
  storage.Alerts.Add().SetName("1");
  TAzureTenant& tenant = storage.AzureTenants.Add();
  tenant.TenantId = "tenant-1";
  tenant.DisplayName = "Contoso";
  storage.SMTPSettings.SMTPServer = "mail.example.com";
  // The text the last test expects to find in the server's settings file after the options went
  // out to a console and back.
  storage.SMTPSettings.SMTPPassword = SecureString("smtp-secret");
}

// A console session without windows: the state, a host that records the calls made to it, and the
// client working on both. The client is built from the other two, so they must stay declared
// before it.
struct Console {
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};
  std::vector<std::uint32_t> sent;
  Console() {
    // The mask leaves the bare request code, so tests can compare the list with the request
    // constants. The handler keeps a pointer to this object, which therefore must stay where it
    // was built.
    client.OnRequestSent = [this](std::uint32_t code) { sent.push_back(code & kRequestCodeMask); };
  }
  bool LogIn(std::uint16_t port, const QString& user, QString password) {
    client.ProcessLogin("127.0.0.1", QString::number(port), user, password);
    // The outcome is read from the state that the log-in updates.
    return state.LoggedIn;
  }
  // The user must be in the cache already; the lookup's result is used without a check.
  QString IDOf(const char* user) const { return QString::fromStdString(state.Users.FindByName(user)->ID()); }
  QStringList Members(const char* group) const {
    QStringList names;
    for (const std::string& id : state.Groups.FindByName(group)->Members) names << state.UserOrGroupName(id.c_str());
    // Sorted so that a comparison does not depend on the order in which the members were filed.
    names.sort();
    return names;
  }
};

// Another server administrator's session, over the bare protocol client.
class SecondAdmin {
public:
  SecondAdmin(std::uint16_t port, const std::string& user, const std::string& password) {
    client_.Connect("127.0.0.1", port);
    // The keys are exchanged before the log-in request, which carries the password.
    client_.ExchangeKeys();
    const TCSDataPacket login = client_.Request(MakePacket(kRequestServerManagerLogin, LoginText(), user, password));
    // Raising in the constructor keeps a test from going on with a session that was refused.
    if (login.dwResult != kStatusOK) throw Exception("the second administrator's log-in failed: " + login.GetText());
  }
  // The answer's Text; raises with the server's text on a refusal.
  std::string Do(std::uint32_t code, std::string_view text, std::string_view data = {}, std::string_view data2 = {}) {
    const TCSDataPacket answer = client_.Request(MakePacket(code, text, data, data2));
    if (answer.dwResult != kStatusOK) throw Exception("request refused: " + answer.GetText());
    return answer.GetText();
  }
  // One element of the full fetch's list, as XML.
  std::string ElementOf(const char* list, const std::string& name) {
    // Asks for the whole configuration at each call, so the element shows what the server holds
    // now, not what the console has cached.
    const TCSDataPacket answer = client_.Request(MakePacket(kRequestGetServerConfig));
    XmlDocument document;
    document.LoadFromString(answer.GetData());
    for (const XmlNode& child : document.DocumentElement().ChildNode(list).ChildNodes()) {
      if (child.Attribute("Name") == name) return child.Xml();
    }
    throw Exception("not listed: " + name);
  }

private:
  ProtocolClient client_{30s};
};

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an
  // empty text, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

// The tests share one server, except the last, which starts its own. What one changes there stays
// for the next, and Qt Test runs them in the order they are declared, so the counts expected after
// a full fetch hold only while that test comes before the one that adds users and notifications.
class SessionCachesTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    app_data_ = std::make_unique<test::TempDir>();
    // Points the console's data folder at a temporary directory before a console object exists.
    g_AppDataFolder = QString::fromStdString(app_data_->Path().string());
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    // The users and objects have to be in the settings file before the server starts.
    test::SeedSettingsFile(server_->Home(), Seed);
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() {
    // The pointer is still empty if initTestCase failed before making the server. An exit code
    // other than 0 counts as a failure of the run.
    if (server_) QCOMPARE(server_->Stop(), 0);
  }

  // The server lists to each role what it may manage; the console files what came.
  void AFullFetchFillsTheCachesTheRoleSees_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("options");
    QTest::addColumn<int>("databases");
    QTest::addColumn<int>("alerts");
    QTest::addColumn<int>("tenants");
    QTest::addColumn<int>("policies");
    QTest::newRow("server administrator") << "admin" << InitialAdminPassword() << true << 1 << 1 << 1 << 1;
    // dana's one database is Team.kvbe, on which Seed gave her rights.
    QTest::newRow("database administrator") << "dana"
                                            << "dana-secret" << false << 1 << 0 << 0 << 1;
    // ulla has no rights on the database, so her list is empty.
    QTest::newRow("user administrator") << "ulla"
                                        << "ulla-secret" << false << 0 << 0 << 0 << 0;
  }
  void AFullFetchFillsTheCachesTheRoleSees() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, options);
    QFETCH(int, databases);
    QFETCH(int, alerts);
    QFETCH(int, tenants);
    QFETCH(int, policies);
    Console console;
    QVERIFY(console.LogIn(server_->Port(), user, password));
    QCOMPARE(console.state.Options.Valid, options);
    // A role that is not sent the options keeps the defaults, where SMTPServer is empty.
    QCOMPARE(QString::fromStdString(console.state.Options.SMTPServer), options ? "mail.example.com" : "");
    QCOMPARE(int(console.state.Databases.Count()), databases);
    if (databases > 0) QCOMPARE(QString::fromStdString(console.state.Databases.Items(0).Name()), QString("Team.kvbe"));
    QCOMPARE(int(console.state.Alerts.Count()), alerts);
    QCOMPARE(int(console.state.AzureTenants.Count()), tenants);
    if (tenants > 0) QCOMPARE(QString::fromStdString(console.state.AzureTenants.Items(0).DisplayName), "Contoso");
    QCOMPARE(int(console.state.Policies.Count()), policies);
    // Every one of these roles sees the users and groups, with the members from the users.
    QVERIFY(console.state.Users.FindByName("wendy") != nullptr);
    QCOMPARE(console.Members("Sales"), (QStringList{"dana", "ulla"}));
    // The host is asked to fill view 4 before view 3, and only when there are notifications. View
    // 0 is filled even for ulla, who has no databases.
    QCOMPARE(console.host.CallsStarting("populate"),
             (QStringList{"populate 0", "populate 1", "populate 2"} +
              (alerts > 0 ? QStringList{"populate 4"} : QStringList{}) + QStringList{"populate 3"}));
    console.client.ForceDisconnect();
  }

  void EachRefreshShowsTheOtherAdministratorsChange() {
    Console console;
    QVERIFY(console.LogIn(server_->Port(), "admin", InitialAdminPassword()));
    // The changes go through a separate session, so the console's caches cannot know of them
    // before a refresh.
    SecondAdmin wendy(server_->Port(), "wendy", "wendy-secret");

    // 0: the databases.
    XmlDocument team;
    // Starts from the element as the server lists it and sets one attribute, so the request
    // carries the other values unchanged.
    team.LoadFromString(wendy.ElementOf("PasswordFiles", "Team.kvbe"));
    team.DocumentElement().SetAttribute("Description", "Quarterly figures");
    wendy.Do(kRequestModifyDatabase, console.state.Databases.Items(0).ID(), team.SaveToString());
    // Drops the codes of the log-in, so that the comparison sees only what the refresh sends. The
    // later steps do the same.
    console.sent.clear();
    console.client.SendRefresh(0);
    QCOMPARE(console.sent, std::vector<std::uint32_t>{kRequestGetDatabases});
    QCOMPARE(QString::fromStdString(console.state.Databases.FindByName("Team.kvbe")->Description()),
             QString("Quarterly figures"));

    // 1: the users; the group members follow the users even though the groups were not listed
    // again.
    const std::string carol = wendy.Do(kRequestAddUser, "carol", test::NewUserXml("carol-secret"));
    const std::string sales = console.state.Groups.FindByName("Sales")->ID();
    // The last argument is the new member list, one id to a line, and it replaces the old one:
    // ulla stays, carol comes in and dana, whom Seed had put there, drops out.
    wendy.Do(kRequestModifyGroup, sales, wendy.ElementOf("Groups", "Sales"),
             console.IDOf("ulla").toStdString() + "\n" + carol);
    console.sent.clear();
    console.client.SendRefresh(1);
    QCOMPARE(console.sent, std::vector<std::uint32_t>{kRequestGetClients});
    QVERIFY(console.state.Users.FindByName("carol") != nullptr);
    // The console's group list still dates from the log-in, so these members can only come from
    // the users just fetched.
    QCOMPARE(console.Members("Sales"), (QStringList{"carol", "ulla"}));

    // 2: users, then groups.
    TKVLGroupObject support;
    XmlDocument group;
    // A group object with nothing set supplies the element; the name Support travels as the
    // request's text and dana's id as its member list.
    support.SaveToXML(group.CreateDocumentElement("Group"));
    wendy.Do(kRequestAddGroup, "Support", group.SaveToString(), console.IDOf("dana").toStdString());
    console.sent.clear();
    console.client.SendRefresh(2);
    // Fetching the users alone would not do here, because the console does not know the group
    // Support yet.
    QCOMPARE(console.sent, (std::vector<std::uint32_t>{kRequestGetClients, kRequestGetGroups}));
    QCOMPARE(console.Members("Support"), QStringList{"dana"});
    // Listing the groups again must not lose the members of a group this step did not touch.
    QCOMPARE(console.Members("Sales"), (QStringList{"carol", "ulla"}));

    // 4: the notifications.
    TKVLAlertObject rule;
    XmlDocument alert;
    rule.SaveToXML(alert.CreateDocumentElement("Client"));
    wendy.Do(kRequestAddAlert, "", alert.SaveToString());
    console.sent.clear();
    console.client.SendRefresh(4);
    QCOMPARE(console.sent, std::vector<std::uint32_t>{kRequestGetAlerts});
    // The notification from Seed and the one just added.
    QCOMPARE(console.state.Alerts.Count(), std::size_t{2});
    console.client.ForceDisconnect();
  }

  void TheEndOfTheSessionForgetsTheCachesAndTheOptions() {
    Console console;
    QVERIFY(console.LogIn(server_->Port(), "admin", InitialAdminPassword()));
    // Stored so that the count of 0 at the end shows a key that was forgotten, not one that was
    // never there.
    console.state.SetOpenDatabaseKey(QString::fromStdString(console.state.Databases.Items(0).ID()), "AB12");
    QVERIFY(console.state.Options.Valid);
    console.client.ForceDisconnect();
    // A new state holds the default options, which the ended session's options must equal once
    // written out.
    const ConsoleState fresh;
    QCOMPARE(QString::fromStdString(GenerateServerOptions(console.state.Options)),
             QString::fromStdString(GenerateServerOptions(fresh.Options)));
    QVERIFY(!console.state.Options.Valid);
    // Counts cannot be negative, so a sum of 0 means that each of these lists is empty.
    QCOMPARE(console.state.Users.Count() + console.state.Groups.Count() + console.state.Databases.Count() +
                 console.state.Alerts.Count() + console.state.Policies.Count() + console.state.AzureTenants.Count(),
             std::size_t{0});
    QCOMPARE(console.state.OpenDatabaseKeyCount(), std::size_t{0});
  }

  // The options of a full fetch sent back as they came change nothing on the server: not its
  // configuration file, and not the SMTP password that came as the placeholder.
  void TheOptionsSentBackUnchangedChangeNothing() {
    // Uses a server of its own: it has to be stopped before its files are read, and the shared one
    // carries the changes of earlier tests.
    test::ServerProcess server(test::ServerProgram());
    test::SeedSettingsFile(server.Home(), Seed);
    QVERIFY2(server.Start(), server.Output().c_str());
    Console console;
    QVERIFY(console.LogIn(server.Port(), "admin", InitialAdminPassword()));
    QVERIFY(console.state.Options.Valid);
    // The copy holds the placeholder, so that is what goes back. The server has to take it as no
    // change and not as a new password.
    QCOMPARE(QString::fromStdString(console.state.Options.SMTPPassword), QString(kSecretPlaceholder.data()));
    const std::string fetched = GenerateServerOptions(console.state.Options);
    // Read after the start and the log-in, so that only what happens from here on can make a
    // difference.
    const std::string ini_before = ReadFile(server.Home() / "kxserver.ini");

    TCSDataPacket request;
    request.dwRequestType = kRequestSetServerOptions;
    request.SetData(fetched);
    console.client.SendDataPacket(request);
    // Takes the answer to the options request before the next fetch, so that the fetch shows the
    // options as the server holds them after the change.
    console.client.GetServerResponse();
    console.client.GetAllInfo();
    QCOMPARE(QString::fromStdString(GenerateServerOptions(console.state.Options)), QString::fromStdString(fetched));
    console.client.ForceDisconnect();
    // Stopped first, so that the server no longer writes to the files read below.
    QCOMPARE(server.Stop(), 0);

    QCOMPARE(QString::fromStdString(ReadFile(server.Home() / "kxserver.ini")), QString::fromStdString(ini_before));
    TKVLServerSettingsStorage settings;
    // Opens the stored settings directly, because a fetch would show only the placeholder and
    // could not tell whether the real password was kept.
    QVERIFY(settings.LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg"));
    QCOMPARE(QString::fromStdString(std::string(settings.SMTPSettings.SMTPPassword.view())), QString("smtp-secret"));
  }

private:
  // Declared before the server, so it is destroyed after it.
  std::unique_ptr<test::TempDir> app_data_;
  std::unique_ptr<test::ServerProcess> server_;
};

KX_QTEST(SessionCachesTest);

}  // namespace kx

#include "session_caches_test.moc"
