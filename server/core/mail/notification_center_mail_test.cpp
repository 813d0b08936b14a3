// Notifications and queued e-mails through the notification center (its e-mail sender thread made
// as the server's creation makes it) to a real mail server (aiosmtpd), and the sender's behaviour
// when that server is away.

#include "server/core/mail/notification_center.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <thread>

#include "tests/support/alert_test_data.h"
#include "tests/support/login_users.h"
#include "tests/support/notification_test_center.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/smtp_peer_settings.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using test::AddRule;
using test::SmtpPeer;
using test::SmtpPeerOptions;
using test::SmtpPeerTls;

// Compared with a whole log line once EmailLog has cut the time stamp, so the wording must match
// exactly, final full stop included. In the test of the unreachable server it stands at index 12,
// behind eleven error lines.
constexpr const char* kGivingUpLine = "Email server failed 10 times and will be terminated.";

// Polls the condition on the calling thread. The condition is tested before the deadline, so one
// that already holds succeeds even with a wait of zero. A timeout gives false instead of a test
// failure, which is why callers wrap the call in ASSERT_TRUE.
bool WaitForMail(const std::function<bool()>& done, std::chrono::milliseconds wait = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Gives one part more than there are separators, so text that ends in CR LF ends with an empty
// part and empty text gives one empty part. The mail body below holds eight CR LF pairs and
// therefore counts as nine lines.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

// Fixture for tests that talk to one peer. A test makes its SmtpPeer first and passes it to
// Create; until then no settings are loaded and no sender is made. The peer is a local of the test
// body, so it is destroyed before the fixture's members.
class NotificationMail : public testing::Test {
protected:
  // Loads a settings file that names the peer as the mail server and makes the e-mail sender.
  void Create(const SmtpPeer& peer, const std::function<void(TKVLServerSettingsStorage&)>& edit = {}) {
    // The caller's edit runs after the peer's settings are written, so it can add rules or
    // override those settings. Both go into the file before LoadInfo reads it, and the tuning is
    // in place before the sender is made.
    test::SeedSettingsFile(parts_.Home(), [&](TKVLServerSettingsStorage& storage) {
      test::SendThroughPeer(storage.SMTPSettings, peer);
      if (edit) edit(storage);
    });
    parts_.Stores().LoadInfo();
    test::TuneForPeer(center_.EmailTuning(), peer);
    // The fatal assertions need a function that returns void, so Create hands nothing back and
    // tests reach the sender through center_.
    ASSERT_NO_THROW(parts_.CreateEmailSender());
    ASSERT_TRUE(center_.EmailSender());
  }

  // The e-mail log without the time stamps, from the sender's first line on.
  std::vector<std::string> EmailLog() const {
    std::vector<std::string> lines;
    const std::string text = test::ReadFileBytes(center_.EmailSender()->LogFile());
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      // The count is shortened by the same 20 characters that are skipped, which keeps the newline
      // out: a line of 50 characters that starts at 0 gives substr(20, 30).
      lines.push_back(text.substr(start + 20, end - start - 20));
      start = end + 1;
    }
    return lines;
  }

  std::size_t EventsWith(const std::string& message) const {
    std::size_t n = 0;
    // Only a message equal in full counts. Tests expect exactly 1, so an event written twice fails
    // them just as a missing one does.
    for (const auto& e : parts_.Events().Entries()) n += e.message == message ? 1 : 0;
    return n;
  }

  // Must stay declared ahead of center_, whose initializer calls parts_.Center(); members are
  // initialized in the order of their declaration.
  test::NotificationTestCenter parts_;
  NotificationCenter& center_ = parts_.Center();
};

// Builds a peer and a notification center of its own for each mode instead of using parts_ and
// Create, so no settings, queue or message carries over from one mode to the next.
TEST_F(NotificationMail, ReachesTheMailServerInEachTlsMode) {
  struct Mode {
    const char* name;
    SmtpPeerTls tls;
    bool login;
    std::int32_t use_tls;
  } modes[] = {
      {"plain", SmtpPeerTls::None, false, utNoTLSSupport},
      {"STARTTLS with AUTH", SmtpPeerTls::StartTls, true, utUseRequireTLS},
      {"implicit TLS", SmtpPeerTls::Implicit, false, utUseImplicitTLS},
  };
  // The German text of taUserDisabled, expected in the subject and again in the body. Its umlaut
  // also makes the subject non-ASCII, which the encoding check below depends on.
  const std::string kType = "Ein Benutzer hat die zulässige Anzahl von Anmeldeversuchen überschritten.";
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    SmtpPeerOptions options;
    options.tls = mode.tls;
    // The comma joins both assignments under the one condition. Account and password must agree
    // with SMTPAccount and SMTPPassword in the settings below, or the login fails.
    if (mode.login) options.account = "notifier", options.password = "Pa55-word";
    SmtpPeer peer(options);
    peer.Start();
    test::NotificationTestCenter parts;
    NotificationCenter& center = parts.Center();
    test::SeedSettingsFile(parts.Home(), [&](TKVLServerSettingsStorage& storage) {
      TSMTPSettings& smtp = storage.SMTPSettings;
      smtp.SMTPServer = "127.0.0.1";
      smtp.SMTPPort = peer.Port();
      smtp.SenderEMail = "server@kx.test";
      smtp.SenderName = "Kelvane Server";
      // On for STARTTLS and for implicit TLS alike; the two differ only in the UseTLS value taken
      // from the table.
      smtp.UseSSL = mode.tls != SmtpPeerTls::None;
      smtp.UseTLS = mode.use_tls;
      smtp.SSLVersion = sslvTLSv1_2;
      if (mode.login) {
        smtp.AuthenticationType = 1;
        smtp.SMTPAccount = "notifier";
        smtp.SMTPPassword = SecureString("Pa55-word");
      }
      storage.Users.Add().SetName("alice");
      AddRule(storage, taUserDisabled, {"a@x.test", "b@y.test"}).SetDescription("Prüfen Sie das Konto.");
    });
    parts.Stores().LoadInfo();
    // Set before the sender is made. Passes 10 ms apart keep the wait for the mail short, and the
    // CA file is the one that belongs to this mode's peer.
    center.EmailTuning().pass_period = 10ms;
    center.EmailTuning().ca_file = peer.CaFile();
    ASSERT_NO_THROW(parts.CreateEmailSender());
    // Chosen before the raise, because the subject and the labels of the body are expected in
    // German.
    parts.Translator().SetActiveLanguage(kLanguageGerman);
    // The alice seeded above belongs to the storage that wrote the file. The raise needs the
    // object of the loaded storage, so it is looked up again here and given the address that the
    // body must show.
    TKVLUserObject* alice = parts.EditSettings([](TKVLServerSettingsStorage& storage) {
      TKVLUserObject* user = storage.Users.FindByName("alice");
      user->SetCurrentIP("10.0.0.9");
      return user;
    });
    center.EnumAlerts(alice, taUserDisabled, "Das Konto wurde gesperrt.", nullptr, "", "");
    center.FlushNotifications();
    // The flush covers the notification worker only. Delivery is up to the sender's thread, so the
    // arrival at the peer has to be waited for separately.
    ASSERT_TRUE(peer.WaitForMessages(1));

    const auto messages = peer.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const auto& m = messages[0];
    EXPECT_EQ(m.mail_from, "server@kx.test");
    // One message for both recipients of the rule, not one message per recipient.
    EXPECT_EQ(m.rcpt_to, (std::vector<std::string>{"a@x.test", "b@y.test"}));
    EXPECT_EQ(m.Header("From"), "\"Kelvane Server\" <server@kx.test>");
    EXPECT_EQ(m.Header("To"), "a@x.test, b@y.test");
    // Header gives the field as it was transmitted, while m.subject is compared in decoded form;
    // together they check the encoding and the text.
    EXPECT_TRUE(m.Header("Subject").starts_with("=?UTF-8?B?")) << m.Header("Subject");
    EXPECT_EQ(m.subject, "Kelvane Enterprise Server Benachrichtigung - " + kType);
    EXPECT_FALSE(m.Header("Date").empty());
    EXPECT_TRUE(m.Header("Message-ID").ends_with("@kx.test>")) << m.Header("Message-ID");
    EXPECT_EQ(m.Header("MIME-Version"), "1.0");
    EXPECT_EQ(m.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(m.Header("Content-Transfer-Encoding"), "quoted-printable");
    const auto lines = SplitCrLf(m.body);
    ASSERT_EQ(lines.size(), 9u) << m.body;
    const std::regex time_line(R"(Zeitpunkt der Benachrichtigung: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    EXPECT_TRUE(std::regex_match(lines[0], time_line)) << lines[0];
    // Skips the first line and its two characters of CR LF. Only that line varies from run to run,
    // so it is matched by pattern and the rest is compared as a whole.
    EXPECT_EQ(m.body.substr(lines[0].size() + 2), "Art der Benachrichtigung: " + kType +
                                                      "\r\n"
                                                      "IP-Adresse: 10.0.0.9\r\n"
                                                      "Benutzername: alice\r\n"
                                                      "\r\n"
                                                      "Meldung: Das Konto wurde gesperrt.\r\n"
                                                      "\r\n"
                                                      "Hinweise: Prüfen Sie das Konto.\r\n");
  }
}

// Both rules match the same raise. The one without recipients comes first, so the mail of the
// second shows that the error does not stop the rules behind it.
TEST_F(NotificationMail, ARuleWithoutRecipientsIsReportedAndSendsNothing) {
  SmtpPeer peer;
  peer.Start();
  Create(peer, [](TKVLServerSettingsStorage& storage) {
    AddRule(storage, taBackupCreated, {});
    AddRule(storage, taBackupCreated, {"backup@x.test"});
  });
  center_.EnumAlerts(nullptr, taBackupCreated, "Backup made.", nullptr, "", "");
  center_.FlushNotifications();
  ASSERT_TRUE(peer.WaitForMessages(1));
  ASSERT_TRUE(WaitForMail([&] { return center_.EmailSender()->Sent() == 1; }));
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcpt_to, std::vector<std::string>{"backup@x.test"});
  // The two full stops at the end are expected: the error text ends with one and the event's
  // sentence adds another.
  EXPECT_EQ(EventsWith("Failed to process alert \"Backup of the server data.\". Error: No email recipients defined.."),
            1u);
}

TEST_F(NotificationMail, AnUnreachableServerIsGivenUpOnThenTheQueuedMessagesArriveOnce) {
  SmtpPeer peer;  // its port stays closed for now
  Create(peer);
  // A true result means accepted into the queue, not delivered: both calls succeed although
  // nothing listens on the peer's port.
  ASSERT_TRUE(center_.QueueEmail("a@x.test", "First", "one"));
  ASSERT_TRUE(center_.QueueEmail("b@x.test", "Second", "two"));
  ASSERT_TRUE(WaitForMail([&] {
    const auto log = EmailLog();
    return std::find(log.begin(), log.end(), kGivingUpLine) != log.end();
  }));
  auto log = EmailLog();
  ASSERT_EQ(log.at(0), "Email sender initialization.");
  // Index 0 is the initialization line, 1 to 11 are the failed passes and 12 is the giving-up
  // line. The search leaves out the first letter so that "Connect" and "connect" both match.
  for (std::size_t i = 1; i <= 11; ++i) {
    EXPECT_NE(log.at(i).find("onnect"), std::string::npos) << "error line " << i << ": " << log.at(i);
  }
  EXPECT_EQ(log.at(12), kGivingUpLine);

  // After giving up, the sender turns new mail away but keeps what it already holds; the first two
  // messages arrive later, the third is refused with an event.
  EXPECT_FALSE(center_.QueueEmail("c@x.test", "Third", "three"));
  EXPECT_EQ(EventsWith("Failed to send email to \"c@x.test\". Error: The mail server failed 11 times in a row; no "
                       "e-mail is accepted until it answers again."),
            1u);

  // Nothing restarts the sender here. It goes on trying after giving up, so opening the port is
  // enough for the two messages to leave, for the failure count to return to 0 and for new mail to
  // be accepted.
  peer.Start();
  ASSERT_TRUE(peer.WaitForMessages(2));
  const auto sender = center_.EmailSender();
  ASSERT_TRUE(WaitForMail([&] { return sender->Sent() == 2 && sender->Queued() == 0; }));
  EXPECT_EQ(sender->FailedPasses(), 0);
  std::this_thread::sleep_for(100ms);  // ten more pass periods
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 2u) << "each message arrives once";
  EXPECT_EQ(messages[0].subject, "First");
  EXPECT_EQ(messages[1].subject, "Second");
  EXPECT_TRUE(center_.QueueEmail("c@x.test", "Third", "three")) << "the server answers again";
}

TEST_F(NotificationMail, AnAddressWithALineBreakIsRefusedAndNothingIsSent) {
  SmtpPeer peer;
  peer.Start();
  Create(peer);
  // CR LF ends a command in SMTP, so the text behind it would be read as a second RCPT TO. The
  // address is refused before it is queued, and the event quotes it unchanged.
  EXPECT_FALSE(center_.QueueEmail("a@x.test\r\nRCPT TO:<evil@z.test>", "Subject", "Body"));
  EXPECT_EQ(EventsWith("Failed to send email to \"a@x.test\r\nRCPT TO:<evil@z.test>\". Error: The address of the "
                       "e-mail holds a control character."),
            1u);
  // The ordinary mail serves as a marker: once it is counted as sent and the peer holds exactly
  // one message, the refused one cannot have been sent ahead of it.
  ASSERT_TRUE(center_.QueueEmail("a@x.test", "Subject", "Body"));
  ASSERT_TRUE(WaitForMail([&] { return center_.EmailSender()->Sent() == 1; }));
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcpt_to, std::vector<std::string>{"a@x.test"});
}

}  // namespace
}  // namespace kx
