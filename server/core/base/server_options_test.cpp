/*
 * Pins down how the settings file is read, normalised and written back, and how the result reaches
 * the translator. Most tests follow one path: write an ini text into a temporary home folder, load
 * it, compare the options, and often save and load again to show that nothing drifts. The fixture
 * collects reported events in memory, so a test can tell a silent fallback from one that warns.
 * The last test leaves the file aside and applies a store's options to the texts.
 */
#include "server/core/base/server_options.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "platform/registry.h"
#include "server/core/base/apply_server_options.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/syslog_sender.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Each test gets a new fixture, hence its own home folder, registry file and empty event list.
class ServerOptionsTest : public ::testing::Test {
protected:
  fs::path Home() const { return dir_.Path(); }
  // Puts the slash in even when nothing follows, so H() is the home folder with a trailing slash,
  // the form an empty server path expands to.
  std::string H(const std::string& rest = "") const { return dir_.Path().string() + "/" + rest; }
  void WriteIni(const std::string& text) { test::WriteFileBytes(dir_ / "kxserver.ini", text); }
  std::string ReadIni() const { return test::ReadFileBytes(dir_ / "kxserver.ini"); }
  ServerOptions Load() { return LoadServerSettings(Home(), registry_, log_); }

  // Declaration order matters from here down: registry_ takes its path from dir_, and log_ is
  // built from events_ and debug_, so each must stand after what it uses.
  test::TempDir dir_;
  // The registry is a file inside the temporary folder, so values set on the machine cannot change
  // a result.
  Registry registry_{dir_ / "machine_registry.ini"};
  MemoryEventLog events_;
  DebugLog debug_;
  ServerEventLog log_{events_, debug_};
};

TEST_F(ServerOptionsTest, FreshDefaultFileByteForByte) {
  ASSERT_TRUE(SaveServerSettings(DefaultServerOptions(Home()), Home()));
  // The whole text is compared, so adding, moving or renaming a key breaks this test on purpose.
  // Folders below home appear relative with backslashes, and a path equal to home appears as an
  // empty value.
  EXPECT_EQ(ReadIni(),
            "[Settings]\nLanguage=1\nPortNumber=25016\nPortREST=8714\nIPv=0\nUseServerSSL=0\nSSLKeyFile=\n"
            "SSLCertFile=\nSSLCAFile=\nUseSSLforREST=0\nSSLKeyFileREST=\nSSLCertFileREST=\nSSLCAFileREST=\n"
            "SSLMinVersionREST=4\nSSLMaxVersionREST=4\nAccessOrigin=*\nUseSSLforLDAP=0\nAutoSaveInterval=10\n"
            "UseNewLogFile=0\nAutoBackup=1\nStorageDir=Data\\DB\\\nLogFileFolder=Logs\\\nMaxLogSize=20480\n"
            "LogKeepLast=0\nSysLog=0\nSysLogProtocol=0\nSysLogFormat=0\nSysLogAddress=127.0.0.1\nSysLogPort=514\n"
            "SysLogIPV=0\nBackupsFolder=Backups\\\nBackupRegular=1\nBackupHours=24\nBackupLog=backup.log\n"
            "DeleteOldBackups=0\nDisconnectMode=1\nAutoSyncAD=0\nAutoSyncInterval=240\nAutoSyncAzure=0\n"
            "AutoSyncIntervalAzure=240\nAutoDisconnectClients=0\nAutoDisconnectClientsInterval=60\n"
            "CloseDBbyDisconnect=0\nKeepAlive=1\nKeepAliveTime=3600000\nKeepAliveInterval=1000\n"
            "WebSocketDefPort=25109\nWebSocketDefMode=0\nDebugMode=0\n\n[Mirror]\nMirrorRole=0\n"
            "PrincipalAddress=\nPrincipalPort=25016\nMirrorAddress=\nMirrorPort=25016\n\n"
            "[Linux]\nOpenSSLTool=/usr/bin/openssl\nOpenSSLTimeout=120\n\n[Azure]\nClientId=\n");
  EXPECT_EQ(Load(), DefaultServerOptions(Home()));
}

TEST_F(ServerOptionsTest, TheOpenSSLToolIsTakenOnlyByAbsolutePath) {
  WriteIni("[Linux]\nOpenSSLTool=/opt/openssl-3/bin/openssl\n");
  EXPECT_EQ(Load().OpenSSLTool, "/opt/openssl-3/bin/openssl");
  EXPECT_TRUE(events_.Entries().empty());
  // The empty value counts as not absolute too. Each of the four falls back to the default tool.
  for (const char* relative : {"openssl", "bin/openssl", "./openssl", ""}) {
    // Without this, warnings of earlier rounds would add up and the count of one below would fail
    // from the second round on.
    events_.Clear();
    WriteIni(std::string("[Linux]\nOpenSSLTool=") + relative + "\n");
    EXPECT_EQ(Load().OpenSSLTool, "/usr/bin/openssl") << relative;
    ASSERT_EQ(events_.Entries().size(), 1u) << relative;
    EXPECT_EQ(events_.Entries()[0].type, EVENTLOG_WARNING_TYPE);
  }
  // The writer keeps the key.
  ServerOptions o = DefaultServerOptions(Home());
  o.OpenSSLTool = "/opt/openssl-3/bin/openssl";
  ASSERT_TRUE(SaveServerSettings(o, Home()));
  // Searching for the section header together with the key shows that the key lands directly under
  // [Linux], not merely somewhere in the file.
  EXPECT_NE(ReadIni().find("[Linux]\nOpenSSLTool=/opt/openssl-3/bin/openssl\n"), std::string::npos);
  EXPECT_EQ(Load(), o);
}

TEST_F(ServerOptionsTest, TheOpenSSLTimeoutKeepsOnlySensibleSeconds) {
  // 3600 is the largest value kept. 3601, 0 and -5 are not clamped to a bound but replaced by the
  // default of 120.
  const std::pair<const char*, int> cases[] = {{"30", 30}, {"3600", 3600}, {"0", 120}, {"3601", 120}, {"-5", 120}};
  for (const auto& [text, seconds] : cases) {
    WriteIni(std::string("[Linux]\nOpenSSLTimeout=") + text + "\n");
    EXPECT_EQ(Load().OpenSSLTimeout, seconds) << text;
  }
}

TEST_F(ServerOptionsTest, TheAzureClientIdIsReadAndWrittenBack) {
  WriteIni("[Azure]\nClientId=7f3c0d2e-1b44-4c1a-9a57-2f1d6c3b8e90\n");
  ServerOptions o = Load();
  EXPECT_EQ(o.ClientId, "7f3c0d2e-1b44-4c1a-9a57-2f1d6c3b8e90");
  ASSERT_TRUE(SaveServerSettings(o, Home()));
  // Unlike the other keys that may stand in [Azure], the client id belongs to what a save writes.
  EXPECT_NE(ReadIni().find("[Azure]\nClientId=7f3c0d2e-1b44-4c1a-9a57-2f1d6c3b8e90\n"), std::string::npos);
  EXPECT_EQ(Load(), o);
}

TEST_F(ServerOptionsTest, TheKerberosSectionIsReadAndNeverWritten) {
  // The Realms line mixes the accepted forms: comma and semicolon both separate, blanks around
  // names are dropped, and domain names become upper case, so "corp = CORP.EXAMPLE.COM" yields the
  // key CORP. The gap in ",," is skipped silently, while "broken" and "=NOREALM" each cost a
  // warning.
  const std::string section =
      "[Kerberos]\nBackend=pam\nPamService=kx-accounts\nKeytab=Keys\\service.keytab\n"
      "ServiceName=kxserver/host.corp.example.com\nDefaultRealm=CORP.EXAMPLE.COM\n"
      "Realms=corp = CORP.EXAMPLE.COM ;Sales=SALES.EXAMPLE.COM,,broken, =NOREALM\n";
  WriteIni(section);
  const ServerOptions o = Load();
  EXPECT_EQ(o.Kerberos.Backend, "pam");
  EXPECT_EQ(o.Kerberos.PamService, "kx-accounts");
  // A relative keytab is taken from the home folder, with its backslash turned into a slash.
  EXPECT_EQ(o.Kerberos.Keytab, H("Keys/service.keytab"));
  EXPECT_EQ(o.Kerberos.ServiceName, "kxserver/host.corp.example.com");
  EXPECT_EQ(o.Kerberos.DefaultRealm, "CORP.EXAMPLE.COM");
  const std::map<std::string, std::string> realms = {{"CORP", "CORP.EXAMPLE.COM"}, {"SALES", "SALES.EXAMPLE.COM"}};
  EXPECT_EQ(o.Kerberos.Realms, realms);
  // The two entries that are not DOMAIN=REALM, one warning each.
  ASSERT_EQ(events_.Entries().size(), 2u);
  EXPECT_EQ(events_.Entries()[0].type, EVENTLOG_WARNING_TYPE);

  // Saving the options leaves the section as the administrator wrote it.
  ServerOptions changed = o;
  // The section is reset in memory before the save. If the writer used this field, the text
  // searched for below would change or vanish.
  changed.Kerberos = DefaultServerOptions(Home()).Kerberos;
  ASSERT_TRUE(SaveServerSettings(changed, Home()));
  EXPECT_NE(ReadIni().find(section), std::string::npos) << ReadIni();
  EXPECT_EQ(Load().Kerberos, o.Kerberos);

  // An absolute keytab stays as it is; an empty one keeps the default below the home folder.
  WriteIni("[Kerberos]\nKeytab=/etc/kx/kx.keytab\n");
  EXPECT_EQ(Load().Kerberos.Keytab, "/etc/kx/kx.keytab");
  WriteIni("[Kerberos]\nKeytab=\n");
  EXPECT_EQ(Load().Kerberos.Keytab, H("kxserver.keytab"));
}

TEST_F(ServerOptionsTest, TheDirectorySectionIsReadAndNeverWritten) {
  const std::string section =
      "[Directory]\nServer=dc1.corp.example.com:3269\nBindUser=svc-kx@corp.example.com\n"
      "BindPasswordFile=Keys\\directory.pass\nCAFile=/etc/kx/corp-ca.pem\nFirstSyncDelay=15\n";
  WriteIni(section);
  const ServerOptions o = Load();
  EXPECT_EQ(o.Directory.FirstSyncDelay, 15);
  EXPECT_EQ(o.Directory.Server, "dc1.corp.example.com:3269");
  EXPECT_EQ(o.Directory.BindUser, "svc-kx@corp.example.com");
  EXPECT_EQ(o.Directory.BindPasswordFile, H("Keys/directory.pass"));
  EXPECT_EQ(o.Directory.CAFile, "/etc/kx/corp-ca.pem");
  EXPECT_TRUE(events_.Entries().empty());

  ServerOptions changed = o;
  // Same proof as for Kerberos: the options in memory lose the section, the file must not.
  changed.Directory = DirectoryOptions{};
  ASSERT_TRUE(SaveServerSettings(changed, Home()));
  EXPECT_NE(ReadIni().find(section), std::string::npos) << ReadIni();
  EXPECT_EQ(Load().Directory, o.Directory);

  // Without the section: no server, no account, no files.
  WriteIni("[Settings]\nUseSSLforLDAP=1\n");
  // UseSSLforLDAP sits in [Settings] and leaves the directory options untouched.
  EXPECT_EQ(Load().Directory, DirectoryOptions{});
}

TEST_F(ServerOptionsTest, TheGraphEndpointsAreReadOnlyAndHttpsOnly) {
  const std::string section =
      "[Azure]\nClientId=app-1\nIdentityRoot=https://login.example.test/\nGraphRoot=https://graph.example.test\n"
      "CAFile=Cert\\cloud-ca.pem\nFirstSyncDelay=20\n";
  WriteIni(section);
  const ServerOptions o = Load();
  EXPECT_EQ(o.Graph.FirstSyncDelay, 20);
  EXPECT_EQ(o.ClientId, "app-1");
  // The trailing slash of the file's value is gone, while GraphRoot, written without one, stays as
  // it is.
  EXPECT_EQ(o.Graph.IdentityRoot, "https://login.example.test");
  EXPECT_EQ(o.Graph.GraphRoot, "https://graph.example.test");
  EXPECT_EQ(o.Graph.CAFile, H("Cert/cloud-ca.pem"));
  EXPECT_TRUE(events_.Entries().empty());
  ServerOptions changed = o;
  // ClientId and these fields share a section, yet only ClientId is written. Clearing Graph here
  // must therefore leave the endpoints in the file alone.
  changed.Graph = GraphOptions{};
  ASSERT_TRUE(SaveServerSettings(changed, Home()));
  EXPECT_EQ(Load().Graph, o.Graph);

  // A root in clear is refused with a warning; the public cloud stays.
  WriteIni("[Azure]\nGraphRoot=http://graph.example.test\n");
  EXPECT_EQ(Load().Graph, GraphOptions{});
  // The list was not cleared, so a total of one also shows that the load after the save added
  // nothing.
  EXPECT_EQ(events_.Entries().size(), 1u);
}

TEST_F(ServerOptionsTest, TheConnectionsPerWebAddressAreReadAndKeptThroughASave) {
  const struct {
    const char* ini;
    // Zero is a value of its own and is kept. A missing key, a negative number and a word all give
    // 64.
    int expected;
  } cases[] = {{"", 64}, {"[REST]\nMaxConnectionsPerAddress=8\n", 8}, {"[REST]\nMaxConnectionsPerAddress=0\n", 0},
               {"[REST]\nMaxConnectionsPerAddress=-1\n", 64}, {"[REST]\nMaxConnectionsPerAddress=many\n", 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteIni(std::string("[Settings]\nPortREST=8714\n") + c.ini);
    const ServerOptions o = Load();
    EXPECT_EQ(o.MaxConnectionsPerAddress, c.expected);
    // Saving after each case shows that a fallback value, too, survives the next load unchanged.
    ASSERT_TRUE(SaveServerSettings(o, Home()));
    EXPECT_EQ(Load().MaxConnectionsPerAddress, c.expected);
  }
}

TEST_F(ServerOptionsTest, AFirstSyncDelayOutsideOneSecondToADayMeansTheFullInterval) {
  const struct {
    const char* value;
    int expected;
  } cases[] = {{"1", 1}, {" 90 ", 90}, {"86400", 86400}, {"86401", 0}, {"0", 0}, {"-5", 0}, {"soon", 0}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The same value goes into both sections, so the two readers are held to the same bounds.
    WriteIni(std::string("[Directory]\nFirstSyncDelay=") + c.value + "\n[Azure]\nFirstSyncDelay=" + c.value + "\n");
    const ServerOptions o = Load();
    EXPECT_EQ(o.Directory.FirstSyncDelay, c.expected);
    EXPECT_EQ(o.Graph.FirstSyncDelay, c.expected);
  }
}

TEST_F(ServerOptionsTest, MissingFileReadsAsDefaults) {
  const ServerOptions o = Load();
  EXPECT_EQ(o, DefaultServerOptions(Home()));
  EXPECT_EQ(o.StorageDir, H("Data/DB/"));
  EXPECT_EQ(o.LogFileFolder, H("Logs/"));
  EXPECT_EQ(o.SSLKeyFile, H());
  EXPECT_EQ(o.Kerberos.Backend, "kerberos");
  EXPECT_EQ(o.Kerberos.Keytab, H("kxserver.keytab"));
  EXPECT_TRUE(o.Kerberos.Realms.empty());
  // A missing file is normal and reports nothing, unlike one that exists but cannot be read.
  EXPECT_TRUE(events_.Entries().empty());
}

// One row of the table below. The getter turns its field into text, which lets int, bool and
// string options share one comparison.
struct ReadRuleCase {
  const char* line;  // in section Settings unless it names Mirror
  std::function<std::string(const ServerOptions&)> field;
  std::string expected;
};

TEST_F(ServerOptionsTest, ReadRules) {
  // These three helpers turn a pointer to member into a getter. Booleans become "1" or "0", as
  // they stand in the file.
  auto i = [](int ServerOptions::*m) { return [m](const ServerOptions& o) { return std::to_string(o.*m); }; };
  auto b = [](bool ServerOptions::*m) { return [m](const ServerOptions& o) { return std::string(o.*m ? "1" : "0"); }; };
  auto s = [](std::string ServerOptions::*m) { return [m](const ServerOptions& o) { return o.*m; }; };
  // Out-of-range numbers follow different rules. AutoSaveInterval outside 10 to 60 becomes 20, not
  // the 10 of a fresh file, whereas the sync intervals are raised to their minimum of 60 and the
  // disconnect interval to 10. Text that is no plain decimal number, such as abc, 0x10 or a value
  // too large for an int, gives the default. For booleans 2 counts as true, but "yes" and "true"
  // are not understood and leave the default, which is off for UseServerSSL and on for AutoBackup.
  const ReadRuleCase cases[] = {
      {"AutoSaveInterval=5", i(&ServerOptions::AutoSaveInterval), "20"},
      {"AutoSaveInterval=61", i(&ServerOptions::AutoSaveInterval), "20"},
      {"AutoSaveInterval=10", i(&ServerOptions::AutoSaveInterval), "10"},
      {"AutoSaveInterval=60", i(&ServerOptions::AutoSaveInterval), "60"},
      {"AutoSyncInterval=30", i(&ServerOptions::AutoSyncInterval), "60"},
      {"AutoSyncIntervalAzure=59", i(&ServerOptions::AutoSyncIntervalAzure), "60"},
      {"AutoSyncIntervalAzure=90", i(&ServerOptions::AutoSyncIntervalAzure), "90"},
      {"AutoDisconnectClientsInterval=0", i(&ServerOptions::AutoDisconnectClientsInterval), "10"},
      {"AutoDisconnectClientsInterval=11", i(&ServerOptions::AutoDisconnectClientsInterval), "11"},
      {"Language=3", i(&ServerOptions::Language), "1"},
      {"Language=2", i(&ServerOptions::Language), "2"},
      {"PortNumber=abc", i(&ServerOptions::PortNumber), "25016"},
      {"PortNumber=99999999999", i(&ServerOptions::PortNumber), "25016"},
      {"PortNumber= 25017 ", i(&ServerOptions::PortNumber), "25017"},
      {"MaxLogSize=0x10", i(&ServerOptions::MaxLogSize), "20480"},
      {"AutoBackup=0", b(&ServerOptions::AutoBackup), "0"},
      {"AutoBackup=true", b(&ServerOptions::AutoBackup), "1"},
      {"UseServerSSL=2", b(&ServerOptions::UseServerSSL), "1"},
      {"UseServerSSL=yes", b(&ServerOptions::UseServerSSL), "0"},
      {"SSLKeyFile=", s(&ServerOptions::SSLKeyFile), H()},
      {"SSLKeyFile=Cert\\server.key", s(&ServerOptions::SSLKeyFile), H("Cert/server.key")},
      {"SSLCAFile=/etc/ssl/ca.pem", s(&ServerOptions::SSLCAFile), "/etc/ssl/ca.pem"},
      {"StorageDir=Data\\..\\Other\\", s(&ServerOptions::StorageDir), H("Other/")},
      {"LogFileFolder=/var/log/kx/", s(&ServerOptions::LogFileFolder), "/var/log/kx/"},
      {"BackupsFolder=Old\\Backups", s(&ServerOptions::BackupsFolder), H("Old/Backups")},
      {"AccessOrigin=https://a.example", s(&ServerOptions::AccessOrigin), "https://a.example"},
  };
  for (const auto& c : cases) {
    // Windows line ends are used here, so a carriage return left on a value would make the
    // comparison fail.
    WriteIni(std::string("[Settings]\r\n") + c.line + "\r\n");
    EXPECT_EQ(c.field(Load()), c.expected) << c.line;
  }
  // MirrorRole stands in both sections with different values. Reading 2 shows that only the one in
  // [Mirror] counts, although the other comes later.
  WriteIni("[Mirror]\r\nMirrorRole=2\r\nMirrorAddress=10.0.0.2\r\n[Settings]\r\nMirrorRole=1\r\n");
  EXPECT_EQ(Load().MirrorRole, 2);
  EXPECT_EQ(Load().MirrorAddress, "10.0.0.2");
  // Events were never cleared, so this covers all the rows above: their corrections are silent.
  EXPECT_TRUE(events_.Entries().empty());
}

TEST_F(ServerOptionsTest, LanguageComesFromTheRegistryWhenAbsent) {
  registry_.WriteString(kServerRegistryKey, "ActiveLanguage", "2");
  WriteIni("[Settings]\nPortNumber=1\n");
  EXPECT_EQ(Load().Language, 2);
  WriteIni("[Settings]\nLanguage=1\n");
  EXPECT_EQ(Load().Language, 1);
  registry_.WriteString(kServerRegistryKey, "ActiveLanguage", "two");
  WriteIni("");
  EXPECT_EQ(Load().Language, 1);
  registry_.WriteString(kServerRegistryKey, "ActiveLanguage", "3");
  // The file is still the empty one from above, so the registry decides again, and 3 is refused
  // just as the word was.
  EXPECT_EQ(Load().Language, 1);
  // A registry whose file and folder do not exist also ends at 1.
  EXPECT_EQ(ReadActiveLanguage(Registry(dir_ / "no" / "such.ini")), 1);
}

TEST_F(ServerOptionsTest, WindowsFileRoundTripsWithUnknownKeysKept) {
  WriteIni(
      "[Settings]\r\nCustomKey=keep me\r\nStorageDir=Data\\DB\\\r\nLogFileFolder=/srv/logs/\r\n"
      "SSLKeyFile=Cert\\k.pem\r\n\r\n[Mirror]\r\nMirrorRole=1\r\n\r\n[Extra]\r\nA=b\r\n");
  ServerOptions o = Load();
  EXPECT_EQ(o.StorageDir, H("Data/DB/"));
  EXPECT_EQ(o.MirrorRole, 1);
  ASSERT_TRUE(SaveServerSettings(o, Home()));
  const std::string text = ReadIni();
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Keys already present keep their place and spelling, unknown ones included. Language was
  // missing and is added behind them.
  EXPECT_NE(text.find("[Settings]\nCustomKey=keep me\nStorageDir=Data\\DB\\\nLogFileFolder=/srv/logs/\n"
                      "SSLKeyFile=Cert\\k.pem\nLanguage=1\n"),
            std::string::npos);
  EXPECT_NE(text.find("[Extra]\nA=b\n"), std::string::npos);
  EXPECT_EQ(Load(), o);
}

TEST_F(ServerOptionsTest, PathsWriteRelativeBelowHomeAndAbsoluteElsewhere) {
  EXPECT_EQ(StoredPath(H("Data/DB/"), Home()), "Data\\DB\\");
  EXPECT_EQ(StoredPath(H(), Home()), "");
  EXPECT_EQ(StoredPath(Home().string(), Home()), "");
  EXPECT_EQ(StoredPath("/mnt/share/db/", Home()), "/mnt/share/db/");
  // A folder that merely begins with the same characters is a sibling of home. Comparing without
  // regard to the separator would store it wrongly as relative.
  EXPECT_EQ(StoredPath(Home().string() + "x/y", Home()), Home().string() + "x/y");
  EXPECT_EQ(ExpandServerPath("", Home()), H());
  // The two expanders differ on empty input: this one keeps it empty, the one above gives the home
  // folder.
  EXPECT_EQ(ExpandFullPath("", Home()), "");
}

TEST_F(ServerOptionsTest, UnreadableFileIsReportedAndKeepsDefaults) {
  // A directory under the file's name makes reading fail while the path still exists, which
  // separates this case from a missing file.
  fs::create_directory(dir_ / "kxserver.ini");
  EXPECT_EQ(Load(), DefaultServerOptions(Home()));
  const auto entries = events_.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(entries[0].category, 3);
  // rfind with position 0 tests only the start of the message, leaving the system's error text
  // after it free.
  EXPECT_EQ(entries[0].message.rfind("Error loading settings: ", 0), 0u);
  // The same directory blocks writing, and the writer tells so by its return value.
  EXPECT_FALSE(SaveServerSettings(DefaultServerOptions(Home()), Home()));
}

TEST_F(ServerOptionsTest, ApplyFallsBackToEnglishAndStoresIt) {
  ServerOptions o = DefaultServerOptions(Home());
  o.Language = 2;
  ServerOptionsStore store(o);
  ServerTranslator translator;
  SyslogSender sender;
  ApplyServerOptions(store, translator, sender);
  EXPECT_EQ(translator.ActiveLanguage(), 2);
  EXPECT_EQ(translator.Current()->Text("strSReady"), "Bereit");
  // No texts exist for 7. The second call must settle on 1 and also write that back into the
  // store, or the options would go on naming a language that is not in use.
  store.Update([](ServerOptions& x) { x.Language = 7; });
  ApplyServerOptions(store, translator, sender);
  EXPECT_EQ(translator.ActiveLanguage(), 1);
  EXPECT_EQ(store.Current()->Language, 1);
}

}  // namespace
}  // namespace kx
