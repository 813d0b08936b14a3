// E-mail from the built kx_server to a local mail server (aiosmtpd): a client log-in with the
// second factor by e-mail gets its code in the mail and logs in with it, and the log-in's
// notification reaches the rule's recipient.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "core/client/protocol_client.h"
#include "tests/support/alert_test_data.h"
#include "tests/support/build_paths.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/smtp_peer.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

// The mail server starts first because its port goes into the seeded settings. The first log-in
// stops at the second factor, the code is cut out of the mail, and a new connection repeats the
// name and password together with it. Messages accumulate over the whole test, so index 0 is the
// code and index 1 the notification.
TEST(MailE2E, AnEmailedCodeLogsInAndTheLogInIsNotified) {
  test::SmtpPeer peer;
  peer.Start();
  test::ServerProcess server(test::ServerProgram());
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    s.SMTPSettings.SMTPServer = "127.0.0.1";
    s.SMTPSettings.SMTPPort = peer.Port();
    s.SMTPSettings.SenderEMail = "server@kx.test";
    s.SMTPSettings.SenderName = "Kelvane Server";
    s.TwoFactorEnabled = true;
    s.TwoFactorMode = 1;  // codes by e-mail
    test::AddPasswordUser(s, "carol", "carol-secret").EMail = "carol@x.test";
    test::AddRule(s, taConnectUser, {"audit@x.test"});
  });
  ASSERT_TRUE(server.Start()) << server.Output();

  ProtocolClient first(30s);
  first.Connect("127.0.0.1", server.Port());
  first.ExchangeKeys();
  const TCSDataPacket asked = first.Request(MakePacket(kRequestClientLogin, "{}", "carol", "carol-secret"));
  EXPECT_EQ(asked.dwResult, kStatusTwoFactorCode) << asked.GetText();
  ASSERT_TRUE(peer.WaitForMessages(1)) << server.Output();
  auto messages = peer.Messages();
  // Exactly one mail: the log-in that still waits for its code has not set off the rule.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcpt_to, std::vector<std::string>{"carol@x.test"});
  // The match holds iterators into messages[0].body, so messages must stay unchanged until code[1]
  // has been read; it is assigned again only after the second log-in.
  std::smatch code;
  // Six digits must be followed directly by the line end: "authentication: 123456" gives 123456,
  // while seven digits would not match.
  ASSERT_TRUE(std::regex_search(messages[0].body, code, std::regex(R"(authentication: (\d{6})\r\n)")));

  ProtocolClient second(30s);
  second.Connect("127.0.0.1", server.Port());
  second.ExchangeKeys();
  // The code travels as JSON in the field that was an empty object in the first attempt.
  const TCSDataPacket logged_in = second.Request(
      MakePacket(kRequestClientLogin, "{\"code\":\"" + code[1].str() + "\"}", "carol", "carol-secret"));
  EXPECT_EQ(logged_in.dwResult, kStatusOK) << logged_in.GetText();

  // The log-in's answer does not show that the notification has been delivered, so the test waits
  // for the second mail.
  ASSERT_TRUE(peer.WaitForMessages(2)) << server.Output();
  messages = peer.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].rcpt_to, std::vector<std::string>{"audit@x.test"});
  EXPECT_EQ(messages[1].subject, "Kelvane Enterprise Server Notification - A registered user has connected to server.");
  // With the line end in the pattern, carol has to be the whole value and not just its beginning.
  EXPECT_NE(messages[1].body.find("User Name: carol\r\n"), std::string::npos) << messages[1].body;
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  EXPECT_NE(test::ReadFileBytes(server.Home() / "Logs" / "email.log").find("Sending to: audit@x.test"),
            std::string::npos);
}

}  // namespace
}  // namespace kx
