// A server, or anyone between it and the console on a plain connection, sends what a real server
// never does: administration documents beyond their caps (in bytes or in elements) and numbers
// beyond int. The scripted server sends them compressed, as a few kilobytes on the wire; the
// console refuses each with a message and keeps what it had. At the caps, the largest answer
// stays within a stated memory bound.

#include "console/session/answer_limits.h"

#include <QtTest>
#include <memory>
#include <string>

#include "console/base/console_utilities.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/model/user.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/console/fake_kx_server.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/heap_peak.h"
#include "tests/support/temp_dir.h"

namespace kx {

namespace {

constexpr std::int64_t kMebibyte = 1024 * 1024;

struct LimitsConsole {
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};
};

// An answer document: the list element named list holding count copies of element, padded with
// a comment to size bytes when size is larger.
std::string ListDocument(const std::string& list, std::size_t count, const std::string& element, std::size_t size = 0) {
  std::string document = "<KXServerInfo><" + list + ">";
  const std::string end = "</" + list + "></KXServerInfo>";
  document.reserve(std::max(size, count * element.size() + document.size() + end.size()));
  for (std::size_t i = 0; i < count; ++i) document += element;
  if (size > document.size() + end.size() + 7) {
    document += "<!--" + std::string(size - document.size() - end.size() - 7, 'x') + "-->";
  }
  return document + end;
}

// What the console asked of the scripted server, answered with document.
QString AskFor(test::FakeKxServer& server, LimitsConsole& console, std::uint32_t code, int mode, std::string document) {
  test::FakeAnswer answer;
  answer.data = std::move(document);
  server.Script(code, answer);
  try {
    console.client.SendRefresh(mode);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

void LogInWith(test::FakeKxServer& server, LimitsConsole& console, std::string everything) {
  test::FakeAnswer login;
  login.text = "{A}";
  server.Script(kRequestServerManagerLogin, login);
  test::FakeAnswer all;
  all.data = std::move(everything);
  server.Script(kRequestGetServerConfig, all);
  QString password = "secret";
  console.client.ProcessLogin("127.0.0.1", QString::number(server.Port()), "ann", password);
}

// The server's own answer to a log-in: ann, a server administrator, and two more users.
const char kEverythingAtLogIn[] =
    R"(<KXServerInfo><ServerInfo><Server Version="16.0"/><Warnings><w>Backup=None yet</w></Warnings>)"
    R"(</ServerInfo><Clients><Client ID="{A}" Name="ann" ServerRoles="1"/><Client ID="{B}" Name="bob"/>)"
    R"(<Client ID="{C}" Name="cleo"/></Clients></KXServerInfo>)";

}  // namespace

class AnswerLimitsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempDir> app_data_;

private slots:
  void initTestCase() {
    app_data_ = std::make_unique<test::TempDir>();
    g_AppDataFolder = QString::fromStdString(app_data_->Path().string());
  }
  void cleanupTestCase() { g_AppDataFolder.clear(); }

  void ElementsAreCountedWithoutParsing_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<int>("elements");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("text only") << "a < b > c" << 0;
    QTest::newRow("one empty element") << "<a/>" << 1;
    QTest::newRow("nested, end tags not counted") << "<a><b x=\"1\"></b><c/></a>" << 3;
    QTest::newRow("declaration") << "<?xml version=\"1.0\"?><a/>" << 1;
    QTest::newRow("comment counted whole") << "<!-- <x/> --><a/>" << 2;
    QTest::newRow("names of every kind") << "<_a/><:b/><\xC3\x84/><Z9/>" << 4;
    QTest::newRow("a lone sign at the end") << "<a/><" << 1;
  }
  void ElementsAreCountedWithoutParsing() {
    QFETCH(QString, xml);
    QFETCH(int, elements);
    const std::string text = xml.toStdString();
    QCOMPARE(CountElements(text, 100), std::size_t(elements));
  }

  void CountingStopsPastItsBound() {
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "<u/>";
    QCOMPARE(CountElements(many, 10), std::size_t{11});
  }

  // Each list beyond one of its caps is refused with the list's error text and the reason; the
  // cache keeps what it had and the session goes on.
  void AListBeyondItsCapsIsRefused_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");
    const QString larger = "The server's answer is larger than the console accepts";
    const QString more = "The server's answer holds more elements than the console accepts";
    const AnswerLimits users = *AnswerLimitsFor(kRequestGetClients);
    const AnswerLimits databases = *AnswerLimitsFor(kRequestGetDatabases);
    const AnswerLimits groups = *AnswerLimitsFor(kRequestGetGroups);
    const AnswerLimits alerts = *AnswerLimitsFor(kRequestGetAlerts);
    const AnswerLimits info = *AnswerLimitsFor(kRequestGetServerInfo);
    // The wrapper's two elements count too.
    QTest::newRow("users: one element too many")
        << 1 << int(kRequestGetClients)
        << QByteArray::fromStdString(ListDocument("Clients", users.elements - 1, "<c/>")) << more;
    QTest::newRow("users: one byte too many")
        << 1 << int(kRequestGetClients)
        << QByteArray::fromStdString(ListDocument("Clients", 1, "<c ID=\"{Z}\" Name=\"zoe\"/>", users.bytes + 1))
        << larger;
    QTest::newRow("databases: too many elements")
        << 0 << int(kRequestGetDatabases)
        << QByteArray::fromStdString(ListDocument("PasswordFiles", databases.elements, "<f/>")) << more;
    QTest::newRow("groups: too many elements")
        << 2 << int(kRequestGetGroups) << QByteArray::fromStdString(ListDocument("Groups", groups.elements, "<g/>"))
        << more;
    QTest::newRow("notifications: too large")
        << 4 << int(kRequestGetAlerts) << QByteArray::fromStdString(ListDocument("Alerts", 1, "<a/>", alerts.bytes + 1))
        << larger;
    std::string warnings = "<KXServerInfo><ServerInfo><Warnings>";
    for (std::size_t i = 0; i + 2 < info.elements; ++i) warnings += "<w>Disk=full</w>";
    QTest::newRow("server information: too many warnings")
        << -1 << int(kRequestGetServerInfo)
        << QByteArray::fromStdString(warnings + "</Warnings></ServerInfo></KXServerInfo>") << more;
  }
  void AListBeyondItsCapsIsRefused() {
    QFETCH(int, mode);
    QFETCH(int, code);
    QFETCH(QByteArray, document);
    QFETCH(QString, message);
    test::FakeKxServer server;
    test::UiRecorder ui;
    LimitsConsole console;
    LogInWith(server, console, kEverythingAtLogIn);
    QVERIFY(console.state.LoggedIn);
    QCOMPARE(console.state.Users.Count(), std::size_t{3});
    if (mode == 2) {
      // Groups come after the users: those are the server's own.
      test::FakeAnswer users;
      users.data = kEverythingAtLogIn;
      server.Script(kRequestGetClients, users);
    }
    const QString raised = AskFor(server, console, std::uint32_t(code), mode, document.toStdString());
    QVERIFY2(raised.contains(message), qPrintable(raised.left(300)));
    QCOMPARE(console.state.Users.Count(), std::size_t{3});
    QCOMPARE(console.state.FWarningsList, QStringList{"Backup=None yet"});
    QVERIFY(console.state.LoggedIn);
    QVERIFY(console.client.Connected());
    QCOMPARE(ui.warnings, QStringList());
    console.client.ForceDisconnect();
  }

  // Everything at log-in beyond its caps: the log-in says why and leaves no session.
  void ALogInWhoseAnswerBreaksTheCapsSaysWhy() {
    test::FakeKxServer server;
    test::UiRecorder ui;
    LimitsConsole console;
    LogInWith(server, console, ListDocument("Clients", AnswerLimitsFor(kRequestGetServerConfig)->elements, "<c/>"));
    QVERIFY(!console.state.LoggedIn);
    QVERIFY(!console.client.Connected());
    QCOMPARE(ui.warnings.size(), 1);
    QVERIFY2(ui.warnings.front().startsWith("The server's answer holds more elements than the console accepts"),
             qPrintable(ui.warnings.front()));
    QCOMPARE(console.state.Users.Count(), std::size_t{0});
  }

  // The users list at both caps at once, in the shape that costs the most memory: as many users
  // as the elements allow, each loaded into the cache, and the rest of the bytes short attributes
  // (on an element of their own, which the loader passes by), the costliest part of the parse.
  // Measured (heap bytes in use: the decoded answer, the parse and the cache together): about
  // 1.1 GiB, against 11.5 GB for a 32 MiB list before the caps. The bound leaves room for
  // allocator and library changes.
  void TheLargestAnswerTheCapsAllowStaysBounded() {
    const AnswerLimits caps = *AnswerLimitsFor(kRequestGetClients);
    const std::size_t users = caps.elements - 3;
    std::string document = "<KXServerInfo><x";
    const std::string list = "/><Clients>";
    const std::string end = "</Clients></KXServerInfo>";
    const std::size_t padding = caps.bytes - document.size() - list.size() - users * 4 - end.size();
    document.reserve(caps.bytes);
    for (std::size_t i = 0; i + 5 <= padding; i += 5) document += " a=\"\"";
    document += list;
    for (std::size_t i = 0; i < users; ++i) document += "<c/>";
    document += end;
    QVERIFY(document.size() <= caps.bytes && document.size() + 5 > caps.bytes);
    QCOMPARE(CountElements(document, caps.elements), caps.elements);

    test::FakeKxServer server;
    test::UiRecorder ui;
    LimitsConsole console;
    LogInWith(server, console, kEverythingAtLogIn);
    QVERIFY(console.state.LoggedIn);
    std::int64_t peak = 0;
    {
      test::FakeAnswer answer;
      answer.data = std::move(document);
      server.Script(kRequestGetClients, std::move(answer));
      const test::HeapPeak measured;
      console.client.SendRefresh(1);
      peak = measured.PeakAboveStart();
    }
    qInfo("the users list at its caps (%zu users, %zu bytes): peak %lld MiB", users, caps.bytes,
          static_cast<long long>(peak / kMebibyte));
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(console.state.Users.Count(), users);
    QVERIFY2(peak < 1536 * kMebibyte, qPrintable(QString("peak %1 MiB").arg(peak / kMebibyte)));
    console.client.ForceDisconnect();
  }

  // A number of the mirror settings beyond int is refused, not cut down to another port or
  // role; the settings stay as they were.
  void MirrorNumbersBeyondIntAreRefused_data() {
    QTest::addColumn<QString>("json");
    QTest::newRow("port past int") << R"({"mirror_port":4294992312})";
    QTest::newRow("role below int") << R"({"mirror_role":-2147483649})";
    QTest::newRow("largest unsigned") << R"({"principal_port":18446744073709551615})";
    QTest::newRow("as text") << R"({"mirror_port":"99999999999"})";
  }
  void MirrorNumbersBeyondIntAreRefused() {
    QFETCH(QString, json);
    LimitsConsole console;
    console.state.MirrorRole = 1;
    console.state.MirrorPort = 25017;
    console.state.PrincipalPort = 25016;
    console.state.MirrorStatus = "Connected";
    TCSDataPacket answer;
    answer.dwRequestType = kRequestGetMirrorSettings;
    answer.SetText("Changed");
    answer.SetData(json.toStdString());
    QString raised;
    try {
      console.client.ProcessDataPacket(answer);
    } catch (const std::exception& e) {
      raised = QString::fromUtf8(e.what());
    }
    QVERIFY2(raised.startsWith("The server sent a number out of range for "), qPrintable(raised));
    QCOMPARE(console.state.MirrorRole, 1);
    QCOMPARE(console.state.MirrorPort, 25017);
    QCOMPARE(console.state.PrincipalPort, 25016);
    QCOMPARE(console.state.MirrorStatus, QString("Connected"));
  }
};

KX_QTEST(AnswerLimitsTest);

}  // namespace kx

#include "answer_limits_test.moc"
