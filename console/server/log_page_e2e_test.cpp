// The Log page against the built kx_server: clients log in under names that a log reader must
// survive (quotes, brackets, blanks, letters beyond ASCII, a spreadsheet formula), then the
// console logged in as the built-in administrator reaches the page through its navigation, asks
// the server for its log file and shows those names exactly as they were sent. (A refused log-in
// is logged without the name it tried, so the names come from users that exist; a backslash
// would make a name a domain log-in.)

#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <chrono>
#include <memory>

#include "console/app/main_form.h"
#include "console/server/log_page.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"

namespace kx {

namespace {

const std::vector<std::string> kNames = {"a \"b\" [c] d", "Zo\xC3\xAB", "=HYPERLINK(\"x\")"};

}  // namespace

class LogPageE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::ServerProcess> server_;

private slots:
  void initTestCase() {
    RegisterLogPage();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    test::SeedSettingsFile(server_->Home(), [](TKVLServerSettingsStorage& storage) {
      for (const std::string& name : kNames) test::AddPasswordUser(storage, name, "name-secret");
    });
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() { server_.reset(); }

  void LoggedNamesComeBackAsSent() {
    for (const std::string& name : kNames) {
      ProtocolClient client(std::chrono::seconds(30));
      client.Connect("127.0.0.1", server_->Port());
      client.ExchangeKeys();
      const TCSDataPacket answer = client.Request(MakePacket(kRequestClientLogin, "{}", name, "name-secret"));
      QVERIFY2(answer.dwResult == kStatusOK, answer.GetText().c_str());
    }

    test::UiRecorder ui;
    ConsoleState state;
    MainForm form(state, home_.filePath("user.ini"));
    form.show();
    QString password = QString::fromStdString(std::string(Deployment().initial_admin_password));
    form.Session().ProcessLogin("127.0.0.1", QString::number(server_->Port()), "admin", password);
    QVERIFY(state.LoggedIn);
    QTreeWidgetItem* node = form.FindSection(MainForm::secLog);
    QVERIFY(node != nullptr);
    form.vtNavigation->setCurrentItem(node);
    auto* page = qobject_cast<TfrmLog*>(form.ActivePage());
    QVERIFY(page != nullptr);
    // The server names its current log file; the page reads it where it lies.
    state.LogFileName.clear();
    form.Session().SendRefresh(3);
    QVERIFY(state.LogFileName.startsWith(QString::fromStdString(server_->Home().string())));
    QVERIFY(page->Model().rowCount() > 0);

    QStringList logged_in;
    for (const TLogRecord& row : page->Model().Records()) {
      if (row.EventID == 101) {
        logged_in << row.User;
        QCOMPARE(row.Address, QString("127.0.0.1"));
        QCOMPARE(int(row.Severity), 6);
      }
    }
    QStringList sent;
    for (const std::string& name : kNames) sent << QString::fromStdString(name);
    QCOMPARE(logged_in, sent);
    // The administrator's own log-in is the last line, so the first row.
    const QAbstractItemModel& grid = *page->vtLog->model();
    QCOMPARE(grid.index(0, LogModel::colUser).data().toString(), QString("admin"));
    QCOMPARE(grid.index(0, LogModel::colEventID).data().toString(), QString("601"));
    QCOMPARE(page->lblStatus->toolTip(), QString("All records | %1 total").arg(page->Model().rowCount()));
    QCOMPARE(ui.warnings, QStringList());
    form.Session().ForceDisconnect();
    // Logged off, the page forgets the file.
    QCOMPARE(page->Model().rowCount(), 0);
    QVERIFY(state.LogFileName.isEmpty());
  }
};

KX_QTEST(LogPageE2ETest);

}  // namespace kx

#include "log_page_e2e_test.moc"
