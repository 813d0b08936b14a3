// The users report against the real server: made through the main window's command over the
// console's own fetch, it lists for every user exactly the databases and rights the server
// answers that user's client; groups (one disabled), a deny and an expired permission included.

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "console/app/dashboard_page.h"
#include "console/app/main_form.h"
#include "console/app/page_host.h"
#include "console/base/console_utilities.h"
#include "console/server/report_dialog.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"

namespace kx {

namespace {

using namespace std::chrono_literals;
using RightsByDatabase = std::map<std::string, std::string>;

// Returns the stored entry itself, so the caller can go on to set its dates, as Seed does with
// ExpiryDate and ValidFrom.
TKVLAccessRights& Grant(TKVLFileObject& file, const std::string& principal_id, std::uint32_t attr,
                        std::uint32_t deny = 0) {
  TKVLAccessRights& permission = file.AccessUsers.Add();
  permission.UserID = principal_id;
  permission.Attr = attr;
  permission.AttrDeny = deny;
  return permission;
}

// The log-in names shared by Seed, the server query and the final comparison. A name added here
// also needs a user in Seed, because ServerRights throws when its log-in is refused.
const char* const kClients[] = {"ann", "bob", "carl", "dina", "nils"};

// The effective result is Team for ann, nothing for bob, Code for carl, Team and Code for dina,
// and nothing for nils. The counts expected in the test follow from this, so a changed grant means
// changed counts there.
void Seed(TKVLServerSettingsStorage& storage, const std::filesystem::path& storage_dir) {
  // Midnight of the current day, counted in days. One day less has already expired and one day
  // more has not begun, at whatever hour the test runs.
  const TDateTime today = std::trunc(Now());
  // These references are used again after further Add calls, so the seeding relies on the list not
  // moving its elements when it grows.
  TKVLGroupObject& ops = storage.Groups.Add();
  ops.SetName("Ops");
  TKVLGroupObject& dev = storage.Groups.Add();
  dev.SetName("Dev");
  TKVLGroupObject& old = storage.Groups.Add();
  old.SetName("Old");
  old.SetDisabled(true);
  const auto user = [&storage](const char* name) -> TKVLUserObject& {
    return test::AddPasswordUser(storage, name, SecureString(std::string(name) + "-secret"));
  };
  TKVLUserObject& ann = user("ann");
  ann.MemberOfGroups.Add(ops.ID());
  TKVLUserObject& bob = user("bob");
  bob.MemberOfGroups.Add(old.ID());
  TKVLUserObject& carl = user("carl");
  carl.MemberOfGroups.Add(dev.ID());
  TKVLUserObject& dina = user("dina");
  dina.MemberOfGroups.Add(ops.ID());
  dina.MemberOfGroups.Add(dev.ID());
  user("nils");

  TPassFile document;
  document.EncType = TEncryptionType::etAES_CBC;
  document.Loaded();
  TKVLFileObject& team = test::AddStoredDatabase(storage, storage_dir, "Team.kvbe", document);
  // The ampersand has to be escaped in the report page. The XML reader turns it back, so the name
  // compares equal to the plain text in the server's answer.
  TKVLFileObject& code = test::AddStoredDatabase(storage, storage_dir, "R&D code.kvbe", document);
  TKVLFileObject& archive = test::AddStoredDatabase(storage, storage_dir, "Archive.kvbe", document);
  // Team: the group's rights, its own Modify denied for dina; carl's own permission expired.
  Grant(team, ops.ID(), 0x2000 | 0x1 | 0x2 | 0x4 | 0x8);
  Grant(team, dina.ID(), 0x2000 | 0x100, 0x2);
  Grant(team, carl.ID(), 0x2000 | 0x1).ExpiryDate = today - 1;
  // Code: the Dev group, and ann's own permission that starts tomorrow.
  Grant(code, dev.ID(), 0x2000 | 0x1 | 0x20000);
  Grant(code, ann.ID(), 0x2000 | 0x1).ValidFrom = today + 1;
  // Archive: only the disabled group, and Dev denies access, which beats dina's own grant.
  Grant(archive, old.ID(), 0x2000 | 0x1);
  Grant(archive, dev.ID(), 0x1, 0x2000);
  Grant(archive, dina.ID(), 0x2000 | 0x1);
}

QString InitialAdminPassword() { return QString::fromStdString(std::string(Deployment().initial_admin_password)); }

// The server's rights lines for a client user: database name -> rights text.
RightsByDatabase ServerRights(std::uint16_t port, const std::string& name) {
  ProtocolClient client(30s);
  client.Connect("127.0.0.1", port);
  client.ExchangeKeys();
  const TCSDataPacket login = client.Request(MakePacket(kRequestClientLogin, "{}", name, name + "-secret"));
  // A refusal throws instead of returning an empty map, which would look the same as a user
  // without rights, such as bob or nils.
  if (login.dwResult != kStatusOK) throw Exception("log-in refused: " + login.GetText());
  const TCSDataPacket rights = client.Request(MakePacket(kRequestGetDatabaseRights));
  if (rights.dwResult != kStatusOK) throw Exception("rights refused: " + rights.GetText());
  RightsByDatabase result;
  const QStringList lines = QString::fromStdString(rights.GetData()).split("\r\n", Qt::SkipEmptyParts);
  for (const QString& line : lines) {
    // The last equals sign separates name and rights, so a name may contain one itself: "a=b=xy"
    // gives the name "a=b" and the rights "xy". A line without a sign (-1) or without a name (0)
    // is passed over.
    const auto at = line.lastIndexOf('=');
    if (at > 0) result[line.left(at).toStdString()] = line.mid(at + 1).toStdString();
  }
  return result;
}

// The users report's rows: user name -> database name -> rights text (texts unescaped).
std::map<std::string, RightsByDatabase> ReportRights(const QByteArray& page, QString& error) {
  std::map<std::string, RightsByDatabase> result;
  QXmlStreamReader reader(page);
  bool in_body = false;
  QStringList cells;
  std::string user;
  while (!reader.atEnd()) {
    reader.readNext();
    // Header rows come before the table body and are skipped, so they are not counted as rows of a
    // user.
    if (reader.isStartElement() && reader.name() == QLatin1String("tbody")) in_body = true;
    if (!in_body) continue;
    if (reader.isStartElement() && reader.name() == QLatin1String("tr")) cells.clear();
    // Reading the text moves the reader to the end of this td. The end of the tr is therefore
    // still to come, and that is where the collected cells are evaluated.
    if (reader.isStartElement() && reader.name() == QLatin1String("td")) cells << reader.readElementText();
    if (reader.isEndElement() && reader.name() == QLatin1String("tr")) {
      if (cells.size() != 7) {
        error = "row of " + QString::number(cells.size()) + " cells";
        return result;
      }
      // The name stands only in the first row of a user, and an empty first cell continues the
      // user before. With the rows "dina", Team and "", Code, both databases are filed under dina.
      if (!cells[0].isEmpty()) user = cells[0].toStdString();
      // The lookup creates the entry even when the database cell is empty, so a listed user
      // without databases can be told from a user the report left out.
      RightsByDatabase& rights = result[user];
      if (!cells[5].isEmpty()) rights[cells[5].toStdString()] = cells[6].toStdString();
    }
  }
  if (reader.hasError()) error = reader.errorString();
  return result;
}

}  // namespace

class ReportE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::ServerProcess> server_;
  std::map<std::string, RightsByDatabase> server_rights_;

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    RegisterDashboardPage();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    const auto storage_dir = test::DefaultStorageDir(server_->Home());
    // The settings have to be in place before Start, so that the server comes up with these users
    // and grants.
    test::SeedSettingsFile(server_->Home(),
                           [&storage_dir](TKVLServerSettingsStorage& storage) { Seed(storage, storage_dir); });
    QVERIFY2(server_->Start(), server_->Output().c_str());
    // Before any console session: the server refuses a client log-in of a user whose console
    // session is open.
    for (const char* name : kClients) server_rights_[name] = ServerRights(server_->Port(), name);
  }
  void cleanupTestCase() {
    if (server_) QCOMPARE(server_->Stop(), 0);
    RegisterPageFactory(MainForm::secRoot, {});
    g_AppDataFolder.clear();
  }

  void TheUsersReportListsWhatTheServerGrants() {
    // Expected beside the server's answer, so that empty compared with empty by accident shows.
    const std::map<std::string, std::size_t> databases = {
        {"ann", 1}, {"bob", 0}, {"carl", 1}, {"dina", 2}, {"nils", 0}};
    for (const auto& [name, count] : databases) QCOMPARE(server_rights_.at(name).size(), count);

    test::UiRecorder ui;
    ConsoleState state;
    MainForm form(state, home_.filePath("user.ini"));
    form.show();
    QString password = InitialAdminPassword();
    form.OnProcessLogin("127.0.0.1", QString::number(server_->Port()), "admin", password);
    QVERIFY(state.LoggedIn);
    RegisterReportDialog(form.Dialogs);
    form.UpdateActions();
    QVERIFY(form.acUserReport->isEnabled());

    test::ModalDriver driver;
    // Set before the command is triggered, because trigger does not return until the modal dialog
    // has closed. The click on Cancel is what closes it after the report was written.
    driver.OnNextModal([](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmReport*>(modal);
      // A failed check here leaves only this callback, not the test function. The checks after the
      // trigger, on the opened address and the page, then catch a report that was not made.
      QVERIFY(dialog != nullptr);
      QTest::mouseClick(dialog->btnGenerate, Qt::LeftButton);
      QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
    });
    form.acUserReport->trigger();
    QVERIFY(driver.Done());
    QCOMPARE(ui.opened_urls.size(), 1);
    QFile file(QUrl(ui.opened_urls.front()).toLocalFile());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    QString error;
    const auto report = ReportRights(file.readAll(), error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (const char* name : kClients) {
      QVERIFY2(report.count(name) == 1, name);
      const RightsByDatabase& server = server_rights_.at(name);
      const RightsByDatabase& listed = report.at(name);
      QString shown;
      for (const auto& [db, rights] : listed) shown += QString::fromStdString(db + "=" + rights + " ");
      // Comparing whole maps finds a missing database, an extra one and a differing rights text
      // alike. The listed pairs go into the message.
      QVERIFY2(listed == server, qPrintable(QString(name) + ": " + shown));
    }
    form.Session().ForceDisconnect();
  }
};

KX_QTEST(ReportE2ETest);

}  // namespace kx

#include "report_e2e_test.moc"
