// The Log page on a window whose session is pretended: loading (order, status, failures), the
// search term and the advanced filter, the commands and their enabling, and the exports of a
// filtered, re-sorted grid byte for byte, the XML read back also under German captions.

#include "console/server/log_page.h"

#include <pugixml.hpp>
#include <sys/stat.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "console/app/main_form.h"
#include "console/base/language_switch.h"
#include "console/server/log_export.h"
#include "console/server/log_filter.h"
#include "console/session/console_state.h"
#include "console/widgets/filter_edit.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"

namespace kx {

namespace {

// clang-format off
// Four lines as a server writes them, then edited by hand: a formula and a quote in a user name,
// a leading minus, markup in a database name, a control character and a TAB.
const QByteArray kLog =
    "<134>1 2024-05-10T10:00:00.000Z h vadora15 1 101 [kx@2020 user=\"bob\" ip=\"10.0.0.2\" db=\"Team files\" "
    "reason=\"bad\x01" "byte\"]\n"
    "<131>1 2024-05-10T10:05:00.000Z h vadora15 1 102 [kx@2020 user=\"=HYPERLINK(\\\"x\\\")\" ip=\"10.0.0.3\" "
    "reason=\"Wrong password; locked\"]\n"
    "<129>1 2024-05-10T10:06:00.000Z h vadora15 1 601 [kx@2020 user=\"-alice\" ip=\"10.0.0.4\" db=\"A<B>&'C'\"]\n"
    "<134>1 2024-05-10T10:07:00.000Z h vadora15 1 101 [kx@2020 user=\"Zo\xC3\xAB\" ip=\"10.0.0.5\" "
    "objectName=\"\tTab\"]\n";

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(content), content.size());
}

// A window logged in with the given roles, and the page on it; dates in the German form.
struct PageOnWindow {
  QTemporaryDir home;
  ConsoleState state;
  std::unique_ptr<MainForm> form;
  std::unique_ptr<TfrmLog> page;

  explicit PageOnWindow(bool server_admin = true) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    LogFilter() = LogFilterCriteria{};
    form = std::make_unique<MainForm>(state, home.filePath("user.ini"));
    form->OnCheckConnection = [] { return true; };
    state.LoggedIn = true;
    state.SetMyName("anna");
    state.SetRoles(server_admin, false, false, false, true);
    page = std::make_unique<TfrmLog>(*form);
  }
  ~PageOnWindow() {
    LogFilter() = LogFilterCriteria{};
    QLocale::setDefault(QLocale::c());
  }
  QString Log(const QByteArray& content = kLog) {
    const QString path = home.filePath("server.log");
    WriteFile(path, content);
    return path;
  }
  // The user names of the rows shown, in the grid's order.
  QStringList Users() const {
    QStringList users;
    const QAbstractItemModel& model = *page->vtLog->model();
    for (int row = 0; row < model.rowCount(); ++row) users << model.index(row, LogModel::colUser).data().toString();
    return users;
  }
  QString Status() const { return page->lblStatus->toolTip(); }
  void Search(const QString& term) const {
    page->edtSearch->setText(term);
    page->edtSearch->Flush();
  }
};

const char kGoldenCsv[] =
    "\xEF\xBB\xBF"
    "Severity;\"Date and time\";\"User name\";Address;\"Event ID\";\"Event description\";Database;Object;"
    "\"New object\";Reason\r\n"
    "Alert;\"10.05.24 10:06:00\";'-alice;10.0.0.4;601;\"Log on from the Server Manager.\";A<B>&'C';;;\r\n"
    "Error;\"10.05.24 10:05:00\";\"'=HYPERLINK(\"\"x\"\")\";10.0.0.3;102;\"Log out of a client application.\";;;;"
    "\"Wrong password; locked\"\r\n"
    "Informational;\"10.05.24 10:07:00\";Zo\xC3\xAB;10.0.0.5;101;\"Log on with a client application.\";;"
    "\"'\tTab\";;\r\n"
    "Informational;\"10.05.24 10:00:00\";bob;10.0.0.2;101;\"Log on with a client application.\";\"Team files\";;;"
    "\"bad\x01" "byte\"\r\n";

const char kGoldenXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\r\n"
    "<log>\r\n"
    "<logentry>\r\n"
    "<severity>Alert</severity>\r\n"
    "<dateandtime>10.05.24 10:06:00</dateandtime>\r\n"
    "<username>-alice</username>\r\n"
    "<address>10.0.0.4</address>\r\n"
    "<eventid>601</eventid>\r\n"
    "<eventdescription>Log on from the Server Manager.</eventdescription>\r\n"
    "<database>A&lt;B&gt;&amp;&apos;C&apos;</database>\r\n"
    "</logentry>\r\n"
    "<logentry>\r\n"
    "<severity>Error</severity>\r\n"
    "<dateandtime>10.05.24 10:05:00</dateandtime>\r\n"
    "<username>=HYPERLINK(&quot;x&quot;)</username>\r\n"
    "<address>10.0.0.3</address>\r\n"
    "<eventid>102</eventid>\r\n"
    "<eventdescription>Log out of a client application.</eventdescription>\r\n"
    "<reason>Wrong password; locked</reason>\r\n"
    "</logentry>\r\n"
    "<logentry>\r\n"
    "<severity>Informational</severity>\r\n"
    "<dateandtime>10.05.24 10:07:00</dateandtime>\r\n"
    "<username>Zo\xC3\xAB</username>\r\n"
    "<address>10.0.0.5</address>\r\n"
    "<eventid>101</eventid>\r\n"
    "<eventdescription>Log on with a client application.</eventdescription>\r\n"
    "<object>Tab</object>\r\n"
    "</logentry>\r\n"
    "<logentry>\r\n"
    "<severity>Informational</severity>\r\n"
    "<dateandtime>10.05.24 10:00:00</dateandtime>\r\n"
    "<username>bob</username>\r\n"
    "<address>10.0.0.2</address>\r\n"
    "<eventid>101</eventid>\r\n"
    "<eventdescription>Log on with a client application.</eventdescription>\r\n"
    "<database>Team files</database>\r\n"
    "<reason>bad byte</reason>\r\n"
    "</logentry>\r\n"
    "</log>\r\n";
// clang-format on

}  // namespace

class LogPageTest : public QObject {
  Q_OBJECT

private slots:
  // The last line of the file stands first and is selected; the status counts the rows. A name
  // that does not exist empties the grid and changes neither the status nor the current file.
  void LoadingShowsTheLastLineFirst() {
    test::UiRecorder ui;
    PageOnWindow window;
    const QString log = window.Log();
    window.page->LoadSysLog2(log);
    QCOMPARE(window.Users(), (QStringList{"Zo\u00EB", "-alice", "=HYPERLINK(\"x\")", "bob"}));
    QCOMPARE(window.page->vtLog->currentIndex().row(), 0);
    QCOMPARE(window.Status(), QString("All records | 4 total"));
    QCOMPARE(window.state.LogFileName, log);
    const QAbstractItemModel& model = *window.page->vtLog->model();
    QCOMPARE(model.index(1, LogModel::colSeverity).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    QVERIFY(!model.index(0, LogModel::colSeverity).data(Qt::ForegroundRole).isValid());
    QVERIFY(!model.index(0, LogModel::colSeverity).data(Qt::DecorationRole).value<QIcon>().isNull());

    window.page->LoadSysLog2(window.home.filePath("elsewhere.log"));
    QCOMPARE(window.page->Model().rowCount(), 0);
    QCOMPARE(window.Status(), QString("All records | 4 total"));
    QCOMPARE(window.state.LogFileName, log);
    QCOMPARE(ui.warnings, QStringList());
  }

  // A FIFO and a file over the limit (the setting) are refused at once, with the file's name.
  void UnreadableFilesAreReported() {
    test::UiRecorder ui;
    PageOnWindow window;
    const QString fifo = window.home.filePath("fifo.log");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    window.page->LoadSysLog2(fifo);
    QCOMPARE(ui.warnings, QStringList{"Error loading log:\n" + fifo + "\nNot a regular file."});
    QCOMPARE(window.Status(), QString("No log records"));

    {
      QSettings settings(window.home.filePath("user.ini"), QSettings::IniFormat);
      settings.setValue("Settings/MaxLogFileMB", 1);
    }
    const QByteArray line = "<134>1 2024-05-10T10:00:00Z h vadora15 1 101 [kx@2020 user=\"u\"]\n";
    const QString big = window.Log(line.repeated((1 << 20) / line.size() + 1));
    ui.warnings.clear();
    window.page->LoadSysLog2(big);
    QCOMPARE(ui.warnings, QStringList{"Error loading log:\n" + big + "\nThe file is larger than 1 MiB."});
    QCOMPARE(window.page->Model().rowCount(), 0);
  }

  // Each new term reads the file again (a line written meanwhile is found); the advanced filter
  // replaces the term, empties and disables the search box, and shows its check.
  void TheSearchTermAndTheAdvancedFilter() {
    test::UiRecorder ui;
    PageOnWindow window;
    const QString log = window.Log();
    window.page->LoadSysLog2(log);
    window.Log(kLog + "<134>1 2024-05-10T10:08:00Z h vadora15 1 101 [kx@2020 user=\"carol\" ip=\"10.0.0.3\"]\n");
    window.Search("10.0.0.3");
    QCOMPARE(window.Users(), (QStringList{"carol", "=HYPERLINK(\"x\")"}));
    QCOMPARE(window.Status(), QString("Filtered records | 2 of 5 total"));

    window.page->EditFilter = [](QWidget*) {
      LogFilter().Active = true;
      LogFilter().Severity = 2;  // Alert
      return true;
    };
    window.page->acAdvancedFilter->trigger();
    QCOMPARE(window.Users(), QStringList{"-alice"});
    QCOMPARE(window.Status(), QString("Filtered records | 1 of 5 total"));
    QVERIFY(window.page->edtSearch->text().isEmpty());
    QVERIFY(!window.page->edtSearch->isEnabled());
    QVERIFY(window.page->acAdvancedFilter->isChecked());

    // Cancelled: nothing changes, the check stays.
    window.page->EditFilter = [](QWidget*) { return false; };
    window.page->acAdvancedFilter->trigger();
    QVERIFY(window.page->acAdvancedFilter->isChecked());
    QCOMPARE(window.Users(), QStringList{"-alice"});

    window.page->EditFilter = [](QWidget*) {
      LogFilter().Active = false;
      return true;
    };
    window.page->acAdvancedFilter->trigger();
    QVERIFY(!window.page->acAdvancedFilter->isChecked());
    QVERIFY(window.page->edtSearch->isEnabled());
    QCOMPARE(window.Status(), QString("All records | 5 total"));
    QCOMPARE(ui.warnings, QStringList());
  }

  // Export and Clear need a server administrator and a row. Clear empties the grid, the status
  // and the current file on this console; the file stays. System log is the window's command.
  void CommandsAndTheirEnabling() {
    for (const bool server_admin : {false, true}) {
      PageOnWindow window(server_admin);
      window.page->ArrangeButtons();
      QVERIFY(!window.page->acExportLog->isEnabled() && !window.page->acClearLog->isEnabled());
      QVERIFY(window.page->acOpenLog->isEnabled() && window.page->acAdvancedFilter->isEnabled());
      const QString log = window.Log();
      QString asked;
      window.page->OpenLogFile = [log, &asked](QWidget*, const QString& filter) {
        asked = filter;
        return log;
      };
      window.state.LogFileName = "/nowhere/server.log";
      window.page->acOpenLog->trigger();
      QCOMPARE(asked, QString("Log Files (*.log)"));
      QCOMPARE(window.state.LogFileName, log);
      QCOMPARE(window.page->Model().rowCount(), 4);
      QCOMPARE(window.page->acExportLog->isEnabled(), server_admin);
      QCOMPARE(window.page->acClearLog->isEnabled(), server_admin);
    }
    PageOnWindow window;
    const QString log = window.Log();
    window.page->LoadSysLog2(log);
    window.page->acClearLog->trigger();
    QCOMPARE(window.page->Model().rowCount(), 0);
    QVERIFY(window.state.LogFileName.isEmpty());
    QVERIFY(window.Status().isEmpty());
    QCOMPARE(ReadAll(log), kLog);
    QVERIFY(!window.page->acExportLog->isEnabled());

    // The window's command answers with a message here (no server on this machine): recorded.
    test::UiRecorder ui;
    QSignalSpy system_log(window.form->acSystemLog, &QAction::triggered);
    window.page->acSystemLog->trigger();
    QCOMPARE(system_log.count(), 1);
  }

  // Every row, hidden ones included, in the grid's order (here: event id, higher first).
  void ExportsOfAFilteredResortedGrid() {
    test::UiRecorder ui;
    PageOnWindow window;
    window.page->LoadSysLog2(window.Log());
    window.Search("10.0.0.3");
    window.page->vtLog->sortByColumn(LogModel::colEventID, Qt::DescendingOrder);
    QCOMPARE(window.page->ShownCount(), 1);
    const QString csv = window.home.filePath("export.csv");
    const QString xml = window.home.filePath("export.xml");
    QVERIFY(window.page->ExportLog(csv, false));
    QVERIFY(window.page->ExportLog(xml, true));
    QCOMPARE(ReadAll(csv), QByteArray(kGoldenCsv));
    QCOMPARE(ReadAll(xml), QByteArray(kGoldenXml));
    QCOMPARE(ui.warnings, QStringList());
  }

  // A field a spreadsheet could split or run as a formula comes out quoted or neutralised, with
  // ";" or "," as its separator alike.
  void CsvFieldsNeitherSplitNorRun_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "bob" << "bob";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blank") << "Team files" << "\"Team files\"";
    QTest::newRow("semicolon") << "a;b" << "\"a;b\"";
    QTest::newRow("comma before a formula") << "x,=2+5" << "\"x,=2+5\"";
    QTest::newRow("comma before a function") << "y,@SUM(A1:A9)" << "\"y,@SUM(A1:A9)\"";
    QTest::newRow("formula with a comma") << "=SUM(1,2)" << "\"'=SUM(1,2)\"";
    QTest::newRow("equals") << "=1+2" << "'=1+2";
    QTest::newRow("plus") << "+49 30" << "\"'+49 30\"";
    QTest::newRow("minus") << "-alice" << "'-alice";
    QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
    QTest::newRow("tab first") << "\tTab" << "\"'\tTab\"";
    QTest::newRow("carriage return first") << "\rx" << "\"'\rx\"";
    QTest::newRow("quotes") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::newRow("line break") << "two\nlines" << "\"two\nlines\"";
    QTest::newRow("formula sign inside") << "a=b" << "a=b";
  }
  void CsvFieldsNeitherSplitNorRun() {
    QFETCH(QString, cell);
    QFETCH(QString, field);
    QCOMPARE(CsvField(cell), field);
  }

  // The filter chosen in the dialog decides the suffix; a file the suffix names is replaced only
  // when confirmed. A failed write is shown.
  void TheExportCommand() {
    test::UiRecorder ui;
    PageOnWindow window;
    window.page->LoadSysLog2(window.Log());
    const QString chosen = window.home.filePath("out");
    window.page->SaveLogFile = [chosen](QWidget*, const QStringList& filters, int& index) {
      if (filters != QStringList{"CSV File (*.csv)", "XML File (*.xml)"}) return QString();
      index = 1;
      return chosen;
    };
    window.page->acExportLog->trigger();
    QVERIFY(ReadAll(chosen + ".xml").startsWith("<?xml version=\"1.0\""));
    QVERIFY(ui.confirmations.isEmpty());

    WriteFile(chosen + ".xml", "keep");
    ui.confirm_answers = {false};
    window.page->acExportLog->trigger();
    QCOMPARE(ui.confirmations.size(), 1);
    QCOMPARE(ReadAll(chosen + ".xml"), QByteArray("keep"));

    window.page->SaveLogFile = [&window](QWidget*, const QStringList&, int& index) {
      index = 0;
      return window.home.filePath("missing/folder/out.csv");
    };
    window.page->acExportLog->trigger();
    QCOMPARE(ui.warnings.size(), 1);
    QVERIFY(!QFile::exists(window.home.filePath("missing/folder/out.csv")));
  }

  // German captions give the element names, and each is a valid XML name.
  void TheXmlReadsBackUnderGermanCaptions() {
    test::UiRecorder ui;
    PageOnWindow window;
    window.page->LoadSysLog2(window.Log());
    LanguageSwitch::Instance().Apply(2);
    const auto english = qScopeGuard([] { LanguageSwitch::Instance().Apply(1); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    const QString xml = window.home.filePath("export.xml");
    QVERIFY(window.page->ExportLog(xml, true));
    pugi::xml_document document;
    const QByteArray content = ReadAll(xml);
    const pugi::xml_parse_result parsed = document.load_buffer(content.constData(), std::size_t(content.size()));
    QVERIFY2(parsed, parsed.description());
    QStringList names;
    for (const pugi::xml_node& element : document.child("log").child("logentry").children()) {
      names << QString::fromUtf8(element.name());
    }
    QCOMPARE(names, (QStringList{"schweregrad", "datumunduhrzeit", "benutzername", "adresse", "ereignis-id",
                                 "ereignisbeschreibung", "objekt"}));
    // Back to the texts the grid shows: the formula and the markup unharmed.
    QStringList users;
    QStringList databases;
    for (const pugi::xml_node& entry : document.child("log").children("logentry")) {
      users << QString::fromUtf8(entry.child_value("benutzername"));
      databases << QString::fromUtf8(entry.child_value("datenbank"));
    }
    QCOMPARE(users, (QStringList{"Zo\u00EB", "-alice", "=HYPERLINK(\"x\")", "bob"}));
    QCOMPARE(databases, (QStringList{"", "A<B>&'C'", "", "Team files"}));
  }

  void TheTimeFormatLeavesOutTheZone_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("US English") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("British English") << QLocale(QLocale::English, QLocale::UnitedKingdom);
  }
  void TheTimeFormatLeavesOutTheZone() {
    QFETCH(QLocale, locale);
    const QString format = LogTimeFormat(locale);
    QVERIFY2(locale.timeFormat(QLocale::LongFormat).contains('t'), qPrintable(locale.timeFormat(QLocale::LongFormat)));
    QVERIFY2(!format.contains('t'), qPrintable(format));
    QVERIFY2(format.startsWith(locale.dateFormat(QLocale::ShortFormat) + ' '), qPrintable(format));
    QVERIFY2(format.contains("ss"), qPrintable(format));
    QVERIFY(!format.endsWith(' '));
  }
};

KX_QTEST(LogPageTest);

}  // namespace kx

#include "log_page_test.moc"
