#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <memory>

#include "console/app/update_checker.h"
#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/base/registry_ini.h"
#include "console/session/console_state.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/graph_peer.h"

namespace kx {

namespace {

constexpr int kToday = 46372;  // 2026-12-17

// The console's own version with its build, and later ones of the same major version.
struct Versions {
  QString current, newer, newest;
};
Versions VersionsAround() {
  const QStringList parts = GetExeVersionStr().split('.');
  const int major = parts.value(0).toInt(), minor = parts.value(1).toInt();
  return {GetExeVersionStr(), QString("%1.%2.0").arg(major).arg(minor + 1),
          QString("%1.%2.0").arg(major).arg(minor + 2)};
}

// The arguments go into the XML unescaped, so they must not hold quotes, "<" or "&".
QString Release(const QString& edition, const QString& number) {
  return QString("<release edition=\"%1\" number=\"%2\" date=\"2026-12-01\"/>").arg(edition, number);
}

// Compared with the status as a whole, so it must match the checker's wording to the letter.
QString Available(const QString& number) {
  return QString("Version %1 of the Enterprise Server is available.").arg(number);
}

}  // namespace

// The update check against a local HTTPS feed, and the survey prompt.
class UpdateCheckerTest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  test::GraphPeer feed_;

  QString Settings() const { return home_.filePath("user.ini"); }

  // The checker keeps a reference to state, so a test must declare the state first and let it
  // outlive the checker. The clock, address and CA file are set after construction and so replace
  // whatever the constructor put there.
  std::unique_ptr<UpdateChecker> Checker(ConsoleState& state) {
    auto checker = std::make_unique<UpdateChecker>(state, Settings());
    checker->Today = [] { return kToday; };
    checker->Settings.update_info_url = QString::fromStdString(feed_.Root()) + "/releases.xml";
    // The peer's certificate comes from its own CA; with an empty ca_file the system's trust
    // anchors would apply.
    checker->Settings.ca_file = QString::fromStdString(feed_.CaFile().string());
    return checker;
  }
  void Serve(int status, const std::string& body) {
    feed_.SetRoutes({{"GET", "/releases.xml", status, body}});
    // Emptying the log makes a later request count cover only what the current test sent.
    feed_.ClearRequests();
  }
  // The default of -1 is no day the tests use, so a value that was never written cannot pass for a
  // stored one.
  int StoredLastCheck() const { return RegistryIni(Settings()).readInt("Settings", "g_LastCheck", -1); }

private slots:
  void initTestCase() { feed_.Start(); }
  void cleanupTestCase() {
    feed_.Stop();
    // The variable belongs to the process, so the day left by the last test must not reach
    // whatever runs next.
    g_LastCheck = 0;
  }
  void init() {
    QFile::remove(Settings());
    g_LastCheck = 0;
  }

  void VersionsCompareWithinTheMajorVersion_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("newer");
    QTest::newRow("minor greater") << "16.0.5" << "16.1.0" << true;
    QTest::newRow("same") << "16.0.5" << "16.0.5" << false;
    QTest::newRow("build greater") << "16.0.5" << "16.0.6" << true;
    QTest::newRow("major greater") << "16.0.5" << "17.0.0" << false;
    QTest::newRow("one dot") << "16.0.5" << "16.0" << false;
    // Only the first three parts count: build 6 beats build 5, and the 9 is not looked at.
    QTest::newRow("fourth part ignored") << "16.0.5.9" << "16.0.6" << true;
    QTest::newRow("older build, later fourth part") << "16.0.6" << "16.0.5.9" << false;
    QTest::newRow("letters count 0") << "16.0.5" << "x.y.z" << false;
    // "x.y.z" reads as 0.0.0, so 0.0.1 has the same major and minor and a greater build.
    QTest::newRow("letters count 0 on both sides") << "x.y.z" << "0.0.1" << true;
  }
  void VersionsCompareWithinTheMajorVersion() {
    QFETCH(QString, current);
    QFETCH(QString, candidate);
    QFETCH(bool, newer);
    QCOMPARE(UpdateChecker::IsNewerVersion(current, candidate), newer);
  }

  void TheFirstNewerStandardReleaseOfTheListIsReported_data() {
    const Versions v = VersionsAround();
    QTest::addColumn<QString>("releases");
    QTest::addColumn<QString>("status");
    QTest::newRow("older then newer") << Release("STANDARD", v.current) + Release("STANDARD", v.newer)
                                      << Available(v.newer);
    QTest::newRow("first newer wins") << Release("STANDARD", v.newer) + Release("STANDARD", v.newest)
                                      << Available(v.newer);
    QTest::newRow("letter case of the edition ignored") << Release("standard", v.newer) << Available(v.newer);
    QTest::newRow("other editions passed over") << Release("PROFESSIONAL", v.newest) + Release("STANDARD", v.current)
                                                << "Software is up to date";
    // The first entry would win by its numbers, but the letters in "beta" rule it out and the
    // search goes on to the second.
    QTest::newRow("a number with letters passed over")
        << Release("STANDARD", v.newest + "beta") + Release("STANDARD", v.newer)
        << Available(v.newer);
    QTest::newRow("nothing newer") << Release("STANDARD", v.current) << "Software is up to date";
    QTest::newRow("no releases") << QString() << "Software is up to date";
  }
  void TheFirstNewerStandardReleaseOfTheListIsReported() {
    QFETCH(QString, releases);
    QFETCH(QString, status);
    Serve(200, ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<releases>" + releases + "</releases>").toStdString());
    test::UiRecorder ui;
    ConsoleState state;
    const auto checker = Checker(state);
    checker->DownloadUpdateInfo(false);
    // The check is not silent, so a failed download would show up here as a dialog before the
    // status is compared.
    QCOMPARE(ui.task_dialogs, QStringList());
    QCOMPARE(checker->FUpdatesStatus(), status);
    QCOMPARE(checker->FExeVersion, GetExeVersionStr());
    QCOMPARE(feed_.Requests().size(), std::size_t{1});
    QCOMPARE(g_LastCheck, kToday);
    QCOMPARE(StoredLastCheck(), kToday);
  }

  // A failed check keeps the status; only a manual one says why. The day counts in any case.
  void AFailedCheckIsReportedOnlyWhenAskedFor_data() {
    QTest::addColumn<QString>("address");  // below the feed's root, or a whole address
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("error");
    QTest::newRow("not found") << "/releases.xml" << 404 << 10 << "HTTP Error: Not Found (404)";
    // One byte more than kMaxUpdateInfo: 1048576 + 1 = 1048577.
    QTest::newRow("larger than 1 MiB") << "/releases.xml" << 200 << (1 << 20) + 1 << "larger than 1048576 bytes";
    // The scheme alone causes the refusal, so the status and size of this row play no part.
    QTest::newRow("plain http") << "http://127.0.0.1:1/releases.xml" << 200 << 10 << "Not an https address";
  }
  void AFailedCheckIsReportedOnlyWhenAskedFor() {
    QFETCH(QString, address);
    QFETCH(int, status);
    QFETCH(int, size);
    QFETCH(QString, error);
    // The filler is not XML, which does not matter: the expected errors all come from the download
    // step, before a list would be read.
    Serve(status, std::string(static_cast<std::size_t>(size), 'x'));
    for (const bool silent : {false, true}) {
      // Without this the second round could find the day stored by the first and pass without
      // writing anything.
      QFile::remove(Settings());
      test::UiRecorder ui;
      ConsoleState state;
      state.UpdateStatusText = "before";
      const auto checker = Checker(state);
      if (address.startsWith("http:")) checker->Settings.update_info_url = address;
      checker->DownloadUpdateInfo(silent);
      // The text set beforehand must survive; an empty or "up to date" status would hide that the
      // check failed.
      QCOMPARE(checker->FUpdatesStatus(), QString("before"));
      QCOMPARE(StoredLastCheck(), kToday);
      if (silent) {
        QCOMPARE(ui.task_dialogs, QStringList());
        continue;
      }
      QCOMPARE(ui.task_dialogs, QStringList{"Could not get update information."});
      const TaskDialogRequest& shown = ui.task_requests.front();
      QVERIFY(shown.icon == TaskDialogIcon::Warning);
      QCOMPARE(shown.buttons.size(), std::size_t{1});
      QCOMPARE(shown.buttons.front().caption, QString("Close"));
      QVERIFY2(shown.content.contains(error) && !shown.content.isEmpty(), qPrintable(shown.content));
    }
    // Refusing the address comes before any connection, so the peer has seen nothing in either
    // round.
    if (address.startsWith("http:")) QCOMPARE(feed_.Requests().size(), std::size_t{0});
  }

  // The older reader takes what it can of a cut-off list; only bytes that are no UTF-8 fail it.
  void AListThatDoesNotReadKeepsTheStatus() {
    ConsoleState state;
    state.UpdateStatusText = "before";
    const auto checker = Checker(state);
    // The bytes 0xFF and 0xFE cannot occur in UTF-8, whatever surrounds them.
    QVERIFY_THROWS_EXCEPTION(std::exception, checker->ParseUpdateInfo("<releases>\xff\xfe</releases>"));
    QCOMPARE(checker->FUpdatesStatus(), QString("before"));
    // The text breaks off inside the number attribute, so no complete release is found. That
    // counts as a list with nothing newer and replaces "before", unlike the call above.
    checker->ParseUpdateInfo("<releases><release edition=\"STANDARD\" number=\"1.");
    QCOMPARE(checker->FUpdatesStatus(), QString("Software is up to date"));
  }

  // At most one automatic check in two days: the clock decides, the feed sees the request.
  void TheAutomaticCheckRunsWhenTheLastIsTwoDaysOld_data() {
    QTest::addColumn<int>("days_ago");
    QTest::addColumn<bool>("checks");
    QTest::newRow("today") << 0 << false;
    QTest::newRow("yesterday") << 1 << false;
    QTest::newRow("the day before") << 2 << true;
    // 46372 days ago gives a last check of 46372 - 46372 = 0, the same value init() sets.
    QTest::newRow("never") << kToday << true;
  }
  void TheAutomaticCheckRunsWhenTheLastIsTwoDaysOld() {
    QFETCH(int, days_ago);
    QFETCH(bool, checks);
    const Versions v = VersionsAround();
    Serve(200, ("<releases>" + Release("STANDARD", v.newer) + "</releases>").toStdString());
    test::UiRecorder ui;
    ConsoleState state;
    const auto checker = Checker(state);
    int shown = 0;
    checker->OnStatusChanged = [&shown] { ++shown; };
    g_LastCheck = kToday - days_ago;
    checker->TimerUpdateTimer();
    // Counted straight after the call, so TimerUpdateTimer must not return before the download has
    // ended, even though it runs on another thread.
    QCOMPARE(feed_.Requests().size(), std::size_t{checks ? 1u : 0u});
    QCOMPARE(checker->FUpdatesStatus(), checks ? Available(v.newer) : QString());
    QCOMPARE(shown, checks ? 1 : 0);
    // A skipped check must leave the day alone. If it recorded today, someone who logs in daily
    // would never reach the two days.
    QCOMPARE(g_LastCheck, checks ? kToday : kToday - days_ago);
  }

  void TheAddressesComeFromTheMachineUnlessTheUserSetsThem() {
    const QString machine_file = home_.filePath("machine.ini");
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before Load reads it. The machine's values stand outside any section, the user's below under
    // "[Settings]".
    std::ofstream(machine_file.toStdString(), std::ios::trunc)
        << "UpdateInfoURL=https://machine.example/releases.xml\nInstallerURL=https://machine.example/setup\n";
    std::ofstream(Settings().toStdString(), std::ios::trunc)
        << "[Settings]\nUpdateInfoURL=https://user.example/releases.xml\nUpdateCAFile=/etc/feed-ca.pem\n";
    const UpdateSettings settings = UpdateSettings::Load(RegistryIni(Settings()), RegistryIni(machine_file));
    QCOMPARE(settings.update_info_url, QString("https://user.example/releases.xml"));
    QCOMPARE(settings.installer_url, QString("https://machine.example/setup"));
    // Neither file names a survey address, so a built-in one must be filled in.
    QVERIFY(settings.survey_url.startsWith("https://"));
    QCOMPARE(settings.ca_file, QString("/etc/feed-ca.pem"));

    // The download link opens the installer's address, an https one only.
    test::UiRecorder ui;
    ConsoleState state;
    const auto checker = Checker(state);
    checker->Settings.installer_url = "https://machine.example/setup";
    checker->TaskDialogHyperlinkClicked();
    // The second click must open nothing, which is why the list below still holds a single
    // address.
    checker->Settings.installer_url = "file:///tmp/setup";
    checker->TaskDialogHyperlinkClicked();
    QCOMPARE(ui.opened_urls, QStringList{"https://machine.example/setup"});
  }

  // The counter column is the value stored before the start. Loading adds one and tests the sum:
  // 48 becomes 49 and is not due, 49 becomes 50 and is due, 50 becomes 51 and is not.
  void TheSurveyIsDueAtSomeRunCounts_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("counter");
    QTest::addColumn<int>("status_after");
    QTest::newRow("49th start") << 0 << 48 << 0;
    QTest::newRow("50th start") << 0 << 49 << 1;
    QTest::newRow("51st start") << 0 << 50 << 0;
    QTest::newRow("1000th start") << 0 << 999 << 1;
    QTest::newRow("2000th start") << 0 << 1999 << 1;
    QTest::newRow("1000th start, never again") << UpdateChecker::kSurveyNeverAgain << 999
                                               << UpdateChecker::kSurveyNeverAgain;
    // The 11th start is no due count, but a survey already due stays due until it is answered.
    QTest::newRow("still due") << 1 << 10 << 1;
  }
  // Only the counter is written at the start; the status once the prompt ran.
  void TheSurveyIsDueAtSomeRunCounts() {
    QFETCH(int, status);
    QFETCH(int, counter);
    QFETCH(int, status_after);
    {
      const RegistryIni registry(Settings());
      registry.write("Server Manager", "RunCounter", counter);
      // Status 0 is left out of the file, so the last check of this test can tell whether loading
      // wrote the value itself.
      if (status != 0) registry.write("Server Manager", "SurveyStatus", status);
    }
    ConsoleState state;
    UpdateChecker checker(state, Settings());
    checker.LoadFromRegistry();
    QCOMPARE(checker.g_RunCounter, counter + 1);
    QCOMPARE(checker.g_SurveyStatus, status_after);
    const RegistryIni registry(Settings());
    QCOMPARE(registry.readInt("Server Manager", "RunCounter", -1), counter + 1);
    QCOMPARE(registry.valueExists("Server Manager", "SurveyStatus"), status != 0);
  }

  // The answers are the button results listed further down; 0 stands for a dialog closed without a
  // button and has the same effect as "Remind me later". Taking the survey stores 0, not
  // kSurveyNeverAgain, so a later run count can make it due again.
  void TheSurveyPromptRecordsTheAnswer_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("status_after");
    QTest::addColumn<bool>("opened");
    QTest::newRow("take survey") << 6 << 0 << true;
    QTest::newRow("remind me later") << 7 << 1 << false;
    QTest::newRow("do not ask again") << 13 << UpdateChecker::kSurveyNeverAgain << false;
    QTest::newRow("closed") << 0 << 1 << false;
  }
  void TheSurveyPromptRecordsTheAnswer() {
    QFETCH(int, answer);
    QFETCH(int, status_after);
    QFETCH(bool, opened);
    test::UiRecorder ui;
    // Must be set before the timer call, since the prompt takes its answer from the recorder while
    // it runs.
    ui.task_answers = {answer};
    ConsoleState state;
    UpdateChecker checker(state, Settings());
    checker.Settings.survey_url = "https://survey.example/k16";
    checker.g_SurveyStatus = 1;
    checker.TimerSurveyTimer();
    QCOMPARE(ui.task_dialogs, QStringList{"We need your help:"});
    const TaskDialogRequest& shown = ui.task_requests.front();
    QCOMPARE(shown.content, QString("Please take 5 minutes to complete our survey."));
    QVERIFY(shown.icon == TaskDialogIcon::Information);
    QCOMPARE(shown.title, QString());  // the application's title
    QStringList buttons;
    for (const TaskDialogButton& button : shown.buttons) buttons << QString("%1 %2").arg(button.caption).arg(button.result);
    QCOMPARE(buttons, (QStringList{"Take survey 6", "Remind me later 7", "Do not ask again 13"}));
    QCOMPARE(checker.g_SurveyStatus, status_after);
    QCOMPARE(RegistryIni(Settings()).readInt("Server Manager", "SurveyStatus", -1), status_after);
    QCOMPARE(ui.opened_urls, opened ? QStringList{"https://survey.example/k16"} : QStringList());

    // Not due: no prompt.
    checker.g_SurveyStatus = 0;
    checker.TimerSurveyTimer();
    QCOMPARE(ui.task_dialogs.size(), 1);
  }
};

KX_QTEST(UpdateCheckerTest);

}  // namespace kx

#include "update_checker_test.moc"
