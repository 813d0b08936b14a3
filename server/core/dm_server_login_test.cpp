// TdmServer's log-in services on their own: how AuthenticateUser finds and checks a user, the
// console guard, and sessions after the stores were reloaded.

#include <gtest/gtest.h>

#include "core/storage/document/access_rights.h"
#include "platform/os_error_text.h"
#include "server/core/dm_server.h"
#include "tests/support/login_test_server.h"

namespace kx {
namespace {

using test::LoginTestServer;

// Four users and one fake Windows account cover the ways a name can be matched and a password
// checked. The tests reduce every outcome to a string through Authenticate, so a user found and a
// refusal are compared the same way.
class AuthenticateUser : public testing::Test {
protected:
  AuthenticateUser() {
    server_.AddUser("annie", "pw", 0, [](TKVLUserObject& u) { u.UPN = "Ann@Corp.Example"; });
    // Bob is stored with an empty password and directory mode, so a log-in with "pw" can succeed
    // only through the EXAMPLE account added below.
    server_.AddUser("Bob", "", 0, [](TKVLUserObject& u) { u.SetAuthMode(kAuthModeDirectory); });
    server_.AddUser("azure", "pw", 0, [](TKVLUserObject& u) { u.SetAuthMode(kAuthModeAzure); });
    server_.AddUser("chief", "boss", kRoleSuperAdmin, [](TKVLUserObject& u) { u.SetDisabled(true); });
    server_.Accounts().AddAccount("EXAMPLE", "bob", "pw");
  }

  // The name of the user found, or the refusal's code (0 for a refusal without one).
  std::string Authenticate(const std::string& name, const std::string& password) {
    // Each call gets its own session, so no attempt can see what an earlier one left behind.
    auto session = server_.NewSession();
    try {
      const auto user = server_.Server().AuthenticateUser(*session.context, name, SecureString(password));
      EXPECT_EQ(session.context->Client(), nullptr) << "authentication alone sets nothing";
      return server_.ReadUser(*user, [](const TKVLUserObject& u) { return u.Name(); });
    } catch (const EOSError& e) {
      // Only EOSError becomes text; another exception type leaves the helper and fails the test.
      return "error " + std::to_string(e.Code());
    }
  }

  LoginTestServer server_;
};

TEST_F(AuthenticateUser, FindsByPrincipalNameOrByTheNamePart) {
  EXPECT_EQ(Authenticate("ann@corp.example", "pw"), "annie");
  EXPECT_EQ(Authenticate("CORP\\annie", "pw"), "annie");
  EXPECT_EQ(Authenticate(" annie ", "pw"), "annie");
  // The name part alone would match annie, yet this principal name is refused, unlike CORP\annie
  // above.
  EXPECT_EQ(Authenticate("annie@other.example", "pw"), "error 1326");
  EXPECT_EQ(Authenticate("nobody", "pw"), "error 1326");
  EXPECT_EQ(Authenticate("azure", "pw"), "error 1821");
  // The super administrator is never refused as disabled.
  EXPECT_EQ(Authenticate("chief", "boss"), "chief");
}

TEST_F(AuthenticateUser, AWindowsAccountIsTriedInTheDomainItsLabelsAndTheDefaultDomain) {
  // The fake folds names; the order of the domains is what counts.
  EXPECT_EQ(Authenticate("CORP.EXAMPLE\\bob", "pw"), "Bob");
  using Checked = std::vector<std::pair<std::string, std::string>>;
  // The full domain comes first, then its labels from left to right. The account is registered
  // under EXAMPLE, so the third try is the one that succeeds.
  EXPECT_EQ(server_.Accounts().checked, (Checked{{"corp.example", "bob"}, {"corp", "bob"}, {"example", "bob"}}));
  // The fake's list grows across calls, so it is cleared before each attempt whose checks are
  // compared.
  server_.Accounts().checked.clear();
  EXPECT_EQ(Authenticate("bob", "wrong"), "error 1326");
  // A bare name brings no domain of its own; both tries go to corp, and the repeat is part of the
  // expected list.
  EXPECT_EQ(server_.Accounts().checked, (Checked{{"corp", "bob"}, {"corp", "bob"}}));
  server_.Accounts().checked.clear();
  EXPECT_EQ(Authenticate("CORP.EXAMPLE\\bob", ""), "error 1326");
  EXPECT_TRUE(server_.Accounts().checked.empty()) << "an empty password is never offered";
}

TEST(ServerManagerAccess, AConsoleSessionOrAServerRole) {
  LoginTestServer server;
  auto session = server.NewSession();
  EXPECT_THROW(server.Server().CheckServerManagerAccess(*session.context), EOSError);
  const auto reader = server.AddUser("reader", "pw", kRoleLogReader);
  const auto plain = server.AddUser("plain", "pw");
  server.Server().Sessions().SetClient(*session.context, plain);
  EXPECT_THROW(server.Server().CheckServerManagerAccess(*session.context), EOSError);
  // The same user passes once the control panel flag is set, without any role; reader below passes
  // by its role without the flag.
  plain->SetControlPanel(true);
  EXPECT_NO_THROW(server.Server().CheckServerManagerAccess(*session.context));
  server.Server().Sessions().SetClient(*session.context, reader);
  EXPECT_NO_THROW(server.Server().CheckServerManagerAccess(*session.context));
}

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
  // Set on the old object after its log-in, so the reloaded one can have it only if the reload
  // carries the session state over.
  ann->SetCurrentFile("Sales.kvbd");

  // The file on disk no longer has bob.
  server.EditSettings([&](TKVLServerSettingsStorage& s) { s.Users.Remove(bob.get()); });
  dm.SetModified();
  dm.Stores().SaveInfo();
  dm.Stores().ReloadStores();

  // The context must now point to a new object with the same ID, since the reload replaces user
  // objects instead of refilling them.
  const auto reloaded = ann_session.context->Client();
  ASSERT_NE(reloaded, nullptr);
  EXPECT_NE(reloaded, ann);
  EXPECT_EQ(reloaded->ID(), ann->ID());
  const TKVLUserSession state = reloaded->Session();
  EXPECT_TRUE(state.Connected);
  EXPECT_TRUE(state.ControlPanel);
  EXPECT_EQ(state.CurrentIP, "10.0.0.9");
  EXPECT_EQ(state.CurrentFile, "Sales.kvbd");
  EXPECT_EQ(reloaded->Key(), user_key);
  EXPECT_FALSE(ann->Connected()) << "the replaced object has no session left";

  // With no user left to take over, the context loses its client and the connection is closed.
  EXPECT_EQ(bob_session.context->Client(), nullptr);
  EXPECT_FALSE(bob_session.connection->Connected());
  EXPECT_EQ(bob_session.connection->Frames().size(), 0u) << "dropped without the close notice";

  // The backup user was never added by this test but taken from the storage; its session must also
  // move to the new object, recognised by its fixed ID.
  ASSERT_NE(mirror_session.context->Client(), nullptr);
  EXPECT_NE(mirror_session.context->Client(), backup);
  EXPECT_EQ(mirror_session.context->UserID(), kBackupUserID);
}

}  // namespace
}  // namespace kx
