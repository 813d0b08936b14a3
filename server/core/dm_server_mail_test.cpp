// The server's e-mail as the hosts create it: the creation makes the e-mail sender thread (a log
// that cannot be opened fails it), and an e-mailed second-factor code reaches a real mail server
// (aiosmtpd) through the server's queue. The notification center's own mail is in
// mail/notification_center_mail_test.cpp.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <utility>

#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "platform/registry.h"
#include "server/core/dm_server.h"
#include "server/core/login/two_factor.h"
#include "tests/support/login_users.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/smtp_peer_settings.h"
#include "tests/support/stored_settings.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using test::SmtpPeer;

class ServerMailWiring : public testing::Test {
protected:
  ServerMailWiring() : server_(home_.Path(), events_, debug_) {}

  // Creates the server over a settings file that names the peer as the mail server.
  void Create(const SmtpPeer& peer, const std::function<void(TKVLServerSettingsStorage&)>& edit = {}) {
    test::SeedSettingsFile(home_.Path(), [&](TKVLServerSettingsStorage& storage) {
      test::SendThroughPeer(storage.SMTPSettings, peer);
      if (edit) edit(storage);
    });
    test::TuneForPeer(server_.Notifications().EmailTuning(), peer);
    ASSERT_TRUE(server_.DataModuleCreate(Registry(home_ / "machine.ini"))) << server_.CreationFailure();
    ASSERT_TRUE(server_.Notifications().EmailSender());
  }

  template <class Edit>
  auto EditSettings(Edit&& edit) {
    return test::WithStoredSettings(server_.Stores(), std::forward<Edit>(edit));
  }

  TKVLUserObject& User(const std::string& name) {
    return *EditSettings([&](TKVLServerSettingsStorage& s) { return s.Users.FindByName(name); });
  }

  test::TempDir home_;
  MemoryEventLog events_;
  DebugLog debug_;
  TdmServer server_;
};

TEST_F(ServerMailWiring, AnEmailLogThatCannotBeOpenedFailsTheCreation) {
  std::filesystem::create_directories(home_ / "Logs" / "email.log");  // a folder where the file goes
  EXPECT_FALSE(server_.DataModuleCreate(Registry(home_ / "machine.ini")));
  EXPECT_NE(server_.CreationFailure().find("email.log"), std::string::npos) << server_.CreationFailure();
  EXPECT_FALSE(server_.Notifications().EmailSender());
}

TEST_F(ServerMailWiring, AnEmailedSecondFactorCodeArrivesAndLogsIn) {
  SmtpPeer peer;
  peer.Start();
  Create(peer, [](TKVLServerSettingsStorage& storage) {
    storage.TwoFactorEnabled = true;
    storage.TwoFactorMode = 1;  // codes by e-mail
    test::AddPasswordUser(storage, "bob", "pw").EMail = "bob@x.test";
  });
  TKVLUserObject& bob = User("bob");
  EXPECT_THROW(server_.Login().CheckTwoFA(bob, "", "", "", false), ETwoFactorBadCode);
  ASSERT_TRUE(peer.WaitForMessages(1));
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcpt_to, std::vector<std::string>{"bob@x.test"});
  EXPECT_EQ(messages[0].subject, "Authentication code for Kelvane Server login");
  std::smatch code;
  ASSERT_TRUE(std::regex_search(messages[0].body, code, std::regex(R"(authentication: (\d{6})\r\n)")))
      << messages[0].body;
  EXPECT_NO_THROW(server_.Login().CheckTwoFA(bob, "", code[1].str(), "", false));

  // Without a mail server a code that could never arrive is not promised.
  EditSettings([](TKVLServerSettingsStorage& storage) { storage.SMTPSettings.SMTPServer.clear(); });
  server_.SMTPSettingsChanged();
  try {
    server_.Login().CheckTwoFA(bob, "", "", "", false);
    ADD_FAILURE() << "no exception";
  } catch (const ETwoFactorBadCode&) {
    ADD_FAILURE() << "a code was promised";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(),
                 "Failed to send verification code by Email. Please contact your Administrator of Kelvane Server.");
  }
}

}  // namespace
}  // namespace kx
