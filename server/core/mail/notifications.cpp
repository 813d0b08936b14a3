/*
 * Decides which alert rules react to an event, builds the mail for a matching rule, lists entries
 * close to expiry, and runs the thread that processes queued raises. Matching is a chain of
 * filters in AlertMatches, each of which can only reject, so a rule passes when none objects.
 * BuildAlertMail and ExpiringEntryLines only assemble text and send nothing. The worker keeps its
 * queue, counters and flags under one mutex and calls the processing function with that mutex
 * released, so raisers wait for queue operations but not for the processing.
 */
#include "server/core/mail/notifications.h"

#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/user.h"
#include "core/storage/document/entry_items.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/text_format.h"

namespace kx {

namespace {

constexpr std::string_view kBodyCrLf = "\r\n";
// The threshold of taMultipleDeletion and taDBSizeChanges when a rule's Params is no number.
constexpr std::int64_t kDefaultThreshold = 10;

bool RuleListHolds(const std::vector<std::string>& list, std::string_view id) {
  for (const auto& line : list) {
    if (SameIdentifier(line, id)) return true;
  }
  return false;
}

// Surrounding blanks are dropped first; text that is no number gives nullopt, which each caller
// handles in its own way.
std::optional<std::int64_t> Number(std::string_view text) { return TextToInt(TrimBlanksView(text)); }

// SelectedUsers may hold user IDs and group IDs side by side, so each line is compared with the
// user's own ID and then looked up among the user's groups.
bool UserFilterPasses(const TKVLAlertFields& alert, const TAlertSubject& subject) {
  if (!alert.UseSelUsers || !subject.user_id) return true;
  for (const auto& line : alert.SelectedUsers) {
    if (SameIdentifier(line, *subject.user_id) || RuleListHolds(subject.user_groups, line)) return true;
  }
  return false;
}

// One selected fingerprint anywhere on the path is enough, so selecting a folder covers everything
// below it. An entry that was not found has an empty path, skips the loop and is rejected.
bool EntryFilterPasses(const TKVLAlertFields& alert, const TAlertSubject& subject) {
  if (!alert.UseSelEntries || !subject.has_entry) return true;
  for (const auto& finger_print : subject.entry_path) {
    if (alert.SelectedEntries.FindEntry(finger_print) >= 0) return true;
  }
  return false;
}

// An event without a usable number passes whatever the rule says. Otherwise the comparison is
// inclusive: with rule Params "5", an event of "5" passes and "4" does not; with Params "abc" the
// limit is 10, so "9" fails and "10" passes.
bool ThresholdPasses(const TKVLAlertFields& alert, const TAlertSubject& subject) {
  if (subject.type != taMultipleDeletion && subject.type != taDBSizeChanges) return true;
  const auto raised = Number(subject.params);
  if (!raised || *raised < 1) return true;
  return *raised >= Number(alert.Params).value_or(kDefaultThreshold);
}

// The text identifiers by type. The last three have no text of the console's tables; ours keep
// the English wording in every language.
constexpr std::string_view kTypeTextIds[kAlertTypeCount] = {
    "strSFailedConnectAdmin", "strSFailedConnectClient", "strSServerPolicyModified", "strSServerOptionsModified",
    "strSFileAdded",          "strSFileDeleted",         "strSFileModified",         "strSUserAdded",
    "strSUserDeleted",        "strSUserModified",        "strSGroupAdded",           "strSGroupDeleted",
    "strSGroupModified",      "strSAlertAdded",          "strSAlertDeleted",         "strSAlertModified",
    "strSConnectAdmin",       "strSConnectUser",         "strSFileSent",             "strSPasswordAdded",
    "strSPasswordDeleted",    "strSPasswordModified",    "strSFolderAdded",          "strSFolderDeleted",
    "strSFolderModified",     "strSBackupCreated",       "strSPasswordAccessed",     "strSUserDisabled",
    "strSEntryExpires",       "strSMultipleDeletion",    "strSDBSizeChanges",        "strSPermissionAdded",
    "strSPermissionModified", "strSPermissionDeleted",
};

std::string DateText(TDateTime date) { return DateTimeToText(date).substr(0, 10); }

// Depth first, with selection handed down: once a folder is selected, below_selected stays true
// for its whole subtree. A folder is descended into even when it is not selected, because a
// selected entry may lie deeper. Folders give no line themselves; their own EDate is not looked
// at.
void WalkExpiring(const TInfo2Items& items, const TKVLAlertFields& alert, TDateTime limit, bool below_selected,
                  const ServerTexts& texts, std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    const TInfo2Item& item = items.Items(i);
    const bool selected =
        below_selected || (alert.UseSelEntries && alert.SelectedEntries.FindEntry(item.FingerPrint) >= 0);
    if (item.IsGroup) {
      WalkExpiring(item.SubItems(), alert, limit, selected, texts, lines);
      continue;
    }
    if (alert.UseSelEntries && !selected) continue;
    // The limit is exclusive and there is no lower bound, so entries whose date has already passed
    // are listed too. Dates from kNeverExpires upwards and invalid ones are left out before
    // DateText would format them.
    if (item.EDate >= kNeverExpires || !IsValidDateTime(item.EDate) || !(item.EDate < limit)) continue;
    lines.push_back(FormatText(texts.Text("IDS_371"), {item.ID, DateText(item.EDate)}));
  }
}

}  // namespace

// The type is compared first because it is the cheapest test and rules out unrelated rules before
// their lists are searched.
bool AlertMatches(const TKVLAlertFields& alert, const TAlertSubject& subject) {
  if (alert.AlertType != subject.type) return false;
  if (alert.UseSelFiles && subject.file_id && !RuleListHolds(alert.SelectedFiles, *subject.file_id)) return false;
  return UserFilterPasses(alert, subject) && EntryFilterPasses(alert, subject) && ThresholdPasses(alert, subject);
}

// The pointers refer to elements of alerts itself, so they may be used only while the collection
// is unchanged, that is, within the same hold of the lock.
std::vector<const TKVLAlertObject*> MatchingAlerts(const TKVLAlertObjects& alerts, const TAlertSubject& subject) {
  std::vector<const TKVLAlertObject*> matching;
  for (const TKVLAlertObject& alert : alerts) {
    if (AlertMatches(alert, subject)) matching.push_back(&alert);
  }
  return matching;
}

// The range check must come before the lookup: type is a plain integer and indexes the table
// directly.
std::string_view AlertTypeTextId(std::int32_t type) { return IsAlertType(type) ? kTypeTextIds[type] : ""; }

std::string AlertTypeText(const ServerTexts& texts, std::int32_t type) {
  return std::string(texts.Text(AlertTypeTextId(type)));
}

TAlertMail BuildAlertMail(const ServerTexts& texts, const std::optional<TAlertMailUser>& user,
                          const TKVLAlertObject& alert, std::string_view message, TDateTime now) {
  TAlertMail mail;
  mail.type = alert.AlertType;
  mail.type_text = AlertTypeText(texts, alert.AlertType);
  // The type and its text are already filled in here, so a caller can still name the event when it
  // reports the error; subject, body and recipients stay empty.
  if (alert.Recipients.empty()) {
    mail.error = std::string(texts.Text("IDS_120"));
    return mail;
  }
  mail.subject = std::string(texts.Text("IDS_121")) + mail.type_text;
  auto line = [&mail](std::string_view a, std::string_view b = {}) {
    mail.body += a;
    mail.body += b;
    mail.body += kBodyCrLf;
  };
  line(texts.Text("IDS_122"), DateTimeToText(now));
  line(texts.Text("IDS_123"), mail.type_text);
  if (user) {
    line(texts.Text("IDS_125"), user->current_ip);
    line(texts.Text("IDS_126"), user->name);
  }
  line("");
  line(texts.Text("IDS_127"), message);
  line("");
  line(texts.Text("IDS_128"), alert.Description());
  // The comma goes before each recipient but the first: "a" and "b" give "a,b", with none at the
  // end.
  for (const auto& recipient : alert.Recipients) mail.recipients += (mail.recipients.empty() ? "" : ",") + recipient;
  return mail;
}

std::vector<std::string> ExpiringEntryLines(const TInfo2Items& root, const TKVLAlertFields& alert, TDateTime limit,
                                            const ServerTexts& texts) {
  std::vector<std::string> lines;
  WalkExpiring(root, alert, limit, false, texts, lines);
  return lines;
}

// ---- the worker ----------------------------------------------------------------------------

TNotificationWorker::TNotificationWorker(Process process, std::size_t limit)
    : process_(std::move(process)), limit_(limit), thread_([this] { Run(); }) {}

// stop_ is set under the mutex so that the worker cannot miss it between testing its condition and
// going to sleep. The join then waits until the queue is drained, which can take as long as the
// remaining raises need.
TNotificationWorker::~TNotificationWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool TNotificationWorker::Post(TAlertRaise raise, bool& first_refusal) {
  first_refusal = false;
  {
    std::lock_guard lock(mutex_);
    // limit_ counts waiting raises only; the one being processed has already left the queue. With
    // a limit of 2 and two waiting, the next two calls are both refused, but first_refusal is true
    // for the first alone. An accepted raise clears refusing_, so a later overflow is reported
    // again.
    if (stop_ || queue_.size() >= limit_) {
      first_refusal = !refusing_;
      refusing_ = true;
      return false;
    }
    refusing_ = false;
    queue_.push_back(std::move(raise));
    ++posted_;
  }
  wake_.notify_one();
  return true;
}

void TNotificationWorker::Flush() {
  std::unique_lock lock(mutex_);
  // Raises are handled in order by a single thread, so reaching the count taken here means all
  // earlier ones are done; later posts do not prolong the wait. Calling this from the processing
  // function would wait for ever, as the raise in hand is counted only after that function
  // returns.
  const std::uint64_t target = posted_;
  done_.wait(lock, [&] { return processed_ >= target; });
}

void TNotificationWorker::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    // stop_ alone does not end the loop: while raises remain, the thread goes on taking them.
    if (queue_.empty()) return;  // ending, and nothing left
    TAlertRaise raise = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      process_(raise);
    } catch (...) {
      // The processing reports its own failures.
    }
    // The shared owners are released here, not under the queue's lock.
    raise = TAlertRaise();
    lock.lock();
    // Counted after a failed processing too, otherwise Flush would never return. The raise's
    // shared owners have been released by then, so Flush also waits for that.
    ++processed_;
    done_.notify_all();
  }
}

}  // namespace kx
