// Notifications. Mail: 1,000 notification mails through the e-mail sender thread to a local
// aiosmtpd (its Sink handler), against libcurl sending the same 1,000 prepared messages over one
// connection directly, in the same run. Matching: the rules walked for one raise among 1,000
// rules (one of the raised type), and a raise's whole processing by the notification worker,
// against the same raise with that rule alone.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <thread>

#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "platform/mail/mime_message.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_texts.h"
#include "server/core/dm_server.h"
#include "server/core/mail/email_sender.h"
#include "server/core/mail/notifications.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

constexpr int kMails = 1000;

// Drops every entry, so that neither storing nor writing events adds to the measured time.
class NullEventLog final : public EventLog {
public:
  void Report(const EventLogEntry&) override {}
};

// Stands in for the mail sender: it counts the messages and discards them. The counter is atomic
// because the worker adds to it while the benchmark's thread reads it.
class CountingQueue final : public EmailQueue {
public:
  void AddMessage(std::string_view, std::string_view, std::string_view) override { ++count; }
  std::atomic<std::size_t> count{0};
};

// One local mail server for the whole run, stopped when the program ends.
test::SmtpPeer& Peer() {
  static test::SmtpPeer peer{[] {
    test::SmtpPeerOptions options;
    options.keep_messages = false;
    return options;
  }()};
  // The comma expression runs Start and yields true, so the static's one-time initialisation
  // starts the server exactly once, however often Peer is called.
  static const bool started = (peer.Start(), true);
  (void)started;
  return peer;
}

TSMTPSettings PeerSettings() {
  TSMTPSettings settings;
  settings.SMTPServer = "127.0.0.1";
  // The first call to Peer starts the server, so the port is there to be read.
  settings.SMTPPort = Peer().Port();
  settings.SenderEMail = "server@kx.test";
  settings.SenderName = "Kelvane Server";
  return settings;
}

// The 1,000 mails a rule makes for 1,000 raises.
std::vector<TAlertMail> NotificationMails() {
  const ServerTexts texts(kLanguageEnglish);
  TKVLAlertObject rule;
  rule.AlertType = taPasswordModified;
  rule.Recipients = {"a@x.test", "b@y.test"};
  rule.SetDescription("Entries of the finance database");
  std::vector<TAlertMail> mails;
  for (int i = 0; i < kMails; ++i) {
    // The running number makes each mail's text differ from the others.
    mails.push_back(BuildAlertMail(texts, TAlertMailUser{"alice", "10.0.0.7"}, rule,
                                   "Updating entry: Finance - \\Banks\\Online " + std::to_string(i), Now()));
  }
  return mails;
}

void BM_MailsThroughTheSender(benchmark::State& state) {
  const auto mails = NotificationMails();
  test::TempDir logs;
  NullEventLog sink;
  DebugLog debug;
  ServerEventLog log(sink, debug);
  ServerTranslator translator;
  TEmailSenderTuning tuning;
  tuning.pass_period = 1ms;
  // Declared after the log and the translator it is given, so it is destroyed before them.
  TEmailSenderThread sender(logs.Path(), PeerSettings(), log, translator, tuning);
  for (auto _ : state) {
    // Read before anything is queued, because the sender works while messages are still being
    // added. With 2,000 sent so far the target is 3,000; read after the adding, with 10 already
    // gone, it would be 3,010, and the wait below would never end.
    const std::uint64_t target = sender.Sent() + kMails;
    for (const auto& mail : mails) sender.AddMessage(mail.recipients, mail.subject, mail.body);
    while (sender.Sent() < target) std::this_thread::sleep_for(100us);
  }
  // kIsRate divides the total by the elapsed time: 5 iterations in 2.5 seconds give 5,000 / 2.5 =
  // 2,000 mails per second.
  state.counters["mails/s"] =
      benchmark::Counter(double(kMails) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MailsThroughTheSender)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// What one transfer has left to send. The content is not owned and must outlive the transfer;
// position never passes its end.
struct ReadState {
  const std::string* content;
  std::size_t position;
};

// libcurl's read callback: it copies what fits and moves the position on. For a message of 700
// bytes and a larger buffer the first call returns 700 and the next returns 0, which tells libcurl
// that the message is complete.
std::size_t ReadContent(char* buffer, std::size_t size, std::size_t count, void* data) {
  auto* state = static_cast<ReadState*>(data);
  const std::size_t n = std::min(size * count, state->content->size() - state->position);
  std::memcpy(buffer, state->content->data() + state->position, n);
  state->position += n;
  return n;
}

void BM_MailsByLibcurlDirectly(benchmark::State& state) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const auto mails = NotificationMails();
  const TSMTPSettings settings = PeerSettings();
  // The MIME texts are built ahead of the loop, so the timed part holds only libcurl's own work
  // and the transfer.
  std::vector<std::string> prepared;
  for (const auto& mail : mails) {
    TMailMessageParts parts{settings.SenderName, settings.SenderEMail, ParseRecipientList(mail.recipients),
                            mail.subject, mail.body};
    prepared.push_back(BuildMimeMessage(parts, std::chrono::system_clock::now(), NewMessageID(settings.SenderEMail)));
  }
  const std::string url = "smtp://127.0.0.1:" + std::to_string(settings.SMTPPort);
  for (auto _ : state) {
    // One handle serves all the messages of an iteration, which lets libcurl keep the connection
    // open between them. The next iteration starts with a new handle and so with a new connection.
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, "<server@kx.test>");
    // The same two addresses as in the rule. libcurl does not copy this list, so it is freed only
    // after the last transfer and the handle's cleanup.
    curl_slist* recipients = curl_slist_append(nullptr, "<a@x.test>");
    recipients = curl_slist_append(recipients, "<b@y.test>");
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &ReadContent);
    for (const auto& content : prepared) {
      // A fresh state per message puts the position back to 0. It lives only for this pass, so
      // READDATA is set again each time, as is the size, which differs between messages.
      ReadState read{&content, 0};
      curl_easy_setopt(handle, CURLOPT_READDATA, &read);
      curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(content.size()));
      if (curl_easy_perform(handle) != CURLE_OK) state.SkipWithError("a message was refused");
    }
    curl_easy_cleanup(handle);
    curl_slist_free_all(recipients);
  }
  state.counters["mails/s"] =
      benchmark::Counter(double(kMails) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MailsByLibcurlDirectly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// ---- matching ---------------------------------------------------------------------------------

constexpr const char* kDatabase = "8C1B6F0A-2D0E-4A53-9E1C-5A0B7D2E9F31";
constexpr const char* kUser = "0F3A5C77-1E2B-4C8D-A9E0-6B7C8D9E0F12";
constexpr const char* kGroup = "5D6E7F80-9A1B-4C2D-8E3F-4A5B6C7D8E9F";

// Rules of every other type, each with a database and a user filter; the one of the raised type
// sits in the middle.
void AddRules(TKVLAlertObjects& alerts, int count) {
  for (int i = 0; i < count; ++i) {
    TKVLAlertObject& rule = alerts.Add();
    // For 1,000 rules this is the rule at index 500; for a single one 1 / 2 = 0, so that rule is
    // itself of the raised type. Either way exactly one rule can match.
    const bool raised = i == count / 2;
    // Other rules at even positions get taPasswordAdded and those at odd ones taFolderModified.
    // Their filters equal the matching rule's, so the type alone rules them out.
    rule.AlertType = raised ? taPasswordModified : (i % 2 == 0 ? taPasswordAdded : taFolderModified);
    rule.Recipients = {"a@x.test"};
    rule.UseSelFiles = true;
    rule.SelectedFiles = {kDatabase};
    rule.UseSelUsers = true;
    // The filter names the group and not the user, so a match has to come through the user's group
    // membership. The subject and the user set up below both belong to kGroup.
    rule.SelectedUsers = {kGroup};
  }
}

void BM_MatchingWalk(benchmark::State& state) {
  TKVLAlertObjects alerts;
  AddRules(alerts, static_cast<int>(state.range(0)));
  TAlertSubject subject;
  subject.type = taPasswordModified;
  subject.user_id = kUser;
  subject.user_groups = {kGroup};
  subject.file_id = kDatabase;
  for (auto _ : state) {
    auto matching = MatchingAlerts(alerts, subject);
    // Guards the measurement: a walk that found nothing, or too much, would time different work.
    if (matching.size() != 1) state.SkipWithError("one rule should match");
    benchmark::DoNotOptimize(matching);
  }
}
// One rule against 1,000: the difference is the cost of passing the 999 rules that do not match.
BENCHMARK(BM_MatchingWalk)->Arg(1)->Arg(1000);

// EnumAlerts for a batch of raises, then the wait until the worker processed them (matching,
// the mail of the one rule, its event-log entry, the queue): per raise.
void BM_RaiseProcessedByTheWorker(benchmark::State& state) {
  constexpr int kBatch = 1000;
  test::TempDir home;
  NullEventLog sink;
  DebugLog debug;
  TdmServer server(home.Path(), sink, debug);
  // Shared, so that the count can still be read here after the server was given the queue.
  auto queue = std::make_shared<CountingQueue>();
  server.Notifications().SetEmailQueue(queue);
  TKVLUserObject* user = nullptr;
  TKVLFileObject* database = nullptr;
  {
    // The stores lock is taken before the storage's monitor, and both are released at the end of
    // this block, before the first raise. The user and database pointers are used beyond it; they
    // stay good because nothing here adds or removes users or databases afterwards.
    StoresReadLock stores(server.Stores());
    TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
    MonitorGuard guard(storage.Monitor());
    AddRules(storage.Alerts, static_cast<int>(state.range(0)));
    user = &storage.Users.Add();
    user->SetID(kUser);
    user->SetName("alice");
    user->MemberOfGroups.Add(kGroup);
    database = &storage.FileObjects.Add();
    database->SetID(kDatabase);
  }
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      server.EnumAlerts(user, taPasswordModified, "Updating entry: Finance - \\Banks", database, "", "");
    }
    // Inside the timed loop, because EnumAlerts alone would leave the worker's share out. It also
    // keeps one batch from piling up on the next.
    server.Notifications().FlushNotifications();
  }
  // Three iterations must have queued 3,000 mails. Any other count means that raises were lost or
  // matched more than one rule, and the times would mislead.
  if (queue->count != std::size_t(kBatch) * state.iterations()) state.SkipWithError("one mail per raise expected");
  state.SetItemsProcessed(std::int64_t(kBatch) * state.iterations());
}
BENCHMARK(BM_RaiseProcessedByTheWorker)->Arg(1)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kx
