#pragma once
// Notifications: when something happens, the code that did it raises the event's type
// (NotificationCenter::EnumAlerts); every rule of the settings storage (TKVLAlertObject) of that type
// whose filters let the event through sends one e-mail to its recipients, and every mail is
// also written to the event log. Once a day per database the expiry walk mails the entries
// that are about to expire (NotificationCenter::CheckExpiringEntries).
//
// Here: the filters, the mail of a rule, the expiry walk's lines, and the worker thread that
// takes raises off the raiser's thread. Handlers raise while they hold a database lock, and the
// rules may be read only under the settings storage's lock, which comes before a database's in
// the lock order; so the raise is recorded on the raiser's thread without that lock and matched
// on the worker, which takes it (notification_center.h).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/date_time.h"
#include "core/model/alert.h"
#include "core/model/alert_type.h"

namespace kx {

class ServerTexts;
class TInfo2Items;
class TKVLFileObject;
class TKVLUserObject;

// One raise as the worker gets it.
struct TAlertRaise {
  TAlertType type = taFailedConnectAdmin;
  std::string message;
  std::string entry_id;  // an entry's or folder's fingerprint, "" for none
  std::string params;
  // Held by shared ownership, so that a delete or reload meanwhile leaves them valid; their
  // fields are read under the settings storage's lock.
  std::shared_ptr<const TKVLUserObject> user;
  std::shared_ptr<const TKVLFileObject> file;
  // With an entry_id and the database's document loaded: the fingerprints of the entry and of
  // each folder above it up to the root, nearest first, read under the database's lock when
  // the event was raised. Empty when the entry was not found.
  std::vector<std::string> entry_path;
};

// What the filters compare, taken from a raise under the settings storage's lock.
struct TAlertSubject {
  TAlertType type = taFailedConnectAdmin;
  std::string params;
  std::optional<std::string> user_id;  // none: raised without a user
  std::vector<std::string> user_groups;
  std::optional<std::string> file_id;  // none: raised without a database
  bool has_entry = false;              // raised with an entry ID
  std::vector<std::string> entry_path;
};

// Whether the rule reacts to the event: its type, then the database, user and entry filters (a
// filter whose argument the event lacks lets it through; an entry that was not found does not),
// then for taMultipleDeletion and taDBSizeChanges the threshold (the event's number, when it is
// at least 1, must reach the rule's Params; 10 when Params is no number).
bool AlertMatches(const TKVLAlertFields& alert, const TAlertSubject& subject);

// The rules of the collection that match, in collection order. The caller holds the settings
// storage's lock.
std::vector<const TKVLAlertObject*> MatchingAlerts(const TKVLAlertObjects& alerts, const TAlertSubject& subject);

// The text of a notification type in the given language ("" outside the enumeration).
std::string_view AlertTypeTextId(std::int32_t type);
std::string AlertTypeText(const ServerTexts& texts, std::int32_t type);

// The mail of one rule for one event.
struct TAlertMail {
  std::int32_t type = 0;
  std::string type_text;
  std::string recipients;  // joined with ","
  std::string subject;
  std::string body;  // lines ended by CR LF
  std::string error;  // not empty: nothing to send (IDS_130 is written with it)
};

// The user the event concerns, as the mail names it.
struct TAlertMailUser {
  std::string name;
  std::string current_ip;
};

// Subject "IDS_121" and the type's text; the body lines IDS_122 (now), IDS_123 (the type's
// text), for a user IDS_125 and IDS_126, an empty line, IDS_127 (the message), an empty line,
// IDS_128 (the rule's Description). A rule without recipients gives the error IDS_120.
TAlertMail BuildAlertMail(const ServerTexts& texts, const std::optional<TAlertMailUser>& user,
                          const TKVLAlertObject& alert, std::string_view message, TDateTime now);

// The expiry walk of one rule over a document's entries (root and every folder, in order): the
// lines IDS_371 of the entries that expire before limit and that the rule covers (all of them
// without UseSelEntries, else those selected or below a selected folder). "Never" never
// expires. Empty when none.
std::vector<std::string> ExpiringEntryLines(const TInfo2Items& root, const TKVLAlertFields& alert, TDateTime limit,
                                            const ServerTexts& texts);

// Raises waiting for the worker; beyond it a raise is dropped (and that is reported once).
inline constexpr std::size_t kNotificationQueueLimit = 10000;

// The notification worker: one thread that processes raises in their order. The queue is
// bounded; a raise beyond it is refused (the caller reports it).
class TNotificationWorker {
public:
  using Process = std::function<void(TAlertRaise&)>;

  TNotificationWorker(Process process, std::size_t limit);
  // Processes what is still queued, then ends the thread.
  ~TNotificationWorker();
  TNotificationWorker(const TNotificationWorker&) = delete;
  TNotificationWorker& operator=(const TNotificationWorker&) = delete;

  // False when the queue is full or the worker is ending; first_refusal then tells whether this
  // is the first raise refused since the queue last had room.
  bool Post(TAlertRaise raise, bool& first_refusal);
  // Returns once every raise posted before the call has been processed.
  void Flush();

private:
  void Run();

  Process process_;
  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<TAlertRaise> queue_;
  std::uint64_t posted_ = 0;
  std::uint64_t processed_ = 0;
  bool refusing_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace kx
