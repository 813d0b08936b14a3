/*
 * Turns events raised in the server into event-log entries and queued e-mails. EnumAlerts takes a
 * snapshot of the raise and posts it to a worker; there ProcessAlertRaise matches it against the
 * stored rules and builds the mails under the storage locks, and DeliverAlertMail logs and queues
 * them once the locks are released. The expiry walk skips the worker and mails on its caller's
 * thread. Shared pointers are copied or swapped under mutex_ and used after it is released,
 * because the worker itself needs mutex_ to queue a mail. Shutdown therefore drains the worker
 * before the sender goes.
 */
#include "server/core/mail/notification_center.h"

#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/model/settings_storage.h"
#include "core/storage/document/pass_file.h"
#include "platform/debug_log.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/text_format.h"
#include "server/core/stores/stores.h"

namespace kx {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The item by shared ownership: the collection's owner when it has one; otherwise (an object
// of the raiser's own, outside the storage) a copy made on the raiser's thread.
template <class Item>
std::shared_ptr<const Item> HoldItem(const Item* item) {
  // Null stays null: ProcessAlertRaise reads it as a raise without a user or without a database.
  if (item == nullptr) return nullptr;
  if (auto owner = item->weak_from_this().lock()) return std::static_pointer_cast<const Item>(owner);
  auto copy = std::make_shared<Item>();
  item->AssignTo(*copy);
  return copy;
}

std::shared_ptr<const TKVLUserObject> HoldUser(const TKVLUserObject* user) {
  auto held = HoldItem(user);
  // A pointer other than the one passed in means that HoldItem made a copy. Only that copy is
  // written to; it was created non-const and no other thread has it yet, so casting const away is
  // allowed.
  if (held && held.get() != user) {
    // The copy lacks the session state that AssignTo leaves alone.
    std::const_pointer_cast<TKVLUserObject>(held)->SetCurrentIP(user->CurrentIP());
  }
  return held;
}

// The fingerprints of the entry and of each folder above it, nearest first; empty when the
// database's document is not loaded or has no such item.
std::vector<std::string> EntryPath(const TKVLFileObject& file, std::string_view entry_id) {
  std::vector<std::string> path;
  // Held for the whole walk, because the item pointers are valid only while the document cannot
  // change. The fingerprints are copied out for use after the lock is gone. An entry E in a folder
  // F that has no parent gives E, F.
  MonitorGuard guard(file.Monitor());
  if (!file.FileData) return path;
  for (const TInfo2Item* item = file.FileData->FindItem(entry_id); item != nullptr; item = item->ParentItem()) {
    path.push_back(item->FingerPrint);
  }
  return path;
}

// An empty list holds nothing, so a rule limited to selected databases with none selected applies
// to no database.
bool ListHolds(const std::vector<std::string>& list, std::string_view id) {
  for (const auto& line : list) {
    if (SameIdentifier(line, id)) return true;
  }
  return false;
}

// Keeps a collection in update mode for a scope.
class CollectionUpdate {
public:
  // The destructor ends the update on an exception or an early return too. Copying is deleted
  // because a second destructor would call EndUpdate once too often.
  explicit CollectionUpdate(TKVLItems& items) : items_(items) { items_.BeginUpdate(); }
  ~CollectionUpdate() { items_.EndUpdate(); }
  CollectionUpdate(const CollectionUpdate&) = delete;
  CollectionUpdate& operator=(const CollectionUpdate&) = delete;

private:
  TKVLItems& items_;
};

}  // namespace

NotificationCenter::NotificationCenter(ServerStores& stores, const ServerTranslator& translator, ServerEventLog& log,
                                       DebugLog& debug)
    : stores_(stores), translator_(translator), log_(log), debug_(debug) {
  // The callback captures this, so the worker must end before the members do; the destructor sees
  // to that.
  notifications_ = std::make_shared<TNotificationWorker>([this](TAlertRaise& raise) { ProcessAlertRaise(raise); },
                                                         kNotificationQueueLimit);
}

NotificationCenter::~NotificationCenter() {
  // What is still raised is processed before the members it uses go.
  std::shared_ptr<TNotificationWorker> worker;
  {
    // The worker is swapped out under the lock but released outside it. Its remaining raises go
    // through QueueEmail, which takes mutex_, so waiting for them with the lock held would
    // deadlock.
    std::lock_guard lock(mutex_);
    worker.swap(notifications_);
  }
  worker.reset();
}

std::string NotificationCenter::Text(std::string_view id) const {
  return std::string(translator_.Current()->Text(id));
}

void NotificationCenter::SetAlertSink(std::function<void(const TRaisedAlert&)> sink) {
  // A raise that has already copied the old sink can still call it after this returns.
  std::lock_guard lock(mutex_);
  alert_sink_ = std::move(sink);
}

void NotificationCenter::EnumAlerts(const TKVLUserObject* client, TAlertType type, std::string_view message,
                                    const TKVLFileObject* file, std::string_view entry_id,
                                    std::string_view params) noexcept {
  // An exception leaving a noexcept function would end the process, so a failed raise goes to the
  // debug log and the raiser carries on.
  try {
    std::function<void(const TRaisedAlert&)> sink;
    std::shared_ptr<TNotificationWorker> worker;
    {
      std::lock_guard lock(mutex_);
      sink = alert_sink_;
      worker = notifications_;
    }
    // Without rules only the worker is left out; a sink still sees the raise.
    if (worker && !stores_.MayHoldAlertRules()) worker.reset();
    if (!sink && !worker) return;
    TAlertRaise raise;
    raise.type = type;
    // The views are copied into strings, since the worker may run after the caller's buffers are
    // gone.
    raise.message = std::string(message);
    raise.entry_id = std::string(entry_id);
    raise.params = std::string(params);
    raise.user = HoldUser(client);
    raise.file = HoldItem(file);
    // The path is recorded now because the entry may be moved or deleted before the worker runs,
    // and the worker then needs no database lock for it.
    if (file != nullptr && !entry_id.empty()) raise.entry_path = EntryPath(*file, entry_id);
    // The sink has to come before Post, which takes the raise by move.
    if (sink) sink(raise);
    if (!worker) return;
    bool first_refusal = false;
    // Only the refusal that Post marks as the first is logged, so a flood of raises does not flood
    // the event log as well.
    if (!worker->Post(std::move(raise), first_refusal) && first_refusal) {
      log_.Warning("Notifications are raised faster than they can be processed; some are dropped.", kCategoryEmail);
    }
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.EnumAlerts: ") + e.what());
  }
}

void NotificationCenter::FlushNotifications() {
  std::shared_ptr<TNotificationWorker> worker;
  {
    // The wait happens outside mutex_, which the worker needs to finish. For the same reason a
    // caller must not hold the settings storage's lock here: the worker takes it for each raise.
    std::lock_guard lock(mutex_);
    worker = notifications_;
  }
  if (worker) worker->Flush();
}

void NotificationCenter::ProcessAlertRaise(TAlertRaise& raise) noexcept {
  // Declared outside the try block so that the mails outlive the locks. If building one fails,
  // those built before it are still delivered.
  std::vector<TAlertMail> mails;
  const auto texts = translator_.Current();
  try {
    StoresReadLock stores(stores_);
    TKVLServerSettingsStorage& storage = stores_.ServerSettingsStorage();
    MonitorGuard guard(storage.Monitor());
    TAlertSubject subject;
    subject.type = raise.type;
    subject.params = raise.params;
    subject.has_entry = !raise.entry_id.empty();
    subject.entry_path = raise.entry_path;
    std::optional<TAlertMailUser> user;
    if (raise.user) {
      subject.user_id = raise.user->ID();
      subject.user_groups = raise.user->MemberOfGroups.Texts();
      user = TAlertMailUser{raise.user->Name(), raise.user->CurrentIP()};
    }
    if (raise.file) subject.file_id = raise.file->ID();
    // Declared after the guard and so destroyed before it: EndUpdate still runs under the
    // storage's lock.
    CollectionUpdate update(storage.Alerts);
    const TDateTime now = Now();
    for (const TKVLAlertObject* alert : MatchingAlerts(storage.Alerts, subject)) {
      mails.push_back(BuildAlertMail(*texts, user, *alert, raise.message, now));
    }
  } catch (const std::exception& e) {
    log_.Error(FormatText(texts->Text("IDS_130"), {AlertTypeText(*texts, raise.type), e.what()}), kCategoryEmail);
  }
  // The locks ended with the try block, so writing the event log and queueing hold up nobody who
  // waits for the storage.
  for (const auto& mail : mails) DeliverAlertMail(mail);
}

void NotificationCenter::SendAlertMail(const TKVLUserObject* user, const TKVLAlertObject& alert,
                                       std::string_view message) noexcept {
  const auto texts = translator_.Current();
  try {
    std::optional<TAlertMailUser> mail_user;
    // Name and address are copied into the mail user; without a user the optional stays empty.
    if (user != nullptr) mail_user = TAlertMailUser{user->Name(), user->CurrentIP()};
    DeliverAlertMail(BuildAlertMail(*texts, mail_user, alert, message, Now()));
  } catch (const std::exception& e) {
    log_.Error(FormatText(texts->Text("IDS_130"), {AlertTypeText(*texts, alert.AlertType), e.what()}),
               kCategoryEmail);
  }
}

void NotificationCenter::DeliverAlertMail(const TAlertMail& mail) noexcept {
  // BuildAlertMail can report a failure in the mail itself. Such a mail is logged as an error and
  // neither its body is logged nor anything queued.
  if (!mail.error.empty()) {
    log_.Error(FormatText(Text("IDS_130"), {mail.type_text, mail.error}), kCategoryEmail);
    return;
  }
  // Failed log-ins and changes of the policy or the options are the ones an administrator must
  // see among the warnings.
  if (mail.type >= taFailedConnectAdmin && mail.type <= taServerOptionsModified) {
    // The range test depends on the order of TAlertType: a value inserted between the two bounds
    // is logged as a warning too.
    log_.Warning(mail.body, kCategoryEmail);
  } else {
    log_.Information(mail.body, kCategoryEmail);
  }
  // The event-log entry is already written, so the notification is on record even when queueing
  // fails. The result can be ignored because QueueEmail logs its own failures.
  QueueEmail(mail.recipients, mail.subject, mail.body);
}

void NotificationCenter::CheckExpiringEntries(TKVLFileObject& file) {
  try {
    StoresReadLock stores(stores_);
    TKVLServerSettingsStorage& storage = stores_.ServerSettingsStorage();
    MonitorGuard settings_guard(storage.Monitor());
    MonitorGuard file_guard(file.Monitor());
    const std::shared_ptr<TPassFile> document = file.FileData;
    if (!document) return;
    const TDateTime now = Now();
    // A TDateTime counts days, with the time as the fraction. With a last check at 45000.3 and now
    // at 45000.75, today is 45000 and the walk is skipped; at 45001.1 today is 45001 and it runs.
    const TDateTime today = std::floor(now);
    // Each database is examined at most once a day.
    if (document->LastExpiryCheck >= today) return;
    const auto texts = translator_.Current();
    // Stays false when no rule concerns this database. The day is then not marked as done, and a
    // rule added later the same day still takes effect at the next call.
    bool examined = false;
    CollectionUpdate update(storage.Alerts);
    for (const TKVLAlertObject& alert : storage.Alerts) {
      if (alert.AlertType != taEntryExpires) continue;
      if (alert.UseSelFiles && !ListHolds(alert.SelectedFiles, file.ID())) continue;
      examined = true;
      // Text that is not a number counts as 0 days. With " 14 " and today at 45000 the limit
      // passed on is 45014.
      const std::int64_t days = TextToInt(TrimBlanksView(alert.Params)).value_or(0);
      const std::vector<std::string> lines =
          ExpiringEntryLines(document->Passwords, alert, today + static_cast<double>(days), *texts);
      if (lines.empty()) continue;
      std::string text = FormatText(texts->Text("IDS_372"), {file.Name(), IntToText(static_cast<std::int64_t>(
                                                                              lines.size())),
                                                              IntToText(days)});
      // The line break goes before each line, so the list starts below the heading and the text
      // has no break at its end.
      for (const auto& line : lines) text += std::string(kCrLf) + line;
      SendAlertMail(nullptr, alert, text);
    }
    if (examined) {
      // Reached only when the loop ended without an exception; after a failure the database stays
      // unmarked and the next call walks it again.
      document->LastExpiryCheck = now;
      document->Modified = true;
      // The document changed: the next save pass writes it.
      file.SetDataModified();
    }
  } catch (const std::exception& e) {
    log_.Error(std::string("TdmServer.CheckExpiringEntries: ") + e.what(), kCategoryEmail);
  }
}

// ---- the e-mail sender thread -----------------------------------------------------------------

bool NotificationCenter::QueueEmail(std::string_view address, std::string_view subject,
                                    std::string_view body) noexcept {
  try {
    // Thrown to the catch block below, so that a missing address, a missing queue and a refusal by
    // AddMessage all end in the same log entry and a false result.
    if (address.empty()) throw kx::Exception(Text("IDS_120"));
    std::shared_ptr<EmailQueue> queue;
    {
      std::lock_guard lock(mutex_);
      // The copied pointer keeps the queue alive during AddMessage, even if DestroyEmailSender
      // runs at the same time.
      queue = email_queue_;
    }
    if (!queue) throw kx::Exception("The e-mail sender is not running.");
    queue->AddMessage(address, subject, body);
    return true;
  } catch (const std::exception& e) {
    log_.Error(FormatText(Text("IDS_129"), {address, e.what()}), kCategoryEmail);
    return false;
  }
}

void NotificationCenter::SetEmailQueue(std::shared_ptr<EmailQueue> queue) {
  // Only the queue pointer changes. A running sender stays in email_sender_ and still receives
  // changed settings.
  std::lock_guard lock(mutex_);
  email_queue_ = std::move(queue);
}

TSMTPSettings NotificationCenter::ReadSMTPSettings() {
  StoresReadLock stores(stores_);
  TKVLServerSettingsStorage& storage = stores_.ServerSettingsStorage();
  MonitorGuard guard(storage.Monitor());
  // The copy is made before the guards are released, so the caller gets settings that belong
  // together.
  return storage.SMTPSettings;
}

void NotificationCenter::SMTPSettingsChanged() noexcept {
  try {
    const auto sender = EmailSender();
    // Without a sender there is nothing to tell: CreateEmailSender reads the settings itself.
    if (sender) sender->SetModified(ReadSMTPSettings());
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.SMTPSettingsChanged: ") + e.what());
  }
}

std::shared_ptr<TEmailSenderThread> NotificationCenter::EmailSender() const {
  std::lock_guard lock(mutex_);
  return email_sender_;
}

void NotificationCenter::CreateEmailSender(const std::filesystem::path& log_folder) {
  // Made before mutex_ is taken, because reading the settings takes the storage locks. If the
  // constructor throws, both members keep their old values.
  auto sender = std::make_shared<TEmailSenderThread>(log_folder, ReadSMTPSettings(), log_, translator_, email_tuning_);
  std::lock_guard lock(mutex_);
  email_sender_ = sender;
  email_queue_ = std::move(sender);
}

void NotificationCenter::DestroyEmailSender() noexcept {
  // What was raised until now still reaches the queue; the thread then ends.
  FlushNotifications();
  std::shared_ptr<TEmailSenderThread> sender;
  {
    std::lock_guard lock(mutex_);
    sender.swap(email_sender_);
    // A queue set through SetEmailQueue is not the sender and stays in place.
    if (email_queue_ == sender) email_queue_.reset();
  }
  // Released outside mutex_, so ending the thread blocks no other user of the center. A pointer
  // still held from EmailSender() keeps the object alive until it goes.
  sender.reset();
}

}  // namespace kx
