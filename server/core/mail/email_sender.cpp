/*
 * Takes e-mails from any thread and sends them from a single one. AddMessage builds the finished
 * message and queues it; Execute wakes once per period and lets SendQueue work through what is
 * waiting, over one session. Failures of the connection and refusals of a single message are kept
 * apart: the first slow the whole thread down, the second count against the message. The queue,
 * the settings and the log each have their own mutex, while setup_, pause_ and next_try_ belong to
 * the sending thread once it runs and have none.
 */
#include "server/core/mail/email_sender.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/base/wipe.h"
#include "platform/mail/mime_message.h"
#include "platform/mail/smtp_transfer.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/text_format.h"

namespace kx {

namespace {

constexpr std::string_view kLogFileName = "email.log";
constexpr std::string_view kInitializationLine = "Email sender initialization.";
constexpr std::string_view kGivingUpLine = "Email server failed 10 times and will be terminated.";

}  // namespace

TQueuedEmail::~TQueuedEmail() { WipeString(content); }

TEmailSenderThread::TEmailSenderThread(const std::filesystem::path& log_folder, const TSMTPSettings& settings,
                                       ServerEventLog& event_log, const ServerTranslator& translator,
                                       TEmailSenderTuning tuning)
    : event_log_(event_log),
      translator_(translator),
      tuning_(std::move(tuning)),
      log_path_(log_folder / kLogFileName),
      settings_(std::make_shared<const TSMTPSettings>(settings)),
      modified_(true) {
  // O_APPEND puts each write at the current end of the file, and O_CLOEXEC keeps the descriptor
  // from passing to programs the server starts.
  const int fd = ::open(log_path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) throw Exception("Cannot open \"" + log_path_.string() + "\": " + ErrnoText(errno));
  log_ = ::fdopen(fd, "a");
  // When fdopen fails it does not take over the descriptor, so it has to be closed here.
  if (!log_) {
    ::close(fd);
    throw Exception("Cannot open \"" + log_path_.string() + "\".");
  }
  // Runs before the thread is started, so setup_ can be filled without a lock.
  SetupSender();
  thread_ = std::thread([this] { Execute(); });
}

TEmailSenderThread::~TEmailSenderThread() {
  {
    // stop_ changes under the mutex that the wait in Execute uses, so the wake-up cannot be
    // missed. stopping_ is atomic because a running transfer reads it without that mutex.
    std::lock_guard lock(queue_mutex_);
    stop_ = true;
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Closed only after the join, because the thread may write log lines until it ends.
  std::lock_guard lock(log_mutex_);
  if (log_) std::fclose(log_);
  log_ = nullptr;
}

void TEmailSenderThread::AddMessage(std::string_view address, std::string_view subject, std::string_view body) {
  try {
    // One snapshot serves the whole call, so the sender's name and address belong together even if
    // SetModified runs meanwhile.
    const auto settings = LatestSettings();
    if (settings->SMTPServer.empty()) throw Exception("No mail server is configured.");
    const int failed = failed_passes_;
    // With a limit of 10, refusal starts after the 11th failed pass in a row. Messages already
    // queued stay and are still tried.
    if (failed > tuning_.failed_passes_limit) {
      throw Exception("The mail server failed " + IntToText(failed) + " times in a row; no e-mail is accepted until " +
                      "it answers again.");
    }
    TMailMessageParts parts;
    parts.sender_name = settings->SenderName;
    parts.sender_address = settings->SenderEMail;
    parts.recipients = ParseRecipientList(address);
    parts.subject = std::string(subject);
    parts.body = std::string(body);
    auto message = std::make_unique<TQueuedEmail>();
    message->address = std::string(address);
    message->sender_address = parts.sender_address;
    try {
      message->content =
          BuildMimeMessage(parts, CurrentClock().SystemNow(), NewMessageID(parts.sender_address));
    } catch (...) {
      // The body may hold a second-factor code, so the plain copy is wiped when building fails as
      // well as when it succeeds.
      WipeString(parts.body);
      throw;
    }
    WipeString(parts.body);
    message->recipients = std::move(parts.recipients);
    // Locked only now, so that building a large message does not hold up the sending thread or
    // other producers.
    std::lock_guard lock(queue_mutex_);
    // held_ also counts the messages a pass has taken out, so putting them back cannot push the
    // queue over its limit.
    if (held_ >= tuning_.queue_limit) throw Exception("The e-mail queue is full.");
    queue_.push_back(std::move(message));
    ++held_;
  } catch (const std::exception& e) {
    event_log_.Debug().Write(std::string("TEmailSenderThread.AddMessage: ") + e.what());
    throw;
  }
}

void TEmailSenderThread::SetModified(const TSMTPSettings& settings) {
  auto copy = std::make_shared<const TSMTPSettings>(settings);
  {
    std::lock_guard lock(settings_mutex_);
    settings_ = std::move(copy);
  }
  // Set after the pointer is exchanged. The other way round, the thread could clear the flag while
  // still reading the old settings, and the change would go unnoticed.
  modified_ = true;
}

std::shared_ptr<const TSMTPSettings> TEmailSenderThread::LatestSettings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

std::size_t TEmailSenderThread::Queued() const {
  // The message a pass is sending counts: it is out of the queue only until the pass puts it back.
  std::lock_guard lock(queue_mutex_);
  return held_;
}

void TEmailSenderThread::SetupSender() {
  WriteLog(kInitializationLine);
  // Cleared first: a change handed over while this runs sets it again for the next pass.
  modified_ = false;
  const auto settings = LatestSettings();
  auto setup = std::make_unique<SmtpSetup>(MakeSmtpSetup(*settings));
  setup_ = std::move(setup);
}

void TEmailSenderThread::Execute() {
  for (;;) {
    {
      std::unique_lock lock(queue_mutex_);
      // Only stopping ends the wait early. AddMessage does not notify, so a new message waits for
      // the end of the current period.
      wake_.wait_for(lock, tuning_.pass_period, [this] { return stop_; });
      if (stop_) return;
    }
    // A pause is spent in ordinary periods rather than in one long sleep, so the destructor need
    // not wait for it to run out.
    if (pause_.count() > 0 && std::chrono::steady_clock::now() < next_try_) continue;
    try {
      SendQueue();
    } catch (const std::exception& e) {
      // A transfer aborted by the destructor also ends in an exception; it is no failure of the
      // mail server and is neither logged nor counted.
      if (stopping_) return;
      PassFailed(e.what());
    }
  }
}

// With the default tuning, failures 1 to 10 are retried at the next period. The 11th writes the
// closing line and sets a pause of 1 s, the 12th 2 s, the 13th 4 s, up to 256 s at the 19th; from
// the 20th on it stays at 300 s.
void TEmailSenderThread::PassFailed(const std::string& error) {
  WriteLog(error);
  const int failed = ++failed_passes_;
  if (failed <= tuning_.failed_passes_limit) return;
  if (failed == tuning_.failed_passes_limit + 1) {
    WriteLog(kGivingUpLine);
    pause_ = tuning_.first_pause;
  } else {
    pause_ = std::min(pause_ * 2, tuning_.longest_pause);
  }
  next_try_ = std::chrono::steady_clock::now() + pause_;
}

void TEmailSenderThread::ConnectSucceeded() {
  failed_passes_ = 0;
  // A pause of zero makes Execute ignore next_try_, so that value needs no reset.
  pause_ = std::chrono::milliseconds(0);
}

void TEmailSenderThread::SendQueue() {
  std::size_t count = 0;
  {
    std::lock_guard lock(queue_mutex_);
    count = queue_.size();
  }
  if (busy_ || count == 0) return;
  busy_ = true;
  // Clears the flag on every way out, exceptions included; if it stayed set, later passes would
  // return at once.
  struct ClearBusy {
    std::atomic<bool>& flag;
    ~ClearBusy() { flag = false; }
  } clear_busy{busy_};
  if (modified_) SetupSender();
  // A faulty setup fails the pass before any message is taken, so there is nothing to put back.
  if (!setup_->error.empty()) throw Exception(setup_->error);

  std::deque<std::unique_ptr<TQueuedEmail>> retry;
  try {
    SmtpTransferOptions options;
    options.ca_file = tuning_.ca_file;
    options.connect_timeout = tuning_.connect_timeout;
    options.response_timeout = tuning_.response_timeout;
    SmtpSession session(*setup_, options, &stopping_);
    // Only the messages queued when the pass began: those put back for another pass, and those
    // added meanwhile, wait for the next one.
    for (; count > 0 && !stopping_; --count) {
      std::unique_ptr<TQueuedEmail> message = TakeFirst();
      if (!message) break;
      const SmtpSession::Outcome outcome =
          session.Send(SmtpMessage{message->sender_address, message->recipients, message->content});
      if (outcome.session_ready) {
        ConnectSucceeded();
        // libcurl connects inside the first send: the line follows a connection that stands.
        WriteLog("Sending to: " + message->address);
      }
      // The queue's count drops before the counters rise: whoever sees a message counted as
      // sent or dropped finds it gone from the queue.
      if (outcome.sent) {
        Release();
        ++sent_;
        continue;
      }
      // The message's own failure count is left alone. If A was refused earlier in the pass and C
      // now loses the connection, the queue starts with C, A at the next pass.
      if (!outcome.session_ready) {
        // Not this message's fault: it goes back first, and the pass fails.
        retry.push_front(std::move(message));
        throw Exception(outcome.error);
      }
      WriteLog("Failed to send to " + message->address + ": " + outcome.error);
      // The count is kept in the message and so survives being put back. With a limit of 3, the
      // third refusal drops it.
      if (++message->failed_passes >= tuning_.message_passes) {
        Release();
        DropMessage(*message, outcome.error);
        continue;
      }
      retry.push_back(std::move(message));
    }
  } catch (...) {
    // What was set aside returns to the queue before the error reaches Execute. held_ needs no
    // change, as these messages never stopped counting.
    PutBack(retry);
    throw;
  }
  PutBack(retry);
}

void TEmailSenderThread::Release() {
  std::lock_guard lock(queue_mutex_);
  // TakeFirst and PutBack leave held_ alone, so this is the one place where it falls. Call it once
  // for each message that is sent or dropped.
  --held_;
}

std::unique_ptr<TQueuedEmail> TEmailSenderThread::TakeFirst() {
  std::lock_guard lock(queue_mutex_);
  if (queue_.empty()) return nullptr;
  auto message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

// Walks backwards because each push goes to the front: with A, B to return and C waiting, B is
// pushed first, then A, which gives A, B, C.
void TEmailSenderThread::PutBack(std::deque<std::unique_ptr<TQueuedEmail>>& messages) {
  std::lock_guard lock(queue_mutex_);
  // Ahead of what was added during the pass, in their own order.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) queue_.push_front(std::move(*it));
  messages.clear();
}

void TEmailSenderThread::DropMessage(const TQueuedEmail& message, const std::string& error) {
  struct CountWhenDone {
    std::atomic<std::uint64_t>& dropped;
    ~CountWhenDone() { ++dropped; }
  } count{dropped_};  // after the log line and the event, so that a reader of the count finds both
  WriteLog("The e-mail to " + message.address + " was not sent in " + IntToText(message.failed_passes) +
           " attempts and is dropped.");
  const auto texts = translator_.Current();
  event_log_.Error(FormatText(texts->Text("IDS_129"), {message.address, error}), kCategoryEmail);
}

void TEmailSenderThread::WriteLog(std::string_view text) noexcept {
  try {
    std::string line = DateTimeToText(Now());
    line += ' ';
    for (const char c : text) {
      // As a signed char, the bytes of non-ASCII UTF-8 letters would be negative and count as
      // control characters. Real control characters are replaced because a line break inside a
      // server's answer would split the entry.
      const auto u = static_cast<unsigned char>(c);
      line += (u < 0x20 || u == 0x7F) ? ' ' : c;
    }
    line += '\n';
    // The line is complete before the lock is taken, and it goes out in one call, so lines from
    // different threads do not mix.
    std::lock_guard lock(log_mutex_);
    if (!log_) return;
    std::fwrite(line.data(), 1, line.size(), log_);
    std::fflush(log_);
  } catch (...) {
    // The e-mail log is a diagnostic aid: a line that cannot be written is lost.
  }
}

}  // namespace kx
