// The e-mail sender thread against a real mail server (aiosmtpd, tests/support/smtp_peer.h):
// TLS and log-in settings, a message the server refuses, and the messages AddMessage refuses.
// The failed-passes limit and the way back are tested through the notification center
// (notification_center_mail_test).

#include "server/core/mail/email_sender.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/base/exceptions.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_texts.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/smtp_peer_settings.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using test::SmtpPeer;
using test::SmtpPeerOptions;
using test::SmtpPeerTls;

// The peer and the sender both get this account and password in the log-in cases, and the log is
// later searched for the password.
constexpr const char* kAccount = "notifier";
constexpr const char* kPassword = "s3cret-Pa55";

// Each test gets a fresh log folder and event log. A sender made in a test is a local of that
// test, so it is destroyed before the members it refers to.
class EmailSenderTest : public testing::Test {
protected:
  // Every call fills a new settings object, so a case can change its own copy without touching
  // those of other cases.
  static TSMTPSettings SettingsFor(const SmtpPeer& peer) {
    TSMTPSettings settings;
    test::SendThroughPeer(settings, peer);
    return settings;
  }

  std::unique_ptr<TEmailSenderThread> MakeSender(const TSMTPSettings& settings, const std::filesystem::path& ca = {},
                                                 std::size_t queue_limit = 10000) {
    // The short pass period lets several passes, and so repeated attempts, happen within a test's
    // wait. An empty ca_file is a case of its own: the peer's certificate is then expected to be
    // refused.
    TEmailSenderTuning tuning;
    tuning.pass_period = 10ms;
    tuning.ca_file = ca;
    tuning.queue_limit = queue_limit;
    tuning.connect_timeout = 5s;
    tuning.response_timeout = 10s;
    return std::make_unique<TEmailSenderThread>(logs_.Path(), settings, log_, translator_, tuning);
  }

  // The e-mail log without the time stamps.
  std::vector<std::string> LogLines() const {
    // The split leaves no empty last line: for "A\nB\n" start moves from 0 to 2 to 4, which is the
    // size, and the loop ends with two lines. A last line without a line feed is still taken,
    // because substr cuts an overlong count at the end of the text.
    std::vector<std::string> lines;
    const std::string text = test::ReadFileBytes(logs_ / "email.log");
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      // The first 20 characters are taken as the time stamp. A line of 20 characters or fewer is
      // kept whole, so the comparisons in the tests see only the message.
      lines.push_back(line.size() > 20 ? line.substr(20) : line);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }

  // Polls every 5 ms and returns as soon as the condition holds, so a long wait costs time only
  // when a test fails. The condition is called on the test's thread while the sender works on its
  // own.
  static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds wait = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // The order matters: log_ is built from events_ and debug_, so they must be declared before it
  // and are destroyed after it.
  test::TempDir logs_;
  MemoryEventLog events_;
  DebugLog debug_;
  ServerEventLog log_{events_, debug_};
  ServerTranslator translator_;
};

TEST_F(EmailSenderTest, TlsAndLogInSettingsDecideWhetherThePassReachesTheServer) {
  // The peer_ fields describe the server, the use_ and password fields the sender. The last three
  // cases each break one thing: STARTTLS is missing, the CA is not given, or the password differs
  // from the peer's.
  struct Case {
    const char* name;
    SmtpPeerTls peer_tls;
    bool peer_login;
    bool use_ssl;
    std::int32_t use_tls;
    bool give_ca;
    const char* password;
    bool delivered;
  } cases[] = {
      {"plain", SmtpPeerTls::None, false, false, utNoTLSSupport, false, "", true},
      {"STARTTLS required, with log-in", SmtpPeerTls::StartTls, true, true, utUseRequireTLS, true, kPassword, true},
      {"STARTTLS when offered, offered", SmtpPeerTls::StartTls, false, true, utUseExplicitTLS, true, "", true},
      {"STARTTLS when offered, not offered", SmtpPeerTls::None, false, true, utUseExplicitTLS, true, "", true},
      {"implicit TLS", SmtpPeerTls::Implicit, false, true, utUseImplicitTLS, true, "", true},
      {"implicit TLS with log-in", SmtpPeerTls::Implicit, true, true, utUseImplicitTLS, true, kPassword, true},
      {"STARTTLS required, not offered", SmtpPeerTls::None, false, true, utUseRequireTLS, true, "", false},
      {"certificate of an unknown CA", SmtpPeerTls::Implicit, false, true, utUseImplicitTLS, false, "", false},
      {"wrong password", SmtpPeerTls::StartTls, true, true, utUseRequireTLS, true, "wrong-Pa55", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpPeerOptions options;
    options.tls = c.peer_tls;
    // Only here does the peer get an account. The sender's side is filled under the same condition
    // below, but with the case's own password, which may be the wrong one.
    if (c.peer_login) {
      options.account = kAccount;
      options.password = kPassword;
    }
    SmtpPeer peer(options);
    peer.Start();
    TSMTPSettings settings = SettingsFor(peer);
    settings.UseSSL = c.use_ssl;
    settings.UseTLS = c.use_tls;
    settings.SSLVersion = sslvTLSv1_2;
    if (c.peer_login) {
      settings.AuthenticationType = 1;
      settings.SMTPAccount = kAccount;
      settings.SMTPPassword = SecureString(c.password);
    }
    {
      // The inner block destroys the sender before its log is read and removed, so the search
      // below sees everything this case wrote.
      auto sender = MakeSender(settings, c.give_ca ? peer.CaFile() : std::filesystem::path());
      sender->AddMessage("a@x.test", "Subject", "Body");
      if (c.delivered) {
        ASSERT_TRUE(peer.WaitForMessages(1));
        // The server can have the message before the sender has counted it, so the counter is
        // polled rather than read once.
        EXPECT_TRUE(WaitFor([&] { return sender->Sent() == 1; }));
        EXPECT_EQ(sender->FailedPasses(), 0);
      } else {
        // A refused handshake can wait out the connect time-out on a loaded machine: a generous deadline.
        ASSERT_TRUE(WaitFor([&] { return sender->FailedPasses() >= 2; }, 60s));
        // Two failed passes were awaited, not one: the second can only fail if the message was
        // still queued after the first.
        EXPECT_EQ(sender->Queued(), 1u) << "a failed pass keeps its messages";
        EXPECT_EQ(sender->Sent(), 0u);
        EXPECT_EQ(peer.MessageCount(), 0u);
      }
    }
    const std::string log = test::ReadFileBytes(logs_ / "email.log");
    // Both passwords are searched for in every case, including the one where the server rejects
    // the log-in and the error text is logged.
    EXPECT_EQ(log.find(kPassword), std::string::npos) << "the password never reaches the log";
    EXPECT_EQ(log.find("wrong-Pa55"), std::string::npos);
    // All cases share one log folder; without the removal a later case would also read the lines
    // of the earlier ones.
    std::filesystem::remove(logs_ / "email.log");
  }
}

// The large message is queued first, so the test also shows that a refused message does not hold
// up the one behind it.
TEST_F(EmailSenderTest, AMessageRefusedThreeTimesIsDroppedAndTheNextOneIsDelivered) {
  SmtpPeerOptions options;
  options.max_size = 4000;  // the server refuses larger messages, and only those
  SmtpPeer peer(options);
  peer.Start();
  auto sender = MakeSender(SettingsFor(peer));
  // A body of 6000 bytes exceeds the peer's limit of 4000 by itself, whatever the headers add; the
  // second message stays far below it.
  sender->AddMessage("big@x.test", "Too big", std::string(6000, 'b'));
  sender->AddMessage("small@x.test", "Fits", "small body");
  ASSERT_TRUE(WaitFor([&] { return sender->Dropped() == 1 && sender->Sent() == 1; }));
  EXPECT_EQ(sender->Queued(), 0u);
  EXPECT_EQ(sender->FailedPasses(), 0) << "a refused message is no failed pass";
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcpt_to, std::vector<std::string>{"small@x.test"});

  int attempts = 0;
  bool dropped_line = false;
  for (const auto& line : LogLines()) {
    // Only the start is compared, since the reason for the failure follows it. The count must come
    // to 3, one line for each attempt.
    if (line.starts_with("Failed to send to big@x.test: ")) ++attempts;
    if (line == "The e-mail to big@x.test was not sent in 3 attempts and is dropped.") dropped_line = true;
  }
  EXPECT_EQ(attempts, 3);
  EXPECT_TRUE(dropped_line);
  // Three attempts leave three lines in the e-mail log but a single entry in the event log.
  const auto entries = events_.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(entries[0].category, kCategoryEmail);
  EXPECT_TRUE(entries[0].message.starts_with("Failed to send email to \"big@x.test\". Error: ")) << entries[0].message;
}

TEST_F(EmailSenderTest, AddMessageRefusesWhatCannotBeSentSafely) {
  SmtpPeer peer;
  peer.Start();
  // Two of the refusals come from the settings rather than the message: an empty server name, and
  // a sender name whose line break would add a header of its own.
  TSMTPSettings unconfigured = SettingsFor(peer);
  unconfigured.SMTPServer.clear();
  TSMTPSettings injected_name = SettingsFor(peer);
  injected_name.SenderName = "Server\r\nBcc: evil@z.test";
  struct Case {
    const char* name;
    TSMTPSettings settings;
    const char* address;
    const char* subject;
  } cases[] = {
      {"no mail server", unconfigured, "a@x.test", "Subject"},
      {"CR LF in the address", SettingsFor(peer), "a@x.test\r\nRCPT TO:<evil@z.test>", "Subject"},
      {"LF in the subject", SettingsFor(peer), "a@x.test", "Hi\nBcc: evil@z.test"},
      {"CR LF in the sender name", injected_name, "a@x.test", "Subject"},
      {"no address", SettingsFor(peer), " , ", "Subject"},
  };
  for (const auto& c : cases) {
    // A new sender for each case starts with an empty queue, so a count of 0 after the exception
    // shows that the refused message was not kept.
    auto sender = MakeSender(c.settings);
    EXPECT_THROW(sender->AddMessage(c.address, c.subject, "Body"), Exception) << c.name;
    EXPECT_EQ(sender->Queued(), 0u) << c.name;
  }
  // A good message after the refused ones is the only one that arrives.
  auto sender = MakeSender(SettingsFor(peer), {}, 2);
  sender->AddMessage("a@x.test", "Subject", "Body");
  ASSERT_TRUE(peer.WaitForMessages(1));
  // All senders in this test use the same peer, so a count of 1 also rules out a late delivery
  // from the refused cases.
  EXPECT_EQ(peer.MessageCount(), 1u);
}

TEST_F(EmailSenderTest, TheQueueIsBounded) {
  SmtpPeer peer;  // not started: nothing leaves the queue
  auto sender = MakeSender(SettingsFor(peer), {}, 2);
  // With a limit of 2 these two messages fill the queue, and the third is refused with an
  // exception.
  sender->AddMessage("a@x.test", "1", "Body");
  sender->AddMessage("a@x.test", "2", "Body");
  EXPECT_THROW(sender->AddMessage("a@x.test", "3", "Body"), Exception);
}

TEST_F(EmailSenderTest, ChangedSettingsTakeEffectAtTheNextPass) {
  SmtpPeer first, second;
  first.Start();
  second.Start();
  auto sender = MakeSender(SettingsFor(first));
  sender->AddMessage("a@x.test", "One", "Body");
  ASSERT_TRUE(first.WaitForMessages(1));
  sender->SetModified(SettingsFor(second));
  EXPECT_TRUE(sender->Modified());
  // Queued after the change, so it has to go out with the new settings; the count of the first
  // peer must stay at 1.
  sender->AddMessage("b@x.test", "Two", "Body");
  ASSERT_TRUE(second.WaitForMessages(1));
  EXPECT_FALSE(sender->Modified());
  EXPECT_EQ(first.MessageCount(), 1u);
  // One initialization belongs to the first settings and one to the changed ones. A third would
  // mean that the sender starts over without a change.
  int initializations = 0;
  for (const auto& line : LogLines()) initializations += line == "Email sender initialization." ? 1 : 0;
  EXPECT_EQ(initializations, 2);
}

}  // namespace
}  // namespace kx
