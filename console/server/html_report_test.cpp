// The report pages over a small fixed cache: byte for byte against the golden files, well-formed
// XML, every text from the server escaped; and the dialog's list: filter, checks, sorting, and
// the files Generate leaves behind.

#include "console/server/html_report.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QXmlStreamReader>
#include <QtTest>

#include "console/base/console_utilities.h"
#include "console/server/report_dialog.h"
#include "console/session/console_state.h"
#include "console/widgets/check_tree_model.h"
#include "console/widgets/filter_edit.h"
#include "core/base/date_time.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"

namespace kx {

namespace {

const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 26, 53));

TKVLAccessRights& Grant(TKVLFileObject& database, const std::string& principal, std::uint32_t allow,
                        std::uint32_t deny = 0) {
  TKVLAccessRights& permission = database.AccessUsers.Add();
  permission.UserID = principal;
  permission.Attr = allow;
  permission.AttrDeny = deny;
  return permission;
}

TKVLUserObject& AddUser(ConsoleState& state, const std::string& name, const std::string& full_name = {},
                        const std::string& email = {}) {
  TKVLUserObject& user = state.Users.Add();
  user.SetName(name);
  user.FullName = full_name;
  user.EMail = email;
  return user;
}

TKVLFileObject& AddDatabase(ConsoleState& state, const std::string& name, std::int64_t size) {
  TKVLFileObject& database = state.Databases.Add();
  database.SetName(name);
  database.Size = size;
  return database;
}

// Two groups (one disabled), four users, three databases; permissions with a deny, an expired
// one and one for a principal the cache does not know.
void FillCache(ConsoleState& state) {
  const TDateTime today = EncodeDate(kNow.date().year(), kNow.date().month(), kNow.date().day());
  TKVLGroupObject& ops = state.Groups.Add();
  ops.SetName("Ops");
  TKVLGroupObject& old = state.Groups.Add();
  old.SetName("Old");
  old.SetDisabled(true);
  TKVLUserObject& ann = AddUser(state, "ann", "Ann Smith", "ann@example.com");
  ann.MemberOfGroups.Add(ops.ID());
  TKVLUserObject& bob = AddUser(state, "<b>x</b>", "Bob \"B\" & Co", "bob@example.com");
  bob.MemberOfGroups.Add(old.ID());
  bob.SetDisabled(true);
  TKVLUserObject& carl = AddUser(state, "carl", "Carl", "carl@example.com");
  AddUser(state, "nils", "Nils Nobody");
  TKVLFileObject& rd = AddDatabase(state, "R&D \"x\"", 5 * 1024 + 512);
  Grant(rd, ops.ID(), 0x2000 | 0x1 | 0x2 | 0x4, 0x8);
  Grant(rd, carl.ID(), 0x2000 | 0x1).ExpiryDate = today - 1;
  Grant(rd, "00000000-DEAD-0000-0000-000000000000", 0x2000 | 0x1);
  TKVLFileObject& eq = AddDatabase(state, "a=b", 1024);
  Grant(eq, ann.ID(), 0x2000 | 0x1 | 0x1000);
  Grant(eq, carl.ID(), 0x2000 | 0x1 | 0x100);
  Grant(eq, old.ID(), 0x2000 | 0x1);
  AddDatabase(state, "empty", 0);
}

std::vector<const TKVLFileObject*> AllDatabases(const ConsoleState& state) {
  std::vector<const TKVLFileObject*> result;
  for (const TKVLFileObject& database : state.Databases) result.push_back(&database);
  return result;
}

std::vector<const TKVLUserObject*> AllUsers(const ConsoleState& state) {
  std::vector<const TKVLUserObject*> result;
  for (const TKVLUserObject& user : state.Users) result.push_back(&user);
  return result;
}

// The first error of the text read as XML, empty when well-formed.
QString XmlError(const QByteArray& page) {
  QXmlStreamReader reader(page);
  while (!reader.atEnd()) reader.readNext();
  return reader.hasError() ? QStringLiteral("%1 at line %2").arg(reader.errorString()).arg(reader.lineNumber())
                           : QString();
}

QByteArray Golden(const QString& name) {
  QFile file(QString::fromStdString(test::ReportGoldenDir() + "/") + name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing " + name.toUtf8());
}

// The rows of a list in display order, as their first column's text.
QStringList Rows(const QTreeView* view) {
  QStringList rows;
  for (int row = 0; row < view->model()->rowCount(); ++row) rows << view->model()->index(row, 0).data().toString();
  return rows;
}

int CheckedCount(const QTreeView* view) {
  int count = 0;
  for (int row = 0; row < view->model()->rowCount(); ++row) {
    count += view->model()->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked ? 1 : 0;
  }
  return count;
}

void ClickHeaderBox(CheckHeader* header) {
  const QPoint at = header->CheckBoxRect().center();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

class HtmlReportTest : public QObject {
  Q_OBJECT

  QTemporaryDir data_;

private slots:
  void initTestCase() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    g_AppDataFolder = data_.path();
  }

  void ReportsMatchTheGoldenFilesAndAreWellFormed_data() {
    QTest::addColumn<bool>("databases");
    QTest::addColumn<QString>("golden");
    QTest::newRow("databases") << true << "report_db.golden.html";
    QTest::newRow("users") << false << "report_users.golden.html";
  }
  void ReportsMatchTheGoldenFilesAndAreWellFormed() {
    QFETCH(bool, databases);
    QFETCH(QString, golden);
    ConsoleState state;
    FillCache(state);
    const QByteArray page = databases ? GenerateDB(state, AllDatabases(state), kNow)
                                      : GenerateUsers(state, AllUsers(state), kNow);
    if (qEnvironmentVariableIsSet("KX_WRITE_GOLDEN")) {
      QFile out(QString::fromStdString(test::ReportGoldenDir() + "/") + golden);
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(page);
    }
    QVERIFY2(XmlError(page).isEmpty(), qPrintable(XmlError(page)));
    QVERIFY(!page.startsWith("\xEF\xBB\xBF"));
    // CR LF after every line, no lone LF.
    QVERIFY(page.endsWith("\r\n"));
    QCOMPARE(page.count("\n"), page.count("\r\n"));
    QCOMPARE(page, Golden(golden));
  }

  // Server texts appear as text, whatever they hold.
  void TextsFromTheServerAreEscaped() {
    ConsoleState state;
    FillCache(state);
    const QString users = QString::fromUtf8(GenerateUsers(state, AllUsers(state), kNow));
    const QString dbs = QString::fromUtf8(GenerateDB(state, AllDatabases(state), kNow));
    QVERIFY(users.contains("<td>&lt;b&gt;x&lt;/b&gt;</td>"));
    QVERIFY(!users.contains("<b>x</b>"));
    QVERIFY(users.contains("<td>Bob &quot;B&quot; &amp; Co</td>"));
    QVERIFY(users.contains("<td>R&amp;D &quot;x&quot;</td>"));
    QVERIFY(users.contains("<td>a=b</td>"));
    QVERIFY(dbs.contains("<strong>R&amp;D &quot;x&quot; (5.50 KB)</strong>"));
    QCOMPARE(HtmlEscape("<a href=\"x\">&amp;</a>"), QString("&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;"));
  }

  // Only the checked rows are reported, the totals count the whole cache; with none the page
  // still has its heading, the total and the table head.
  void TotalsCountTheCacheRowsTheSelection() {
    ConsoleState state;
    FillCache(state);
    const QString none = QString::fromUtf8(GenerateUsers(state, {}, kNow));
    QVERIFY(none.contains("<h1>Kelvane Enterprise Server - Registered Users</h1>"));
    QVERIFY(none.contains("Total Users: 4</p>"));
    QVERIFY(none.contains("<th>Access Rights</th>\r\n</thead>\r\n<tbody>\r\n</tbody>\r\n</table>"));
    const QString one_db = QString::fromUtf8(GenerateDB(state, {state.Databases.FindByName("empty")}, kNow));
    QVERIFY(one_db.contains("Total Databases: 3</p>"));
    QCOMPARE(one_db.count("colspan=\"18\""), 1);
    QVERIFY(!one_db.contains("R&amp;D"));
  }

  // Rights: a group's deny, an expired permission, a disabled group and an unknown principal.
  void UsersRightsFollowTheServersRule() {
    ConsoleState state;
    FillCache(state);
    const auto rights = [&state](const char* name) {
      QStringList result;
      for (const UserDatabaseRights& r : CollectUserRights(state, *state.Users.FindByName(name), kNow.date())) {
        result << r.database + "|" + r.rights;
      }
      return result;
    };
    // ann: her group's rights on R&D (Delete denied) and her own on a=b.
    QCOMPARE(rights("ann").size(), 2);
    QVERIFY(rights("ann")[0].startsWith("R&D \"x\"|"));
    // carl: the expired permission on R&D counts nowhere; a=b stays.
    QCOMPARE(rights("carl").size(), 1);
    QVERIFY(rights("carl")[0].startsWith("a=b|"));
    // bob's group is disabled, nils has nothing.
    QVERIFY(rights("<b>x</b>").isEmpty());
    QVERIFY(rights("nils").isEmpty());
    const QString users = QString::fromUtf8(GenerateUsers(state, {state.Users.FindByName("nils")}, kNow));
    QVERIFY(users.contains("<tr class=\"last\">\r\n<td>nils</td>\r\n<td></td>\r\n<td>Nils Nobody</td>\r\n<td></td>\r\n"
                           "<td></td>\r\n<td></td>\r\n<td></td>\r\n</tr>"));
    // In the databases report the expired and the unknown principal's permissions are left out.
    const QString dbs = QString::fromUtf8(GenerateDB(state, {state.Databases.FindByName("R&D \"x\"")}, kNow));
    QCOMPARE(dbs.count("<td>Group</td>"), 1);
    QVERIFY(!dbs.contains("<td>User</td>"));
  }

  // The list: all checked, the header box sets every row, a filter refill checks every row again,
  // the users' filter looks at name, full name and department, sizes above 4 GiB sort right.
  void TheListFiltersChecksAndSorts() {
    ConsoleState state;
    FillCache(state);
    AddDatabase(state, "huge", 5LL * 1024 * 1024 * 1024);
    AddDatabase(state, "big", 4LL * 1024 * 1024 * 1024 - 1);
    state.Users.FindByName("carl")->SetDepartment("Finance");
    TfrmReport dialog(state, nullptr);
    dialog.GetSettings(ReportSource::Databases);
    dialog.show();
    QVERIFY(dialog.vtDatabases->isVisible() && !dialog.vtUsers->isVisible());
    QCOMPARE(Rows(dialog.vtDatabases), (QStringList{"a=b", "big", "empty", "huge", "R&D \"x\""}));
    QCOMPARE(CheckedCount(dialog.vtDatabases), 5);
    ClickHeaderBox(dialog.hdrDatabases);
    QCOMPARE(CheckedCount(dialog.vtDatabases), 0);
    // The header's box does not sort.
    QCOMPARE(dialog.vtDatabases->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    QVERIFY(dialog.CheckedDatabases().empty());
    ClickHeaderBox(dialog.hdrDatabases);
    QCOMPARE(CheckedCount(dialog.vtDatabases), 5);
    // One row unchecked, then a filter and its clearing check every row again.
    dialog.vtDatabases->model()->setData(dialog.vtDatabases->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    QCOMPARE(CheckedCount(dialog.vtDatabases), 4);
    QTest::keyClicks(dialog.edtSearch, "B");
    dialog.edtSearch->Flush();
    QCOMPARE(Rows(dialog.vtDatabases), (QStringList{"a=b", "big"}));
    dialog.edtSearch->clear();
    dialog.edtSearch->Flush();
    QCOMPARE(CheckedCount(dialog.vtDatabases), 5);
    // Size: ascending, then reversed by a second click.
    const auto click_size = [&dialog] {
      QHeaderView* header = dialog.vtDatabases->header();
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
    };
    click_size();
    QCOMPARE(Rows(dialog.vtDatabases), (QStringList{"empty", "a=b", "R&D \"x\"", "big", "huge"}));
    click_size();
    QCOMPARE(Rows(dialog.vtDatabases).first(), QString("huge"));
    // The checked rows go into the report in list order.
    std::vector<const TKVLFileObject*> checked = dialog.CheckedDatabases();
    QCOMPARE(QString::fromStdString(checked.front()->Name()), QString("huge"));

    dialog.GetSettings(ReportSource::Users);
    QVERIFY(!dialog.vtDatabases->isVisible() && dialog.vtUsers->isVisible());
    QTest::keyClicks(dialog.edtSearch, "fin");
    dialog.edtSearch->Flush();
    QCOMPARE(Rows(dialog.vtUsers), QStringList{"carl"});
    dialog.edtSearch->clear();
    QTest::keyClicks(dialog.edtSearch, "SMITH");
    dialog.edtSearch->Flush();
    QCOMPARE(Rows(dialog.vtUsers), QStringList{"ann"});
  }

  // Generate twice within a minute: one file, the owner's alone, handed to the desktop, kept
  // after the dialog closed. A report that cannot be written shows the error and opens nothing.
  void GenerateWritesOneFileAndOpensIt() {
    test::UiRecorder ui;
    ConsoleState state;
    FillCache(state);
    QString file;
    {
      TfrmReport dialog(state, nullptr);
      dialog.Clock = [] { return kNow; };
      dialog.GetSettings(ReportSource::Users);
      QTest::mouseClick(dialog.btnGenerate, Qt::LeftButton);
      dialog.Clock = [] { return kNow.addSecs(5); };
      QTest::mouseClick(dialog.btnGenerate, Qt::LeftButton);
      file = dialog.FileName();
      QCOMPARE(QFileInfo(file).fileName(), QString("users_report_20260314_09_26.html"));
      QCOMPARE(QDir(dialog.ReportsDir()).entryList(QDir::Files), QStringList{"users_report_20260314_09_26.html"});
      struct stat info {};
      QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
      QCOMPARE(info.st_mode & 0777, 0600u);
      QCOMPARE(::stat(QFile::encodeName(dialog.ReportsDir()).constData(), &info), 0);
      QCOMPARE(info.st_mode & 0777, 0700u);
      // Save as: into the chosen file, which is opened; the generated name stays.
      const QString chosen = data_.filePath("mine.html");
      dialog.ChooseFile = [&chosen](QWidget*) { return chosen; };
      QTest::mouseClick(dialog.btnSaveAs, Qt::LeftButton);
      QCOMPARE(dialog.FileName(), file);
      QVERIFY(QFile::exists(chosen));
      // A folder in the way of the chosen file.
      QVERIFY(QDir(data_.path()).mkdir("taken.html"));
      dialog.ChooseFile = [this](QWidget*) { return data_.filePath("taken.html"); };
      QTest::mouseClick(dialog.btnSaveAs, Qt::LeftButton);
    }
    QVERIFY(QFile::exists(file));
    QCOMPARE(ui.opened_urls, (QStringList{QUrl::fromLocalFile(file).toString(), QUrl::fromLocalFile(file).toString(),
                                          QUrl::fromLocalFile(data_.filePath("mine.html")).toString()}));
    QCOMPARE(ui.task_dialogs, QStringList{"Error generating report"});
    QVERIFY(!ui.task_requests.front().content.isEmpty());
  }

  // A desktop without a program for the report: the user is told where the file is.
  void WithoutAProgramTheReportsPathIsShown() {
    test::UiRecorder ui;
    ui.opens_urls = false;
    ConsoleState state;
    FillCache(state);
    TfrmReport dialog(state, nullptr);
    dialog.Clock = [] { return kNow; };
    dialog.GetSettings(ReportSource::Databases);
    QTest::mouseClick(dialog.btnGenerate, Qt::LeftButton);
    QVERIFY(QFile::exists(dialog.FileName()));
    QCOMPARE(ui.warnings, QStringList{"No program to open the file was found. The file is:\n" + dialog.FileName()});
  }

  // Opening the dialog removes the reports older than a day, and only reports.
  void OldReportsGoWhenTheDialogOpens() {
    const QDir reports(data_.filePath("Reports"));
    QVERIFY(reports.mkpath("."));
    const auto make = [&reports](const QString& name, int age_hours) {
      QFile file(reports.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("x");
      file.flush();
      QVERIFY(
          file.setFileTime(QDateTime::currentDateTime().addSecs(-3600 * age_hours), QFileDevice::FileModificationTime));
    };
    make("db_report_20200101_10_00.html", 30);
    make("users_report_20200101_10_00.html", 30);
    make("users_report_20991231_10_00.html", 2);
    make("notes.html", 30);
    ConsoleState state;
    TfrmReport dialog(state, nullptr);
    const QStringList left = reports.entryList(QDir::Files);
    QVERIFY(!left.contains("db_report_20200101_10_00.html"));
    QVERIFY(!left.contains("users_report_20200101_10_00.html"));
    QVERIFY(left.contains("notes.html") && left.contains("users_report_20991231_10_00.html"));
  }
};

KX_QTEST(HtmlReportTest);

}  // namespace kx

#include "html_report_test.moc"
