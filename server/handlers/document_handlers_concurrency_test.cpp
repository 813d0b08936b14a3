// Two sessions upload versions of one document while a third downloads it and a fourth adds
// categories, against the real server: every download is one whole version, the later move
// wins, and no temporary file is left.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/core/databases/database_files.h"
#include "server/handlers/category_icon_handlers.h"
#include "server/handlers/document_handlers.h"
#include "tests/support/handler_database_fixture.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Covers both directions: an upload asks for read and modify, a download for read and access.
constexpr std::uint32_t kAll = kRightAccess | kRightRead | kRightModify;

// Gives each writer and round its own length, fill letter and prefix, so a mixture of two versions
// equals none of them. Version(1, 3) starts as 66539 letters 'b'; its first 16 are replaced by the
// 4 characters "1:3:", leaving 66527 bytes.
std::string Version(int writer, int round) {
  std::string content(64 * 1024 + writer * 1000 + round, static_cast<char>('a' + writer));
  content.replace(0, 16, std::to_string(writer) + ":" + std::to_string(round) + ":");
  return content;
}

class DocumentConcurrency : public test::HandlerDatabaseFixture {};

TEST_F(DocumentConcurrency, DownloadsSeeWholeVersionsWhileTwoSessionsUpload) {
  TInfo2Item& doc = Document().Passwords.Add();
  doc.ID = "shared.txt";
  doc.SetInfoClass(icDocument);
  const std::string fp = doc.FingerPrint;
  Create();
  std::vector<Session> sessions;
  for (int i = 0; i < 4; ++i) {
    const auto user = AddUser("user" + std::to_string(i));
    Permit(user->ID(), kAll);
    sessions.push_back(NewSession(user));
  }
  constexpr int kRounds = 12;
  // Stored before the threads start, so that the downloader cannot meet a missing file. Its
  // content is also in the expected set below.
  ASSERT_TRUE(Run(HandleUploadDocument, sessions[0], 0x16400, Version(0, 0), fp).ok);

  std::set<std::string> uploaded;
  for (int w = 0; w < 2; ++w) {
    for (int r = 0; r < kRounds; ++r) uploaded.insert(Version(w, r));
  }
  // Only the download thread appends here, and the main thread reads it after the joins, so it
  // needs no lock.
  std::vector<std::string> seen;
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    // The writer number is captured by value because the loop variable changes while the thread
    // runs.
    threads.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) EXPECT_TRUE(Run(HandleUploadDocument, sessions[w], 0x16400, Version(w, r), fp).ok);
    });
  }
  threads.emplace_back([&] {
    for (int r = 0; r < kRounds; ++r) {
      const Answer answer = Run(HandleDownloadDocument, sessions[2], 0x16401, "", fp);
      EXPECT_TRUE(answer.ok) << answer.text;
      seen.push_back(answer.data);
    }
  });
  threads.emplace_back([&] {
    for (int r = 0; r < kRounds; ++r) {
      EXPECT_TRUE(Run(HandleAddCategory, sessions[3], 0x16200, "c" + std::to_string(r)).ok);
    }
  });
  for (auto& t : threads) t.join();

  for (const std::string& content : seen) EXPECT_EQ(uploaded.count(content), 1u) << content.substr(0, 16);
  const std::string last = Run(HandleDownloadDocument, sessions[2], 0x16401, "", fp).data;
  // Each writer uploads its rounds in order, so whichever file move came last belongs to a final
  // round, 11, of one of the two.
  EXPECT_TRUE(last == Version(0, kRounds - 1) || last == Version(1, kRounds - 1));
  // The names c0 to c11 are distinct, so a smaller count means that an addition was lost beside
  // the uploads.
  EXPECT_EQ(WithDocument([](TPassFile& d) { return d.Categories.Count(); }), static_cast<std::size_t>(kRounds));
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(DatabaseFolder(t_.StorageDir(), kDatabase))) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    ++files;
  }
  EXPECT_EQ(files, 2u);  // the database's document and the stored file
}

}  // namespace
}  // namespace kx
