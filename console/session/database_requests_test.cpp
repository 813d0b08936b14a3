#include "console/session/database_requests.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <vector>

#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/base/wait_window.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/deployment.h"
#include "core/base/xml_node.h"
#include "core/client/protocol_client.h"
#include "core/model/azure_tenant.h"
#include "core/model/file_object.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace kx {

namespace {

const QString kNameTaken = "Another database with the same name already exists.";

// A console: its state, a recording main window and the session client, with the request log.
struct Console {
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};
  std::vector<std::uint32_t> sent;
  Console() {
    client.OnRequestSent = [this](std::uint32_t code) { sent.push_back(code); };
  }
  TKVLFileObject& AddDatabase(const std::string& id, const std::string& name, std::int32_t key_type) {
    TKVLFileObject& database = state.Databases.Add();
    database.SetID(id);
    database.SetName(name);
    database.KeyType = key_type;
    return database;
  }
};

// What a password prompt showed, and what the wait window said meanwhile.
struct Prompt {
  QString title;
  QString waiting;  // empty: no wait window
};

// Answers the next password prompt: types password and confirms, or cancels when it is empty.
void AnswerPrompt(test::ModalDriver& driver, Prompt& seen, const QString& password) {
  driver.OnNextModal([&seen, password](QWidget* dialog) {
    seen.title = dialog->windowTitle();
    if (const TfrmProgress* wait = ProgressWindow()) seen.waiting = wait->Label2->text();
    auto* edit = dialog->findChild<PasswordEditXP*>("edtPassword");
    if (password.isEmpty() || edit == nullptr) {
      dialog->findChild<QPushButton*>("btCancel")->click();
      return;
    }
    QTest::keyClicks(edit, password);
    dialog->findChild<QPushButton*>("btOK")->click();
  });
}

TCSDataPacket Answer(std::uint32_t code, const std::string& text, const std::string& data, const std::string& data2) {
  TCSDataPacket packet;
  packet.dwRequestType = code;
  packet.dwResult = kStatusOK;
  packet.SetText(text);
  if (!data.empty()) packet.SetData(data);
  if (!data2.empty()) packet.SetData2(data2);
  return packet;
}

QString Process(Console& console, TCSDataPacket answer) {
  try {
    console.client.ProcessDataPacket(answer);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

constexpr const char* kOutline =
    R"(<?xml version="1.0" encoding="utf-8"?><passwordfile xmlns="urn:x"><data><passwords>)"
    R"(<group name="Servers" fingerprint=""><item><description>db01</description></item></group>)"
    R"(<item><description>Mail</description></item></passwords></data></passwordfile>)";

}  // namespace

// What the requests do before anything goes to a server, and how the answers with a database's
// entries are filed.
class DatabaseRequestsTest : public QObject {
  Q_OBJECT

private slots:
  void ARenameSendsTheTypedNameWithTheOldExtension_data() {
    QTest::addColumn<QString>("old_name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("typed extension replaced, blanks trimmed") << "Team.kvbe"
                                                              << "  Finance.txt "
                                                              << "Finance.kvbe";
    QTest::newRow("no extension typed") << "Team.kvbe"
                                        << "Finance"
                                        << "Finance.kvbe";
    QTest::newRow("dots inside the name") << "Team.kvbe"
                                          << "Q1.Finance.old"
                                          << "Q1.Finance.kvbe";
    // The server stores every database under its own extension.
    QTest::newRow("old name of another extension") << "Team.dbp"
                                                   << "Finance.txt"
                                                   << "Finance.kvbe";
    QTest::newRow("old name without extension") << "Team"
                                                << "Finance.txt"
                                                << "Finance.kvbe";
    QTest::newRow("only blanks") << "Team.kvbe"
                                 << "   "
                                 << "";
    // The server's rule refuses it; the name goes as built and the server says why.
    QTest::newRow("not a file name") << "Team.kvbe"
                                     << "a|b"
                                     << "a|b.kvbe";
  }
  void ARenameSendsTheTypedNameWithTheOldExtension() {
    QFETCH(QString, old_name);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QCOMPARE(RenamedDatabaseName(old_name, typed), sent);
  }

  void ARenameToAnotherDatabasesNameInOtherCaseSendsNothing() {
    test::UiRecorder ui;
    Console console;
    TKVLFileObject& team = console.AddDatabase("{T}", "Team.kvbe", kDatabaseKeyServer);
    console.AddDatabase("{B}", "Budget.kvbe", kDatabaseKeyServer);
    RenameDatabase(console.client, team, " BUDGET.txt");
    QCOMPARE(ui.warnings, QStringList{kNameTaken});
    // Its own name in other letters, or nothing typed: nothing at all.
    RenameDatabase(console.client, team, "team");
    RenameDatabase(console.client, team, "  ");
    QCOMPARE(ui.warnings.size(), 1);
    QVERIFY(console.sent.empty());
    QCOMPARE(team.Name(), std::string("Team.kvbe"));
  }

  void AnEntriesAnswerFillsTheCachedDatabase() {
    Console console;
    TKVLFileObject& team = console.AddDatabase("{T-1}", "Team.kvbe", kDatabaseKeyServer);
    const std::string record = R"(<KXServerInfo ID="{T-1}" Name="Team.kvbe" EntriesCount="2" KeyType="1"/>)";
    QCOMPARE(Process(console, Answer(kRequestGetDatabaseXML2, "{t-1}", kOutline, record)), QString());
    QVERIFY(team.FileData != nullptr);
    QCOMPARE(team.FileData->Passwords.Count(), std::size_t{2});
    QCOMPARE(team.EntriesCount, 2);
    QCOMPARE(team.KeyType, kDatabaseKeyOwn);
    QVERIFY(console.host.CallsStarting("populate").isEmpty());

    // For the permissions page, which shows them even when they did not load; an outline that does
    // not read leaves no tree.
    const QString raised = Process(console, Answer(kRequestGetDatabaseXML, "{T-1}", "<nothing/>", "<KXServerInfo"));
    QVERIFY(!raised.isEmpty());
    QVERIFY(team.FileData == nullptr);
    QCOMPARE(console.host.CallsStarting("populate"), QStringList{"populate 6"});

    // A database that is not cached: nothing.
    console.host.calls.clear();
    QCOMPARE(Process(console, Answer(kRequestGetDatabaseXML, "{OTHER}", kOutline, record)), QString());
    QVERIFY(console.host.CallsStarting("populate").isEmpty());
  }

  void MetadataOfADatabaseNotCachedIsAnError() {
    test::UiRecorder ui;
    Console console;
    QVERIFY(!GetDatabaseMetadata(console.client, nullptr));
    QCOMPARE(ui.warnings, QStringList{"File object not found."});
    QVERIFY(console.sent.empty());
  }

  void ACancelledPasswordPromptSendsNothingAndClosesTheWaitWindow() {
    test::UiRecorder ui;
    Console console;
    TKVLFileObject& own = console.AddDatabase("{O}", "Own.kvbe", kDatabaseKeyOwn);
    test::ModalDriver driver;
    Prompt seen;
    AnswerPrompt(driver, seen, QString());
    QVERIFY(!GetDatabaseMetadata(console.client, &own));
    QVERIFY(driver.Done());
    QCOMPARE(seen.title, QString("Password required"));
    QCOMPARE(seen.waiting, QString("Receiving the database metadata..."));
    QVERIFY(ProgressWindow() == nullptr);
    QVERIFY(console.sent.empty());
    QVERIFY(ui.warnings.isEmpty());
    QCOMPARE(console.state.OpenDatabaseKey("{O}"), QString());
  }
};

KX_QTEST(DatabaseRequestsTest);

}  // namespace kx

#include "database_requests_test.moc"
