/*
 * Sends real messages through SendMailMessage to an SMTP peer run by the test and compares what
 * arrives with what was sent. A table varies TLS and log-in, and a second test gives settings that
 * are refused before a connection is made.
 */
#include "platform/mail/smtp_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/mail/mime_message.h"
#include "tests/support/smtp_peer.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using test::SmtpPeer;
using test::SmtpPeerOptions;
using test::SmtpPeerTls;

constexpr const char* kAccount = "console";
constexpr const char* kPassword = "t3st-Pa55";

// The body has no line break at its end; the delivery test expects it to arrive with a closing CR
// LF.
std::string Message(const std::vector<std::string>& recipients, const std::string& subject) {
  TMailMessageParts parts;
  parts.sender_name = "Kelvane Console";
  parts.sender_address = "console@kx.test";
  parts.recipients = recipients;
  parts.subject = subject;
  parts.body = "Sent by one call.\r\nSecond line.";
  return BuildMimeMessage(parts, std::chrono::system_clock::now(), NewMessageID(parts.sender_address));
}

TEST(SendMailMessage, OneCallDeliversOneMessageUnderTheTlsAndLogInSettings) {
  struct Case {
    const char* name;
    SmtpPeerTls peer_tls;
    bool use_ssl;
    std::int32_t use_tls;
    const char* password;  // empty: no log-in
    bool delivered;
  } cases[] = {
      {"plain", SmtpPeerTls::None, false, utNoTLSSupport, "", true},
      {"STARTTLS with log-in", SmtpPeerTls::StartTls, true, utUseRequireTLS, kPassword, true},
      {"STARTTLS with a wrong password", SmtpPeerTls::StartTls, true, utUseRequireTLS, "wrong-Pa55", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpPeerOptions options;
    options.tls = c.peer_tls;
    // An empty password in the case switches log-in off on both sides. Otherwise the peer gets the
    // right password and the settings get the case's, which may be wrong.
    const bool login = std::string(c.password).size() > 0;
    if (login) {
      options.account = kAccount;
      options.password = kPassword;
    }
    SmtpPeer peer(options);
    peer.Start();
    TSMTPSettings settings;
    settings.SMTPServer = "127.0.0.1";
    settings.SMTPPort = peer.Port();
    settings.UseSSL = c.use_ssl;
    settings.UseTLS = c.use_tls;
    settings.SSLVersion = sslvTLSv1_2;
    if (login) {
      settings.AuthenticationType = 1;
      settings.SMTPAccount = kAccount;
      settings.SMTPPassword = SecureString(c.password);
    }
    SmtpTransferOptions transfer;
    // Certificates are verified over TLS, so the transfer has to be given the peer's own CA file.
    if (c.peer_tls != SmtpPeerTls::None) transfer.ca_file = peer.CaFile();
    transfer.connect_timeout = 10s;
    transfer.response_timeout = 20s;
    const std::vector<std::string> recipients = {"ann@x.test", "bob@x.test"};
    const std::string error =
        SendMailMessage(settings, {"console@kx.test", recipients, Message(recipients, "Test message")}, transfer);
    if (c.delivered) {
      EXPECT_EQ(error, "");
      ASSERT_TRUE(peer.WaitForMessages(1));
      const auto messages = peer.Messages();
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].mail_from, "console@kx.test");
      EXPECT_EQ(messages[0].rcpt_to, recipients);
      EXPECT_EQ(messages[0].subject, "Test message");
      EXPECT_EQ(messages[0].body, "Sent by one call.\r\nSecond line.\r\n");
    } else {
      EXPECT_NE(error, "");
      EXPECT_EQ(error.find("wrong-Pa55"), std::string::npos) << "the password is not in the error text";
      EXPECT_EQ(peer.MessageCount(), 0u);
    }
  }
}

TEST(SendMailMessage, AnUnusableServerIsAnErrorWithoutAConnection) {
  const std::vector<std::string> recipients = {"ann@x.test"};
  const std::string content = Message(recipients, "x");
  TSMTPSettings settings;
  // The slash is not a host character, so the name is refused although port 25 is valid. Below,
  // the host is valid and 70000 exceeds 65535, so the error names the port.
  settings.SMTPServer = "mail.x.test/evil";
  settings.SMTPPort = 25;
  EXPECT_NE(SendMailMessage(settings, {"a@x.test", recipients, content}).find("is not valid"), std::string::npos);
  settings.SMTPServer = "127.0.0.1";
  settings.SMTPPort = 70000;
  EXPECT_NE(SendMailMessage(settings, {"a@x.test", recipients, content}).find("port 70000"), std::string::npos);
}

}  // namespace
}  // namespace kx
