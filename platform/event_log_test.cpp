#include "platform/event_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

// Where journald runs, its socket is here; sd_journal_send writes to nothing else.
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// The journal's entries with this message, as journalctl -o json gives them (one object a line).
std::vector<nlohmann::json> JournalEntries(const std::string& message) {
  test::TempDir dir;
  test::ChildOptions options;
  options.argv = {"/usr/bin/journalctl", "-o", "json", "--no-pager", "-t", std::string(kEventSourceName),
                  "MESSAGE=" + message};
  options.output = dir / "journal.json";
  if (test::RunChild(options) != 0) return {};
  std::vector<nlohmann::json> entries;
  std::istringstream lines(test::ReadFileBytes(options.output));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("{")) entries.push_back(nlohmann::json::parse(line));
  }
  return entries;
}

// One entry written through the journal's own interface comes back with the fields syslog(3)
// gave (so journalctl -t and forwarding see it as before) and its category and identifier.
TEST(JournalEventLog, AnEntryKeepsItsCategoryAndIdentifierInTheJournal) {
  if (!std::filesystem::exists(kJournalSocket)) {
    GTEST_SKIP() << "no systemd journal runs on this machine (" << kJournalSocket << " is absent)";
  }
  if (!std::filesystem::exists("/usr/bin/journalctl")) GTEST_SKIP() << "journalctl is not installed";
  const std::string message = "journal test " + std::to_string(::getpid()) + " " +
                              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  {
    JournalEventLog log{std::string(kEventSourceName)};
    log.Report({EVENTLOG_WARNING_TYPE, 3, kEventIdWarning, message});
  }
  // The journal stores entries asynchronously: look again until the entry is there.
  std::vector<nlohmann::json> entries;
  for (int attempt = 0; attempt < 100 && entries.empty(); ++attempt) {
    entries = JournalEntries(message);
    if (entries.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(entries.size(), 1u) << "the entry did not reach the journal (or its reader lacks the rights)";
  const nlohmann::json& entry = entries.front();
  EXPECT_EQ(entry.value("SYSLOG_IDENTIFIER", ""), "Kelvane Server 16");
  EXPECT_EQ(entry.value("SYSLOG_FACILITY", ""), "3");
  EXPECT_EQ(entry.value("SYSLOG_PID", ""), std::to_string(::getpid()));
  EXPECT_EQ(entry.value("PRIORITY", ""), "4");
  EXPECT_EQ(entry.value("KX_CATEGORY", ""), "3");
  EXPECT_EQ(entry.value("KX_EVENT_ID", ""), "0x80000101");
}

}  // namespace
}  // namespace kx
