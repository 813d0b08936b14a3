// The whole server after its stores were reloaded: logged-in sessions take the reloaded users.
// The log-in service's own tests are in login/login_service_test.cpp.

#include <gtest/gtest.h>

#include "core/storage/document/access_rights.h"
#include "server/core/dm_server.h"
#include "tests/support/login_test_server.h"

namespace kx {
namespace {

using test::LoginTestServer;

// Swaps the server's user objects under three live sessions and checks what each session holds
// afterwards. Ann and bob are saved and logged in, then bob is taken out of the settings and saved
// again, so the reload reads stores with ann but without him. Ann's session must move to a new
// object with her session state, bob's must be cut off, and the backup user's must follow its own
// replacement.
TEST(ReloadedStores, SessionsTakeTheReloadedUserAndLoseAUserThatIsGone) {
  LoginTestServer server;
  TdmServer& dm = server.Server();
  dm.LoadStores();
  const auto ann = server.AddUser("ann", "pw");
  const auto bob = server.AddUser("bob", "pw");
  dm.SetModified();
  dm.Stores().SaveInfo();

  TKey256 user_key{};
  user_key[0] = 5;
  const auto log_in = [&](const std::shared_ptr<TKVLUserObject>& user, bool console) {
    auto session = server.NewSession("10.0.0." + std::to_string(console ? 9 : 8));
    TLoginCompletion completion;
    completion.client_type = console ? kRequestServerManagerLogin : kRequestClientLogin;
    completion.control_panel = console;
    completion.key = user_key;
    dm.CompleteLogin(*session.context, user, std::move(completion));
    return session;
  };
  const auto ann_session = log_in(ann, true);
  const auto bob_session = log_in(bob, false);
  std::shared_ptr<TKVLUserObject> backup;
  server.EditSettings([&](TKVLServerSettingsStorage& s) { backup = s.SharedBackupClient(); });
  const auto mirror_session = log_in(backup, false);
  ann->SetCurrentFile("Sales.kvbd");

  // The file on disk no longer has bob.
  server.EditSettings([&](TKVLServerSettingsStorage& s) { s.Users.Remove(bob.get()); });
  dm.SetModified();
  dm.Stores().SaveInfo();
  dm.Stores().ReloadStores();

  const auto reloaded = ann_session.context->Client();
  ASSERT_NE(reloaded, nullptr);
  // A new object with the same ID shows that the context was pointed at the reloaded user and did
  // not keep the old one.
  EXPECT_NE(reloaded, ann);
  EXPECT_EQ(reloaded->ID(), ann->ID());
  const TKVLUserSession state = reloaded->Session();
  EXPECT_TRUE(state.Connected);
  EXPECT_TRUE(state.ControlPanel);
  EXPECT_EQ(state.CurrentIP, "10.0.0.9");
  EXPECT_EQ(state.CurrentFile, "Sales.kvbd");
  EXPECT_EQ(reloaded->Key(), user_key);
  EXPECT_FALSE(ann->Connected()) << "the replaced object has no session left";

  EXPECT_EQ(bob_session.context->Client(), nullptr);
  EXPECT_FALSE(bob_session.connection->Connected());
  EXPECT_EQ(bob_session.connection->Frames().size(), 0u) << "dropped without the close notice";

  ASSERT_NE(mirror_session.context->Client(), nullptr);
  EXPECT_NE(mirror_session.context->Client(), backup);
  EXPECT_EQ(mirror_session.context->UserID(), kBackupUserID);
}

}  // namespace
}  // namespace kx
