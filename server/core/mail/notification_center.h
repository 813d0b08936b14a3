#pragma once
// NotificationCenter: the server's notifications and e-mail. It owns the notification worker
// (notifications.h), the e-mail sender thread (email_sender.h) with its tuning, the queue that
// QueueEmail hands messages to (the sender, or a queue a test put in its place) and the sink that
// sees every raise. It records a raise, has the worker match it and mail it, runs the daily expiry
// walk of a database, and keeps the sender in step with the SMTP settings.
//
// Locks. mutex_ guards the pointers to the worker, the sender, the queue and the sink; it is a
// leaf, held only to copy or swap them, never while calling out. Lock order (stores -> settings
// storage -> database): a raise comes from code that may hold a database's lock, so EnumAlerts
// never waits for the settings storage's lock; it only reads the document under the database's
// lock (which a raiser holds already or may take). Without any rule in the storage a raise has
// nothing to match: it is not handed to the worker at all, which spares every log-in and change
// a thread hand-over.
//
// Threads. EnumAlerts records the raise on the raiser's thread and calls the sink there. The
// worker thread runs ProcessAlertRaise: it holds no lock when it takes the stores and the
// settings storage's lock to match the rules, and it writes the event log and queues the mails
// after releasing them. The sender thread sends what QueueEmail queued. CheckExpiringEntries runs
// on the caller's thread (the one that opened the database).

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/model/alert_type.h"
#include "core/model/smtp_settings.h"
#include "server/core/mail/email_queue.h"
#include "server/core/mail/email_sender.h"
#include "server/core/mail/notifications.h"

namespace kx {

class DebugLog;
class ServerEventLog;
class ServerStores;
class ServerTranslator;
class TKVLFileObject;
class TKVLUserObject;

// One raised notification, as EnumAlerts recorded it (tests collect them with SetAlertSink).
using TRaisedAlert = TAlertRaise;

class NotificationCenter {
public:
  // Starts the notification worker. The references outlive the center.
  NotificationCenter(ServerStores& stores, const ServerTranslator& translator, ServerEventLog& log, DebugLog& debug);
  // The worker processes what is still raised, then ends; then the e-mail sender ends.
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Records the raise (the user and database by shared ownership, the fingerprints of the entry
  // and its folders under the database's lock) without the settings storage's lock and hands it
  // to the notification worker, which matches the rules under that lock, then writes the event
  // log and queues the mails without it.
  void EnumAlerts(const TKVLUserObject* client, TAlertType type, std::string_view message, const TKVLFileObject* file,
                  std::string_view entry_id, std::string_view params) noexcept;
  // Returns once the notification worker has processed every raise made before the call.
  void FlushNotifications();
  // Receives every raise on the raiser's thread, before the notification worker matches it.
  void SetAlertSink(std::function<void(const TRaisedAlert&)> sink);
  // The daily expiry walk of an open database (OpenFileObject calls it with no lock held): takes
  // the stores, the settings storage's lock and the database's lock (in that order; a caller may
  // hold them already). Never raises: a failure goes to the event log.
  void CheckExpiringEntries(TKVLFileObject& file);
  // The mail of one rule: the event-log entry and the queued e-mail, or IDS_130 on failure. The
  // caller holds the settings storage's lock (it reads the rule and the user).
  void SendAlertMail(const TKVLUserObject* user, const TKVLAlertObject& alert, std::string_view message) noexcept;

  // Hands one e-mail to the sender's queue; False (and an event-log entry) on failure.
  bool QueueEmail(std::string_view address, std::string_view subject, std::string_view body) noexcept;
  // Where QueueEmail hands messages: the e-mail sender thread once CreateEmailSender made it;
  // tests may put a queue of their own in its place.
  void SetEmailQueue(std::shared_ptr<EmailQueue> queue);
  // What the e-mail sender takes from its creator rather than the settings (tests: the pass
  // period, their CA). Set before CreateEmailSender.
  TEmailSenderTuning& EmailTuning() { return email_tuning_; }
  // The e-mail sender thread, nullptr before CreateEmailSender and after DestroyEmailSender.
  std::shared_ptr<TEmailSenderThread> EmailSender() const;
  // The SMTP settings changed (the options request, a reload): the e-mail sender takes them.
  void SMTPSettingsChanged() noexcept;
  // Made at the server's creation with the SMTP settings of the storage, its log ("email.log")
  // in log_folder; raises when that log cannot be opened. Ended at the server's end after the
  // worker has processed what was raised.
  void CreateEmailSender(const std::filesystem::path& log_folder);
  void DestroyEmailSender() noexcept;

private:
  // The notification worker's step for one raise, and the delivery of one rule's mail.
  void ProcessAlertRaise(TAlertRaise& raise) noexcept;
  void DeliverAlertMail(const TAlertMail& mail) noexcept;
  // A copy of the SMTP settings, read under the stores and the settings storage's lock.
  TSMTPSettings ReadSMTPSettings();
  // A translated text in the active language.
  std::string Text(std::string_view id) const;

  ServerStores& stores_;
  const ServerTranslator& translator_;
  ServerEventLog& log_;
  DebugLog& debug_;
  TEmailSenderTuning email_tuning_;

  mutable std::mutex mutex_;
  std::shared_ptr<EmailQueue> email_queue_;
  std::shared_ptr<TEmailSenderThread> email_sender_;
  std::shared_ptr<TNotificationWorker> notifications_;
  std::function<void(const TRaisedAlert&)> alert_sink_;
};

}  // namespace kx
