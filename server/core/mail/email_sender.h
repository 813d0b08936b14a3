#pragma once
// TEmailSenderThread: the thread that sends the server's e-mails (notifications, e-mailed
// second-factor codes, seal requests) over SMTP with libcurl, and keeps "email.log" in the log
// folder. Producers append ready messages to its bounded queue (AddMessage, through
// NotificationCenter::QueueEmail); the thread wakes once per pass period and sends what is queued in
// one sending pass: one connection (one libcurl handle) for all of the pass's messages.
//
// Failures. A pass fails when the mail server cannot be reached, does not greet, refuses TLS
// or the log-in; its messages stay queued. A message the server refuses (a recipient, the
// body) counts against that message only: it is tried in up to three passes, then dropped with
// an e-mail log line and an event-log error. After more than ten failed passes in a row the
// log says so ("Email server failed 10 times and will be terminated."), new messages are
// refused, and the thread keeps trying with a pause that doubles from 1 s up to 5 minutes; a
// successful connection ends that state.
//
// Threads and locks. AddMessage takes only the queue's lock, a leaf: it may be called while any
// other lock is held. The thread never holds the queue's lock during network work, and reads
// the SMTP settings only from the copy that SetModified hands it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/model/smtp_settings.h"
#include "server/core/mail/email_queue.h"

namespace kx {

class ServerEventLog;
struct SmtpSetup;
class ServerTranslator;

// What the server does not take from the settings; tests shorten the waits and name their CA.
struct TEmailSenderTuning {
  std::chrono::milliseconds pass_period{1000};
  // The certificates that verify the mail server; empty: the system's trusted roots.
  std::filesystem::path ca_file;
  std::size_t queue_limit = 10000;
  int failed_passes_limit = 10;  // more failed passes in a row than this: messages are refused
  int message_passes = 3;        // passes that try one message before it is dropped
  std::chrono::milliseconds first_pause{1000};
  std::chrono::milliseconds longest_pause{std::chrono::minutes(5)};
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::seconds response_timeout{60};
};

// One message as the queue holds it, ready to send.
struct TQueuedEmail {
  std::string address;  // the recipient list as given, for the log
  std::vector<std::string> recipients;
  std::string sender_address;
  std::string content;  // the whole MIME message
  int failed_passes = 0;

  TQueuedEmail() = default;
  TQueuedEmail(const TQueuedEmail&) = delete;
  TQueuedEmail& operator=(const TQueuedEmail&) = delete;
  // The content may hold a second-factor code.
  ~TQueuedEmail();
};

class TEmailSenderThread final : public EmailQueue {
public:
  // Create: opens "email.log" in log_folder for appending (raises kx::Exception when it cannot),
  // sets the sender up from the settings and starts the thread.
  TEmailSenderThread(const std::filesystem::path& log_folder, const TSMTPSettings& settings,
                     ServerEventLog& event_log, const ServerTranslator& translator, TEmailSenderTuning tuning = {});
  // Destroy: ends the thread (a transfer under way is aborted) and waits for it; messages still
  // queued are dropped.
  ~TEmailSenderThread() override;
  TEmailSenderThread(const TEmailSenderThread&) = delete;
  TEmailSenderThread& operator=(const TEmailSenderThread&) = delete;

  // Builds the message (sender from the SMTP settings, recipients from the comma-separated
  // address) and appends it. Raises kx::Exception, after a debug-log line, when no mail server
  // is configured, after more than failed_passes_limit failed passes in a row, when the queue
  // is full, or when an address, the subject or the sender's name is refused.
  void AddMessage(std::string_view address, std::string_view subject, std::string_view body) override;

  // The SMTP settings changed (FModified): the next pass sets the sender up again from these.
  // Messages added from now on take their sender from them.
  void SetModified(const TSMTPSettings& settings);
  bool Modified() const { return modified_; }
  bool Busy() const { return busy_; }
  // Failed passes in a row (FSender.Tag).
  int FailedPasses() const { return failed_passes_; }
  // Messages neither sent nor dropped yet, the ones a pass is sending included.
  std::size_t Queued() const;
  // Messages the mail server accepted, and messages dropped after their last try.
  std::uint64_t Sent() const { return sent_; }
  std::uint64_t Dropped() const { return dropped_; }
  const std::filesystem::path& LogFile() const { return log_path_; }

private:
  void Execute();
  // One sending pass. Raises when the pass fails; the messages stay queued.
  void SendQueue();
  // From the settings last handed over; writes "Email sender initialization.".
  void SetupSender();
  // "yyyy-mm-dd hh:nn:ss text", flushed; control characters become blanks; never raises.
  void WriteLog(std::string_view text) noexcept;
  void PassFailed(const std::string& error);
  void ConnectSucceeded();
  void DropMessage(const TQueuedEmail& message, const std::string& error);
  std::unique_ptr<TQueuedEmail> TakeFirst();
  // A message leaves the queue's count for good (sent or dropped).
  void Release();
  void PutBack(std::deque<std::unique_ptr<TQueuedEmail>>& messages);
  std::shared_ptr<const TSMTPSettings> LatestSettings() const;

  ServerEventLog& event_log_;
  const ServerTranslator& translator_;
  const TEmailSenderTuning tuning_;
  const std::filesystem::path log_path_;

  std::mutex log_mutex_;
  std::FILE* log_ = nullptr;  // F

  mutable std::mutex settings_mutex_;
  std::shared_ptr<const TSMTPSettings> settings_;  // the latest handed over
  std::atomic<bool> modified_{false};              // FModified
  std::unique_ptr<SmtpSetup> setup_;               // the thread's; set up from settings_

  std::atomic<bool> busy_{false};       // FBusy
  std::atomic<int> failed_passes_{0};  // FSender.Tag
  std::chrono::milliseconds pause_{0};  // the thread's: the pause after the last failed pass
  std::chrono::steady_clock::time_point next_try_{};
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::uint64_t> dropped_{0};

  mutable std::mutex queue_mutex_;  // FQueue's lock
  std::condition_variable wake_;
  std::deque<std::unique_ptr<TQueuedEmail>> queue_;
  std::size_t held_ = 0;  // queued and in the pass under way
  bool stop_ = false;
  std::atomic<bool> stopping_{false};  // read by libcurl's progress callback

  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace kx
