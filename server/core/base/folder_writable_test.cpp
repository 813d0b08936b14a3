/*
 * Covers both outcomes of the folder test against a real temporary home, with an in-memory event
 * log to inspect what was reported. Success must leave neither a file nor an entry; failure must
 * leave one entry per call.
 */
#include "server/core/base/folder_writable.h"

#include <gtest/gtest.h>

#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_texts.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

class FolderWritableTest : public ::testing::Test {
protected:
  test::TempDir home_;
  ServerTexts texts_{kLanguageEnglish};
  MemoryEventLog events_;
  DebugLog debug_;
  // Declared last because it is built from events_ and debug_, which must exist first.
  ServerEventLog log_{events_, debug_};
};

TEST_F(FolderWritableTest, CreatesTheFolderAndLeavesNoFileBehind) {
  EXPECT_TRUE(IsFolderWritable("Logs\\Sub\\", home_.Path(), texts_, log_));
  EXPECT_TRUE(fs::is_directory(home_ / "Logs/Sub"));
  EXPECT_TRUE(fs::is_empty(home_ / "Logs/Sub"));
  // An absolute path is taken as it stands and not placed below the home folder.
  EXPECT_TRUE(IsFolderWritable((home_ / "abs").string(), home_.Path(), texts_, log_));
  EXPECT_TRUE(events_.Entries().empty());
}

TEST_F(FolderWritableTest, FailuresAnswerFalseAndReachTheEventLog) {
  // A plain file where a parent folder is needed makes creating "file\sub" fail.
  test::WriteFileBytes(home_ / "file", "x");
  EXPECT_FALSE(IsFolderWritable("file\\sub", home_.Path(), texts_, log_));
  EXPECT_FALSE(IsFolderWritable("", home_.Path(), texts_, log_));
  const auto entries = events_.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(entries[0].category, 3);
  // Compares just the start, because the reason after it is the system's own text.
  EXPECT_EQ(entries[0].message.rfind("Could not access directory \"file\\sub\". Error: ", 0), 0u);
  EXPECT_EQ(entries[1].message, "Could not access directory \"\". Error: The path cannot be found.");
}

}  // namespace
}  // namespace kx
