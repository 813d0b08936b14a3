/*
 * Tests loading and saving of the program options against a user file and a machine file in a
 * temporary folder. The options are globals, so init() resets them before each test along with the
 * folder. Load() opens both files anew each time and thus sees what is stored in them, not what an
 * earlier object held.
 */
#include "console/base/program_options.h"

#include <QtTest>

#include "console/base/registry_ini.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/temp_dir.h"

namespace kx {

// A temporary user file and machine file, and the options at their defaults.
class ProgramOptionsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempDir> home_;
  QString user_file_;
  QString machine_file_;

  // Does not reset the globals first: an entry missing from the files leaves the current value in
  // place, except for the recent addresses, which are rebuilt, and g_FirstRun, which is derived
  // again.
  void Load() {
    const RegistryIni user(user_file_);
    const RegistryIni machine(machine_file_);
    LoadProgramOptions(user, machine);
  }
  void WriteUser(const QString& section, const QString& name, const QString& value) {
    RegistryIni(user_file_).write(section, name, value);
  }

  // Repeats the initial values of program_options.cpp; a changed default has to be changed here as
  // well.
  static void ResetOptions() {
    g_ActiveLanguage = 1;
    g_UseSSL = false;
    g_SSLVerifyPeer = true;
    g_LastCheck = 0;
    g_EmailTestRecipient.clear();
    g_RecentEMails.clear();
    g_FirstRun = true;
  }

private slots:
  void init() {
    home_ = std::make_unique<test::TempDir>();
    // Only the paths are set. Neither file exists until a test writes to it, which is the state of
    // a new profile.
    user_file_ = QString::fromStdString((*home_ / "user.ini").string());
    machine_file_ = QString::fromStdString((*home_ / "machine.ini").string());
    ResetOptions();
  }

  void Language_data() {
    QTest::addColumn<QString>("machine");  // "" none
    QTest::addColumn<QString>("user");     // "" none
    QTest::addColumn<int>("expected");
    QTest::newRow("nothing anywhere") << "" << "" << 1;
    QTest::newRow("machine German") << "2" << "" << 2;
    QTest::newRow("user German") << "1" << "2" << 2;
    // An out-of-range user value falls back to English, not to the machine's German.
    QTest::newRow("user out of range") << "2" << "3" << 1;
    // Here the result differs from the row above: text that is no number counts as missing, so the
    // machine's 2 stays.
    QTest::newRow("user not a number, machine German") << "2" << "x" << 2;
    QTest::newRow("user not a number, no machine value") << "" << "x" << 1;
    QTest::newRow("machine not a number") << "de" << "" << 1;
  }
  void Language() {
    QFETCH(QString, machine);
    QFETCH(QString, user);
    QFETCH(int, expected);
    // An empty column writes nothing, so the entry is really absent instead of present with an
    // empty value.
    if (!machine.isEmpty()) RegistryIni(machine_file_).write(QString(), "ActiveLanguage", machine);
    if (!user.isEmpty()) WriteUser("Settings", "g_ActiveLanguage", user);
    Load();
    QCOMPARE(g_ActiveLanguage, expected);
  }

  void ValuesReadAsWritten() {
    WriteUser("Settings", "UseSSL", "1");
    WriteUser("Settings", "SSLVerifyPeer", "0");
    WriteUser("Settings", "g_LastCheck", "45000");
    WriteUser("Settings", "g_EmailTestRecipient", "ops@example.com");
    Load();
    QVERIFY(g_UseSSL);
    QVERIFY(!g_SSLVerifyPeer);
    QCOMPARE(g_LastCheck, 45000);
    QCOMPARE(g_EmailTestRecipient, QString("ops@example.com"));
  }

  void NonNumericValuesKeepTheirDefaults() {
    WriteUser("Settings", "SSLVerifyPeer", "yes");
    WriteUser("Settings", "g_LastCheck", "soon");
    Load();
    // "yes" is not taken as a boolean; the default, true, remains.
    QVERIFY(g_SSLVerifyPeer);
    QCOMPARE(g_LastCheck, 0);
  }

  void RecentEMailsEndAtTheFirstMissingOrInvalidEntry() {
    // The blanks around the address are trimmed before it is checked.
    WriteUser("EMails", "EMail_0", "  first@example.com  ");
    WriteUser("EMails", "EMail_1", "second@example.com");
    // EMail_2 is left out on purpose: the gap must hide this valid address.
    WriteUser("EMails", "EMail_3", "fourth@example.com");
    Load();
    QCOMPARE(g_RecentEMails, QStringList({"first@example.com", "second@example.com"}));
    // The gap is now filled with an invalid entry, which has to end the list at the same place.
    WriteUser("EMails", "EMail_2", "not an address");
    Load();
    QCOMPARE(g_RecentEMails, QStringList({"first@example.com", "second@example.com"}));
  }

  void SaveKeepsFifteenAddressesAndDropsTheRest() {
    for (int n = 0; n < 18; ++n) g_RecentEMails << QStringLiteral("user%1@example.com").arg(n);
    g_ActiveLanguage = 2;
    g_UseSSL = true;
    g_SSLVerifyPeer = false;
    g_LastCheck = 45001;
    g_EmailTestRecipient = "ops@example.com";
    {
      // The block ends the life of this object before the file is opened again for the checks.
      const RegistryIni user(user_file_);
      // Saved before with 18 entries.
      for (int n = 0; n < 18; ++n) user.write("EMails", QStringLiteral("EMail_%1").arg(n), "old@example.com");
      user.UpdateFile();
      SaveProgramOptions(user);
    }
    // Saving shortens the list in memory too, not just the stored one.
    QCOMPARE(g_RecentEMails.size(), 15);
    const RegistryIni saved(user_file_);
    QCOMPARE(saved.readString("EMails", "EMail_14", ""), QString("user14@example.com"));
    for (int n = 15; n < 18; ++n) QVERIFY(!saved.valueExists("EMails", QStringLiteral("EMail_%1").arg(n)));
    QCOMPARE(saved.readString("Settings", "UseSSL", ""), QString("1"));
    QCOMPARE(saved.readString("Settings", "SSLVerifyPeer", ""), QString("0"));

    // The saved values differ from the defaults set here, so the checks below can succeed only if
    // Load() brings the values back from the file.
    ResetOptions();
    Load();
    QCOMPARE(g_RecentEMails.size(), 15);
    QCOMPARE(g_ActiveLanguage, 2);
    QVERIFY(g_UseSSL);
    QVERIFY(!g_SSLVerifyPeer);
    QCOMPARE(g_LastCheck, 45001);
    QCOMPARE(g_EmailTestRecipient, QString("ops@example.com"));
    // The file must have mode 0600 exactly: readable and writable by its owner, with no rights for
    // others.
    QCOMPARE(std::filesystem::status(user_file_.toStdString()).permissions() & std::filesystem::perms::all,
             std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  void FirstRunUntilTheLogInSectionExists() {
    Load();
    QVERIFY(g_FirstRun);
    // Any entry creates the section, and the section's existence is what counts, not the value in
    // it.
    WriteUser("Login", "server", "localhost");
    Load();
    QVERIFY(!g_FirstRun);
  }
};

KX_QTEST(ProgramOptionsTest);

}  // namespace kx

#include "program_options_test.moc"
