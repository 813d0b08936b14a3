// The database store under concurrent use: one load however many open at once, and opens,
// changes, saves, exports, rights and private databases made under the settings storage's lock,
// all at once, without a lock time-out.

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "server/core/databases/database_store.h"
#include "server/core/net/kx_context.h"
#include "server/core/net/session_list.h"
#include "tests/support/database_store_parts.h"
#include "tests/support/session_test_doubles.h"

namespace kx {
namespace {

using test::DatabaseStoreParts;

// The barrier lets the eight threads go together, so their opens overlap. Each then copies the
// shared pointer under the database's lock. With one load the counter reads 1 and the eight
// pointers are equal; a second load would raise the counter to 2.
TEST(DatabaseStoreConcurrency, EightThreadsOpeningOneDatabaseLoadItOnce) {
  DatabaseStoreParts t;
  auto document = DatabaseStoreParts::Document(20);
  auto file = t.AddDatabase("Team.kvbe", document.get());
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  // Sized before the threads start, so each thread writes its own element without a lock and the
  // storage does not move; the joins make the writes visible here.
  std::vector<std::shared_ptr<TPassFile>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      t.Store().OpenFileObject(*file);
      MonitorGuard guard(file->Monitor());
      seen[i] = file->FileData;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(t.Store().DocumentsLoaded(), 1u);
  for (const auto& document_seen : seen) EXPECT_EQ(document_seen, seen.front());
}

// Seven threads run together: two writers, a saver, a settings writer, two exporters and a maker
// of private databases. The end state is checked after they have joined.
TEST(DatabaseStoreConcurrency, OpensSavesExportsAndPrivateDatabasesAtOnce) {
  DatabaseStoreParts t;
  auto document = DatabaseStoreParts::Document(20);
  auto file = t.AddDatabase("Team.kvbe", document.get());
  std::shared_ptr<TKVLUserObject> reader;
  {
    MonitorGuard guard(t.Settings().Monitor());
    t.Settings().AutoCreatePrivateDB = true;
    reader = t.Settings().Users.SharedOf(&t.Settings().Users.Add());
    reader->SetName("reader");
    TKVLAccessRights& rights = file->AccessUsers.Add();
    rights.UserID = reader->ID();
    rights.Attr = kRightRead | kRightAccess;
  }
  // The export reads the user from the session, as a request's does.
  SessionList sessions;
  auto context = std::make_shared<TKXContext>(1, "127.0.0.1", 1, std::make_shared<test::RecordingConnection>());
  sessions.Add(context);
  sessions.SetClient(*context, reader);
  context->FClientType = kRequestClientLogin;

  std::mutex failures_mutex;
  std::vector<std::string> failures;
  // Turns an exception in a thread's work into a text in failures. One that left the thread's
  // function would end the whole test program through std::terminate.
  const auto guarded = [&](auto work) {
    return [&, work] {
      try {
        work();
      } catch (const std::exception& e) {
        std::lock_guard lock(failures_mutex);
        failures.push_back(e.what());
      }
    };
  };
  constexpr int kRounds = 25;
  std::atomic<int> changes{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    // w is captured by value, since the loop changes it while the thread runs.
    threads.emplace_back(guarded([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        t.Store().OpenFileObject(*file);
        DatabaseStoreParts::Touch(*file, "w" + std::to_string(w) + "-" + std::to_string(i));
        ++changes;
      }
    }));
  }
  threads.emplace_back(guarded([&] {
    for (int i = 0; i < kRounds; ++i) t.Store().SaveFileObjects();
  }));
  // The settings, with the databases' permissions and open-user lists, are written meanwhile.
  threads.emplace_back(guarded([&] {
    for (int i = 0; i < kRounds; ++i) t.Stores().SaveInfo();
  }));
  for (int e = 0; e < 2; ++e) {
    threads.emplace_back(guarded([&] {
      for (int i = 0; i < kRounds; ++i) {
        MemoryStream copy = t.Store().GetPasswordFile(*context, *file);
        if (copy.Size() == 0) throw Exception("an empty copy");
        if ((t.Store().GetEffectiveRights(reader.get(), *file, nullptr) & kRightRead) == 0) {
          throw Exception("rights lost");
        }
      }
    }));
  }
  threads.emplace_back(guarded([&] {
    for (int i = 0; i < 8; ++i) {
      TKVLServerSettingsStorage& settings = t.Settings();
      // Held from adding the user to the end of CreatePrivateDB, so the store is entered with this
      // lock already taken while the other threads are at work.
      MonitorGuard guard(settings.Monitor());
      TKVLUserObject& user = settings.Users.Add();
      user.SetName("new user " + std::to_string(i));
      t.Store().CreatePrivateDB(user);
    }
  }));
  for (auto& thread : threads) thread.join();
  // The macro evaluates the streamed part only when the check fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(failures.empty()) << failures.front();

  // Changes made after the saver's last round may still be in memory alone; this save brings them
  // to the file read below.
  t.Store().SaveFileObjects();
  {
    MonitorGuard guard(file->Monitor());
    EXPECT_FALSE(file->DataModified());
  }
  auto saved = LoadPassFileFromFile(t.StorageDir() / "Team.dbp" / "_database.kvbd", t.AdminKey());
  // 20 entries to begin with and one more per change: 2 writers with 25 rounds each give 70.
  EXPECT_EQ(saved->Passwords.Count(), 20u + static_cast<std::size_t>(changes.load()));
  MonitorGuard guard(t.Settings().Monitor());
  // Team.kvbe and the eight private databases.
  EXPECT_EQ(t.Settings().FileObjects.Count(), 9u);
  sessions.SetClient(*context, nullptr);
  sessions.Remove(*context);
}

}  // namespace
}  // namespace kx
