// Fetches and closes on many sessions at once, while the console's list rebuilds who has which
// database open and pushes go to the sessions of each database, against the real server.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/storage/protocol/packet.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/admin_documents.h"
#include "server/handlers/database_read_handlers.h"
#include "tests/support/database_test_server.h"
#include "tests/support/login_users.h"
#include "tests/support/push_to_others.h"
#include "tests/support/session_test_doubles.h"

namespace kx {
namespace {

using test::DatabaseTestServer;

// Four readers each fetch and close 15 times while one more thread rebuilds the list and pushes.
// The checks run only after the threads are joined, on the failure count and on the state the
// closes leave behind.
TEST(DatabaseReadConcurrency, FetchesClosesListsAndPushesAtOnce) {
  constexpr int kReaders = 4;
  constexpr int kRounds = 15;
  DatabaseTestServer t;
  TdmServer& server = t.Server();
  const char* names[] = {"Sales.kvbe", "Hr.kvbe"};
  std::vector<std::unique_ptr<TPassFile>> documents;
  std::vector<std::shared_ptr<TKVLFileObject>> files;
  for (const char* name : names) {
    documents.push_back(DatabaseTestServer::Document(20));
    files.push_back(t.AddDatabase(name, documents.back().get()));
  }
  struct Reader {
    std::shared_ptr<TKVLUserObject> user;
    std::shared_ptr<test::RecordingConnection> connection;
    std::shared_ptr<TKXContext> context;
  };
  std::vector<Reader> readers;
  for (int i = 0; i < kReaders; ++i) {
    Reader reader;
    {
      // The inner block ends this guard once the user and its rights are in place, so the settings
      // monitor is not held while the session is set up below.
      MonitorGuard guard(t.Settings().Monitor());
      TKVLUserObject& user = test::AddPasswordUser(t.Settings(), "reader" + std::to_string(i), SecureString("pw"));
      reader.user = t.Settings().Users.SharedOf(&user);
      for (const auto& file : files) {
        // Each reader gets rights on both databases, so a refused fetch counts as a failure and
        // not as an expected answer.
        TKVLAccessRights& rights = file->AccessUsers.Add();
        rights.UserID = user.ID();
        rights.Attr = kRightAccess | kRightRead;
      }
    }
    reader.connection = std::make_shared<test::RecordingConnection>();
    reader.context = std::make_shared<TKXContext>(i + 1, "127.0.0." + std::to_string(i + 1), 4000, reader.connection);
    server.Sessions().Add(reader.context);
    reader.context->SetTransportKey(TKey256{}, true);
    reader.context->FClientType = kRequestClientLogin;
    server.Sessions().SetClient(*reader.context, reader.user);
    readers.push_back(std::move(reader));
  }

  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kReaders; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        // Reader 0 starts with Sales and goes on to Hr, reader 1 the other way round, so different
        // sessions can work on the same and on different databases at once.
        const char* name = names[(i + round) % 2];
        // Taken anew in each round and held across both the fetch and the close.
        StoresReadLock stores(server.Stores());
        TCSDataPacket fetch;
        fetch.SetText(name);
        if (!HandleGetDatabase(server, *readers[i].context, fetch)) ++failures;
        TCSDataPacket close;
        close.SetText(name);
        if (!HandleCloseDatabase(server, *readers[i].context, close)) ++failures;
      }
    });
  }
  std::thread lister([&] {
    // The flag is looked at only between passes, so a pass that has begun also finishes its push.
    while (!stop) {
      StoresReadLock stores(server.Stores());
      XmlDocument document = NewServerInfoDocument();
      BuildDatabasesXML(server, document.DocumentElement(), nullptr);
      TCSDataPacket push;
      push.dwRequestType = 0x16101;
      push.SetData("entry");
      test::PushToOthers(server, nullptr, push, names[0]);
    }
  });
  // The readers are joined before the flag is set, so the lister can run beside them to the end.
  // Joining the lister before setting the flag would wait forever.
  for (auto& thread : threads) thread.join();
  stop = true;
  lister.join();

  EXPECT_EQ(failures.load(), 0);
  // The last step of each round is a close, which clears the session's open database.
  for (const Reader& reader : readers) EXPECT_FALSE(reader.context->OpenDatabase().file);
  // With every session closed, the list of who has a database open is empty once rebuilt.
  {
    StoresReadLock stores(server.Stores());
    XmlDocument document = NewServerInfoDocument();
    BuildDatabasesXML(server, document.DocumentElement(), nullptr);
    MonitorGuard guard(t.Settings().Monitor());
    for (const auto& file : files) EXPECT_EQ(file->RWUsers.Count(), 0u) << file->Name();
  }
  // Clients are detached and sessions removed while the server and the readers still exist.
  for (const Reader& reader : readers) {
    server.Sessions().SetClient(*reader.context, nullptr);
    server.Sessions().Remove(*reader.context);
  }
}

}  // namespace
}  // namespace kx
