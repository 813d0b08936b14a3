/*
 * Tests ServerLog on real files in a temporary home folder, with a fake clock, an in-memory event
 * log and a UDP receiver for the datagram case. A test typically changes the options through the
 * store the log was built with, calls InitLogFile, writes lines and reads the files back. The
 * clock starts just before the new year, so a small step crosses a day, week and year border.
 * Problems with the log file are expected as entries in the event log, not as exceptions.
 */
#include "server/core/base/server_log.h"

#include <gtest/gtest.h>

#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/apply_server_options.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/syslog_sender.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udp_receiver.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Members are constructed in the order of declaration and destroyed in reverse, so log_ stands
// last: it is built from the home folder, options, translator, event log and sender above it.
class ServerLogTest : public ::testing::Test {
protected:
  ServerLogTest() {
    // This is 1.75 seconds before midnight. The body runs after log_ is constructed, so the log
    // folder is set through the store, before a test calls InitLogFile.
    clock_->SetLocal({2026, 12, 31, 23, 59, 58, 250});
    ServerOptions o = DefaultServerOptions(home_.Path());
    o.LogFileFolder = (home_ / "logs/").string();
    options_.Replace(o);
  }
  // A plain function pointer accepts only lambdas without captures; a change that needs a local
  // value calls options_.Update directly, as the datagram test does with its port.
  void Set(void (*change)(ServerOptions&)) { options_.Update(change); }
  void Log(std::uint16_t event_id = 101, std::string_view user = "alice") {
    log_.SysLog(user, "10.1.2.3", 1, 6, event_id, "", "", "", "", "");
  }
  // Holds the user and address that Log sends by default, and ends in a line feed, so results can
  // be joined and compared with a whole file.
  std::string Line(const char* time, std::uint16_t event_id, std::string_view event) const {
    return std::string("<14>1 ") + time + " 192.0.2.7 vadora15 777 " + std::to_string(event_id) +
           " [kx@2020 user=\"alice\" ip=\"10.1.2.3\" event=\"" + std::string(event) +
           "\" db=\"\" objectID=\"\" objectName=\"\" newObject=\"\" reason=\"\"]\n";
  }
  std::string Read(const std::string& name) const { return test::ReadFileBytes(home_ / "logs" / name); }

  test::ScopedFakeClock clock_;
  test::TempDir home_;
  ServerOptionsStore options_;
  ServerTranslator translator_;
  MemoryEventLog events_;
  DebugLog debug_;
  ServerEventLog event_log_{events_, debug_};
  SyslogSender syslog_;
  ServerLog log_{{home_.Path(), "192.0.2.7", 777}, options_, translator_, event_log_, syslog_};
};

// The year changes between the two lines, yet both must land in the same file. Event 620 is
// expected with an empty event text.
TEST_F(ServerLogTest, ModeZeroWritesGoldenLinesToOneFile) {
  log_.InitLogFile();
  EXPECT_EQ(log_.CurrentFileName(), home_ / "logs/kvlne_srv.log");
  Log();
  clock_->SetLocal({2027, 1, 1, 0, 0, 1, 5});
  Log(620);
  EXPECT_EQ(Read("kvlne_srv.log"), Line("2026-12-31T23:59:58.250Z", 101, "Log on with a client application.") +
                                       Line("2027-01-01T00:00:01.005Z", 620, ""));
  EXPECT_TRUE(events_.Entries().empty());
}

TEST_F(ServerLogTest, DailyFileSwitchesAtMidnight) {
  Set([](ServerOptions& o) { o.UseNewLogFile = 2; });
  log_.InitLogFile();
  Log();
  clock_->SetLocal({2027, 1, 1, 0, 0, 0, 0});
  Log();
  EXPECT_EQ(Read("20261231.log"), Line("2026-12-31T23:59:58.250Z", 101, "Log on with a client application."));
  EXPECT_EQ(Read("20270101.log"), Line("2027-01-01T00:00:00.000Z", 101, "Log on with a client application."));
}

// 1 January 2027 is a Friday in ISO week 53 of 2026. The file name pairs that week with the
// calendar year, giving 2027W53; Monday 4 January starts week 1.
TEST_F(ServerLogTest, WeeklyFileKeepsTheCalendarYear) {
  Set([](ServerOptions& o) { o.UseNewLogFile = 3; });
  log_.InitLogFile();
  Log();
  clock_->SetLocal({2027, 1, 1, 9, 0, 0, 0});
  Log();
  clock_->SetLocal({2027, 1, 4, 9, 0, 0, 0});
  Log();
  EXPECT_FALSE(Read("2026W53.log").empty());
  EXPECT_FALSE(Read("2027W53.log").empty());
  EXPECT_FALSE(Read("2027W01.log").empty());
}

// Mode 1 takes the date at InitLogFile, so a line written two days later still goes to
// 20261231.log.
TEST_F(ServerLogTest, StartDateModeNeverSwitches) {
  Set([](ServerOptions& o) { o.UseNewLogFile = 1; });
  log_.InitLogFile();
  clock_->SetLocal({2027, 1, 2, 9, 0, 0, 0});
  Log();
  EXPECT_EQ(log_.CurrentFileName(), home_ / "logs/20261231.log");
  EXPECT_FALSE(Read("20261231.log").empty());
}

TEST_F(ServerLogTest, UnusableFolderFallsBackToLogsInTheHome) {
  // A regular file named plain makes it impossible to create the folder plain/sub/.
  test::WriteFileBytes(home_ / "plain", "x");
  Set([](ServerOptions& o) { o.LogFileFolder = "plain/sub/"; });
  log_.InitLogFile();
  EXPECT_EQ(log_.Folder(), home_ / "Logs/");
  Log();
  EXPECT_FALSE(test::ReadFileBytes(home_ / "Logs/kvlne_srv.log").empty());
  ASSERT_EQ(events_.Entries().size(), 1u);
  EXPECT_EQ(events_.Entries()[0].message.rfind("Could not access directory \"plain/sub/\"", 0), 0u);
}

TEST_F(ServerLogTest, WriteFailuresReachTheEventLog) {
  Set([](ServerOptions& o) { o.UseNewLogFile = 2; });
  log_.InitLogFile();
  Log();
  fs::remove_all(home_ / "logs");  // the next day's file cannot be created
  clock_->SetLocal({2027, 1, 1, 0, 0, 0, 0});
  Log();
  // Closing forces the third Log to open a file again, now under the mode 0 name. The folder is
  // still gone, so this is the second failure; the first Log succeeded and adds no entry.
  log_.CloseLogFile();
  Set([](ServerOptions& o) { o.UseNewLogFile = 0; });
  Log();
  const auto entries = events_.Entries();
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) {
    EXPECT_EQ(e.type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(e.category, 3);
    EXPECT_EQ(e.event_id, kEventIdError);
    EXPECT_EQ(e.message.rfind("Error writing log message: ", 0), 0u) << e.message;
  }
}

TEST_F(ServerLogTest, LoggingResumesOnceTheFileCanBeOpenedAgain) {
  Set([](ServerOptions& o) { o.UseNewLogFile = 2; });
  log_.InitLogFile();
  fs::remove_all(home_ / "logs");
  clock_->SetLocal({2027, 1, 1, 0, 0, 0, 0});
  Log();
  EXPECT_EQ(events_.Entries().size(), 1u);
  fs::create_directories(home_ / "logs");
  // The log retries the open without a new InitLogFile. The line that failed is not written later,
  // so the file holds exactly one line.
  Log();
  EXPECT_EQ(Read("20270101.log"), Line("2027-01-01T00:00:00.000Z", 101, "Log on with a client application."));
  EXPECT_EQ(events_.Entries().size(), 1u);
}

TEST_F(ServerLogTest, OpeningPrunesOnlyOldServerLogs) {
  fs::create_directories(home_ / "logs");
  for (const char* name : {"20261201.log", "20261202.log", "email.log", "backup.log", "kvlne_srv(2).logx"}) {
    test::WriteFileBytes(home_ / "logs" / name, "old\n");
    // The age comes from the file clock, not the fake one, so 20261201.log and 20261202.log are
    // older than 20261230.log both by name and by write time.
    fs::last_write_time(home_ / "logs" / name, fs::file_time_type::clock::now() - std::chrono::hours(48));
  }
  test::WriteFileBytes(home_ / "logs/20261230.log", "newer\n");
  Set([](ServerOptions& o) {
    o.UseNewLogFile = 2;
    // The limit of two counts the file being opened: 20261231.log and 20261230.log stay. The other
    // three are just as old but do not have a server log's name.
    o.LogKeepLast = 2;
  });
  log_.InitLogFile();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home_ / "logs")) names.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"20261230.log", "20261231.log", "backup.log", "email.log",
                                             "kvlne_srv(2).logx"}));
  EXPECT_TRUE(events_.Entries().empty());
}

TEST_F(ServerLogTest, DatagramCarriesTheLineWithoutLineFeedInLatin1) {
  test::UdpReceiver receiver;
  Set([](ServerOptions& o) { o.SysLog = true; });
  const int port = receiver.Port();
  options_.Update([port](ServerOptions& o) { o.SysLogPort = port; });
  ApplyServerOptions(options_, translator_, syslog_);
  log_.InitLogFile();
  Log(101, "J\xC3\xBCrgen \xE2\x82\xAC");  // "Jürgen €"
  const std::string file_line = Read("kvlne_srv.log");
  EXPECT_NE(file_line.find("user=\"J\xC3\xBCrgen \xE2\x82\xAC\""), std::string::npos);
  const auto datagram = receiver.Receive();
  ASSERT_TRUE(datagram.has_value());
  const std::string utf8_user = "J\xC3\xBCrgen \xE2\x82\xAC";
  std::string expected = file_line.substr(0, file_line.size() - 1);
  // The two bytes C3 BC become the single Latin-1 byte FC, and the euro sign, which Latin-1 lacks,
  // becomes a question mark.
  expected.replace(expected.find(utf8_user), utf8_user.size(), "J\xFCrgen ?");
  EXPECT_EQ(*datagram, expected);
}

TEST_F(ServerLogTest, DebugModeCopiesTheStructuredData) {
  debug_.Open(home_ / "debug.log");
  log_.InitLogFile();
  Log();
  const std::string debug = test::ReadFileBytes(home_ / "debug.log");
  EXPECT_NE(debug.find(" [kx@2020 user=\"alice\""), std::string::npos);
  // The host name stands in the line's header, so its absence shows that only the bracketed part
  // was copied.
  EXPECT_EQ(debug.find("vadora15"), std::string::npos);
}

}  // namespace
}  // namespace kx
