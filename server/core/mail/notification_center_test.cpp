// Notification matching, the mail of a rule, the worker's path through the notification center,
// the e-mail queue's refusals and the daily expiry walk. Mails are collected by a recording queue
// here; the mail server's side is in notification_center_mail_test.cpp.

#include "server/core/mail/notification_center.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <utility>

#include "core/base/date_time.h"
#include "platform/event_log.h"
#include "server/core/base/server_texts.h"
#include "server/core/mail/notifications.h"
#include "tests/support/alert_test_data.h"
#include "tests/support/fake_clock.h"
#include "tests/support/notification_test_center.h"
#include "tests/support/recording_email_queue.h"

namespace kx {
namespace {

using test::AddItem;
using test::AddOpenDatabase;
using test::AddRule;
using test::RecordingEmailQueue;
using test::SelectEntry;

// ---- matching, one table ----------------------------------------------------------------------

constexpr const char* kFolder = "F0000000-0000-0000-0000-00000000000F";
// In the entry cases below this is the changed entry, the first element of the path, while kFolder
// is a folder somewhere above it.
constexpr const char* kEntry = "E0000000-0000-0000-0000-00000000000E";

// Checks AlertMatches alone, without a center or a storage. A filter rejects only when the event
// carries the thing it filters by: no database, user or entry lets the rule through, but an entry
// that was named and not found (has_entry with an empty path) does not. IDs match without regard
// to case, as "db-2" and "DB-2" show.
TEST(AlertMatchingTest, FiltersThresholdsAndMissingArguments) {
  struct Case {
    const char* name;
    // Plain function pointers, so the lambdas in the table must not capture. They can still use
    // kEntry and kFolder, which are constants at namespace scope.
    void (*rule)(TKVLAlertFields&);
    void (*event)(TAlertSubject&);
    bool fires;
  };
  // For thresholds the rule fires when the event's number is at least the rule's: with Params 25,
  // 30 and 25 fire and 20 does not. A rule value that is empty or no number counts as 10, so 10
  // fires and 9 does not. An event value that is empty or below 1 fires whatever the rule says.
  const Case cases[] = {
      {"same type", [](TKVLAlertFields&) {}, [](TAlertSubject&) {}, true},
      {"other type", [](TKVLAlertFields& r) { r.AlertType = taUserAdded; }, [](TAlertSubject&) {}, false},
      // database filter
      {"database listed", [](TKVLAlertFields& r) { r.UseSelFiles = true, r.SelectedFiles = {"db-1", "DB-2"}; },
       [](TAlertSubject& e) { e.file_id = "db-2"; }, true},
      {"database not listed", [](TKVLAlertFields& r) { r.UseSelFiles = true, r.SelectedFiles = {"db-1"}; },
       [](TAlertSubject& e) { e.file_id = "db-3"; }, false},
      {"database filter, raised without one", [](TKVLAlertFields& r) { r.UseSelFiles = true, r.SelectedFiles = {}; },
       [](TAlertSubject&) {}, true},
      // user filter
      {"user listed", [](TKVLAlertFields& r) { r.UseSelUsers = true, r.SelectedUsers = {"u-1"}; },
       [](TAlertSubject& e) { e.user_id = "U-1"; }, true},
      {"user through a group", [](TKVLAlertFields& r) { r.UseSelUsers = true, r.SelectedUsers = {"g-9"}; },
       [](TAlertSubject& e) { e.user_id = "u-2", e.user_groups = {"g-1", "G-9"}; }, true},
      {"user neither listed nor in a listed group",
       [](TKVLAlertFields& r) { r.UseSelUsers = true, r.SelectedUsers = {"g-9", "u-1"}; },
       [](TAlertSubject& e) { e.user_id = "u-2", e.user_groups = {"g-1"}; }, false},
      {"user filter, raised without a user",
       [](TKVLAlertFields& r) { r.UseSelUsers = true, r.SelectedUsers = {"u-1"}; }, [](TAlertSubject&) {}, true},
      // entry filter: the path is the entry's and its folders' fingerprints, nearest first
      {"entry itself selected", [](TKVLAlertFields& r) { r.UseSelEntries = true, r.SelectedEntries.Add().ID = kEntry; },
       [](TAlertSubject& e) { e.has_entry = true, e.entry_path = {kEntry, kFolder}; }, true},
      {"entry below a selected folder",
       [](TKVLAlertFields& r) { r.UseSelEntries = true, r.SelectedEntries.Add().ID = kFolder; },
       [](TAlertSubject& e) { e.has_entry = true, e.entry_path = {kEntry, "A-1", kFolder, "A-2"}; }, true},
      {"entry elsewhere", [](TKVLAlertFields& r) { r.UseSelEntries = true, r.SelectedEntries.Add().ID = kFolder; },
       [](TAlertSubject& e) { e.has_entry = true, e.entry_path = {kEntry, "A-1"}; }, false},
      {"entry not found or no loaded document",
       [](TKVLAlertFields& r) { r.UseSelEntries = true, r.SelectedEntries.Add().ID = kFolder; },
       [](TAlertSubject& e) { e.has_entry = true; }, false},
      {"entry filter, raised without an entry",
       [](TKVLAlertFields& r) { r.UseSelEntries = true, r.SelectedEntries.Add().ID = kFolder; },
       [](TAlertSubject&) {}, true},
      // thresholds
      {"Params 25, 30 deleted", [](TKVLAlertFields& r) { r.Params = "25"; }, [](TAlertSubject& e) { e.params = "30"; },
       true},
      {"Params 25, 25 deleted", [](TKVLAlertFields& r) { r.Params = "25"; }, [](TAlertSubject& e) { e.params = "25"; },
       true},
      {"Params 25, 20 deleted", [](TKVLAlertFields& r) { r.Params = "25"; }, [](TAlertSubject& e) { e.params = "20"; },
       false},
      {"empty Params means 10: 10", [](TKVLAlertFields&) {}, [](TAlertSubject& e) { e.params = "10"; }, true},
      {"empty Params means 10: 9", [](TKVLAlertFields&) {}, [](TAlertSubject& e) { e.params = "9"; }, false},
      {"Params no number means 10", [](TKVLAlertFields& r) { r.Params = "many"; },
       [](TAlertSubject& e) { e.params = "9"; }, false},
      {"empty raise parameter always fires", [](TKVLAlertFields& r) { r.Params = "1000"; },
       [](TAlertSubject& e) { e.params = ""; }, true},
      {"raise parameter below 1 always fires", [](TKVLAlertFields& r) { r.Params = "1000"; },
       [](TAlertSubject& e) { e.params = "0"; }, true},
      {"size change in percent", [](TKVLAlertFields& r) { r.AlertType = taDBSizeChanges, r.Params = "50"; },
       [](TAlertSubject& e) { e.type = taDBSizeChanges, e.params = "49"; }, false},
      {"no threshold for other types", [](TKVLAlertFields& r) { r.AlertType = taFileDeleted, r.Params = "50"; },
       [](TAlertSubject& e) { e.type = taFileDeleted, e.params = "3"; }, true},
  };
  for (const auto& c : cases) {
    TKVLAlertFields rule;
    // Rule and event start with the same type, one that has a threshold. The case's functions run
    // after this and may replace it, as "other type" and the last two cases do.
    rule.AlertType = taMultipleDeletion;
    c.rule(rule);
    TAlertSubject event;
    event.type = taMultipleDeletion;
    c.event(event);
    EXPECT_EQ(AlertMatches(rule, event), c.fires) << c.name;
  }
}

// The time is passed in and not read from a clock, so the complete body can be compared, with its
// labels, blank lines and CR LF ends.
TEST(AlertMailTest, SubjectAndBodyLinesInTheirOrder) {
  const ServerTexts english(kLanguageEnglish);
  TKVLAlertObject rule;
  rule.AlertType = taFailedConnectClient;
  rule.Recipients = {"a@x.test", "b@y.test"};
  rule.SetDescription("Watch the clients");
  const TDateTime now = EncodeDateTime({2026, 12, 16, 9, 30, 5});
  const TAlertMail mail = BuildAlertMail(english, TAlertMailUser{"alice", "10.0.0.7"}, rule, "Wrong password.", now);
  EXPECT_EQ(mail.error, "");
  // The addresses are joined by a bare comma here; this is the string handed to the queue as the
  // address. The To header of the sent mail has a space after the comma.
  EXPECT_EQ(mail.recipients, "a@x.test,b@y.test");
  EXPECT_EQ(mail.subject, "Kelvane Enterprise Server Notification - Failed connection attempt (client).");
  EXPECT_EQ(mail.body,
            "Notification Time: 2026-12-16 09:30:05\r\n"
            "Notifcation Type: Failed connection attempt (client).\r\n"
            "IP Address: 10.0.0.7\r\n"
            "User Name: alice\r\n"
            "\r\n"
            "Message: Wrong password.\r\n"
            "\r\n"
            "Notes: Watch the clients\r\n");
  // Without a user the address line is left out altogether instead of being written with an empty
  // value.
  const TAlertMail without_user = BuildAlertMail(english, std::nullopt, rule, "m", now);
  EXPECT_EQ(without_user.body.find("IP Address"), std::string::npos);

  // A rule without recipients is reported through the error field of the result, not by an
  // exception. The center's event for such a rule quotes this text.
  rule.Recipients.clear();
  EXPECT_EQ(BuildAlertMail(english, std::nullopt, rule, "m", now).error, "No email recipients defined.");
}

TEST(AlertMailTest, EveryTypeHasItsTextAndTheLastThreeStayEnglish) {
  const ServerTexts english(kLanguageEnglish), german(kLanguageGerman);
  for (std::int32_t type = 0; type < kAlertTypeCount; ++type) {
    EXPECT_FALSE(AlertTypeText(english, type).empty()) << type;
    EXPECT_FALSE(AlertTypeText(german, type).empty()) << type;
    // Compares two truth values: the English and German texts are equal exactly when the type is
    // taPermissionAdded or later. Translating one of those types, or leaving an earlier one
    // untranslated, fails here.
    EXPECT_EQ(AlertTypeText(english, type) == AlertTypeText(german, type), type >= taPermissionAdded) << type;
  }
  EXPECT_EQ(AlertTypeText(german, taPermissionDeleted), "A permission has been deleted");
  // kAlertTypeCount is one past the last type, and a type out of range gives an empty text.
  EXPECT_EQ(AlertTypeText(english, kAlertTypeCount), "");
}

// ---- through the notification center ----------------------------------------------------------

class CenterNotifications : public testing::Test {
protected:
  // Runs after the member initializers, so mail_ already exists although it is declared last. From
  // here on the center's mails end up in memory and no mail server is involved.
  CenterNotifications() { center_.SetEmailQueue(mail_); }

  // Passes the edit on to parts_ and drops its result. Tests that need an object from the storage
  // assign it to a captured variable inside the edit.
  template <class Edit>
  void EditSettings(Edit&& edit) {
    parts_.EditSettings(std::forward<Edit>(edit));
  }

  // Raises one notification and returns only the mails it caused. The recording queue keeps
  // everything, so the count before the raise marks where the new ones start: with 2 mails before
  // and 3 after, the result holds the third.
  std::vector<RecordingEmailQueue::Message> Raise(const TKVLUserObject* user, TAlertType type,
                                                  const TKVLFileObject* file = nullptr, const std::string& entry = {},
                                                  const std::string& params = {}) {
    const std::size_t before = mail_->Messages().size();
    center_.EnumAlerts(user, type, "what happened", file, entry, params);
    // The mails are made on the worker's thread; without the flush the queue could be read before
    // they are in it.
    center_.FlushNotifications();
    auto all = mail_->Messages();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  test::NotificationTestCenter parts_;
  NotificationCenter& center_ = parts_.Center();
  MemoryEventLog& events_ = parts_.Events();
  std::shared_ptr<RecordingEmailQueue> mail_ = std::make_shared<RecordingEmailQueue>();
};

TEST_F(CenterNotifications, AUserMatchesThroughItsGroup) {
  TKVLUserObject *member = nullptr, *other = nullptr;
  EditSettings([&](TKVLServerSettingsStorage& storage) {
    TKVLGroupObject& group = storage.Groups.Add();
    member = &storage.Users.Add();
    member->SetName("member");
    member->MemberOfGroups.Add(group.ID());
    member->SetCurrentIP("10.1.1.1");
    other = &storage.Users.Add();
    other->SetName("other");
    TKVLAlertObject& rule = AddRule(storage, taConnectUser, {"a@x.test", "b@y.test"});
    rule.UseSelUsers = true;
    // The rule lists the group's ID and not the member's, so only the membership can make the
    // raise match.
    rule.SelectedUsers = {group.ID()};
  });
  const auto mails = Raise(member, taConnectUser);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].address, "a@x.test,b@y.test");
  EXPECT_NE(mails[0].body.find("IP Address: 10.1.1.1\r\nUser Name: member\r\n"), std::string::npos);
  EXPECT_TRUE(Raise(other, taConnectUser).empty());
  EXPECT_EQ(Raise(nullptr, taConnectUser).size(), 1u) << "raised without a user, the filter lets it through";
  // Same user and same filter, but another type: the type has to match as well.
  EXPECT_TRUE(Raise(member, taConnectAdmin).empty());
}

TEST_F(CenterNotifications, AnEntryMatchesBelowASelectedFolderOfTheLoadedDocument) {
  TKVLFileObject* database = nullptr;
  std::string inside, outside;
  EditSettings([&](TKVLServerSettingsStorage& storage) {
    database = &AddOpenDatabase(storage, "Finance");
    TInfo2Items& root = database->FileData->Passwords;
    TInfo2Item& folder = AddItem(root, "Banks", true);
    TInfo2Item& sub = AddItem(folder.SubItems(), "Online", true);
    inside = AddItem(sub.SubItems(), "Bank login").FingerPrint;
    outside = AddItem(root, "Mail login").FingerPrint;
    // Selects the outer folder while the entry lies two levels below it. The path of "Bank login"
    // runs through "Online" to "Banks", so the match comes from its third element; "Mail login"
    // has no selected folder above it.
    SelectEntry(AddRule(storage, taPasswordModified), folder, *database);
  });
  EXPECT_EQ(Raise(nullptr, taPasswordModified, database, inside).size(), 1u);
  EXPECT_TRUE(Raise(nullptr, taPasswordModified, database, outside).empty());
  // An ID that is not in the document differs from no ID at all: the first fails the entry filter,
  // the second passes it.
  EXPECT_TRUE(Raise(nullptr, taPasswordModified, database, "00000000-0000-0000-0000-000000000000").empty());
  EXPECT_EQ(Raise(nullptr, taPasswordModified, database).size(), 1u) << "no entry ID: the filter lets it through";
  {
    // The document hangs on the database object and is replaced only under that object's lock. The
    // database itself stays in the storage, so the raise below still has a valid pointer.
    MonitorGuard guard(database->Monitor());
    database->FileData.reset();  // the database is closed
  }
  EXPECT_TRUE(Raise(nullptr, taPasswordModified, database, inside).empty()) << "no loaded document, no match";
}

TEST_F(CenterNotifications, EveryMailIsWrittenToTheEventLogWarningsForTheFirstFourTypes) {
  EditSettings([&](TKVLServerSettingsStorage& storage) {
    for (const TAlertType type : {taFailedConnectAdmin, taServerOptionsModified, taFileAdded}) AddRule(storage, type);
  });
  const struct {
    TAlertType type;
    std::uint16_t event_type;
  } cases[] = {{taFailedConnectAdmin, EVENTLOG_WARNING_TYPE},
               {taServerOptionsModified, EVENTLOG_WARNING_TYPE},
               {taFileAdded, EVENTLOG_INFORMATION_TYPE}};
  for (const auto& c : cases) {
    // Cleared for each case, so that the single entry found afterwards is the one written for this
    // mail.
    events_.Clear();
    ASSERT_EQ(Raise(nullptr, c.type).size(), 1u);
    const auto entries = events_.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, c.event_type) << c.type;
    EXPECT_EQ(entries[0].category, kCategoryEmail);
    // The log receives the complete body of the mail, not a summary of it.
    EXPECT_EQ(entries[0].message, mail_->Messages().back().body);
  }
}

TEST_F(CenterNotifications, ARaiseOutlivesTheDeletionOfItsUser) {
  std::shared_ptr<TKVLUserObject> held;
  TKVLUserObject* user = nullptr;
  EditSettings([&](TKVLServerSettingsStorage& storage) {
    user = &storage.Users.Add();
    user->SetName("leaving");
    // A share of the user, taken while it is still in the storage, keeps the object alive once
    // Remove has dropped the storage's own share.
    held = storage.Users.SharedOf(user);
    AddRule(storage, taUserDeleted);
  });
  std::shared_ptr<TKVLUserObject> keep = held;
  held.reset();
  EditSettings([&](TKVLServerSettingsStorage& storage) { storage.Users.Remove(user); });
  // The raiser's reference is the last one; the worker keeps the user alive on its own.
  center_.EnumAlerts(keep.get(), taUserDeleted, "gone", nullptr, "", "");
  // Given up before the flush, when the worker may not have built the mail yet. The name in the
  // body must then come from the reference the worker holds.
  keep.reset();
  center_.FlushNotifications();
  ASSERT_EQ(mail_->Messages().size(), 1u);
  EXPECT_NE(mail_->Messages()[0].body.find("User Name: leaving"), std::string::npos);
}

// A raise is matched against the rules in force when it is raised: those added and removed since
// start, and those a reload of the settings file brought.
TEST_F(CenterNotifications, ARaiseFindsTheRulesInForceWhenItIsRaised) {
  EXPECT_TRUE(Raise(nullptr, taFileAdded).empty()) << "no rule yet";
  TKVLAlertObject* rule = nullptr;
  EditSettings([&](TKVLServerSettingsStorage& storage) { rule = &AddRule(storage, taFileAdded); });
  EXPECT_EQ(Raise(nullptr, taFileAdded).size(), 1u);
  // The file is saved while the rule is still in the storage, and the removal that follows changes
  // memory only. That is why the reload brings the rule back, as a new object; the old pointer is
  // not used again.
  parts_.Stores().SetModified();
  parts_.Stores().SaveInfo();
  EditSettings([&](TKVLServerSettingsStorage& storage) { storage.Alerts.Remove(rule); });
  EXPECT_TRUE(Raise(nullptr, taFileAdded).empty()) << "the rule was removed";
  parts_.Stores().ReloadStores();
  EXPECT_EQ(Raise(nullptr, taFileAdded).size(), 1u) << "the reloaded file holds the rule";
}

TEST_F(CenterNotifications, QueueEmailRefusesAnEmptyAddress) {
  // The refusal is reported twice over: false to the caller and one error event. The recording
  // queue later holds only the valid mail, so the refused one was never passed on.
  EXPECT_FALSE(center_.QueueEmail("", "subject", "body"));
  const auto entries = events_.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(entries[0].category, kCategoryEmail);
  EXPECT_EQ(entries[0].message, "Failed to send email to \"\". Error: No email recipients defined.");
  EXPECT_TRUE(center_.QueueEmail("a@example.com", "subject", "body"));
  const auto messages = mail_->Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].address, "a@example.com");
}

// ---- the expiry walk, with an injected clock ---------------------------------------------------

class ExpiryWalk : public CenterNotifications {
protected:
  // The clock is set before Now() is read. A TDateTime counts days, with the time of day as the
  // fraction, so flooring gives midnight of 10 March: + 1.25 is 06:00 on the 11th, + 3.5 is noon
  // on the 13th and + 10.5 is noon on the 20th.
  ExpiryWalk() {
    clock_->SetLocal({2026, 3, 10, 9, 0, 0});
    const TDateTime today = std::floor(Now());
    EditSettings([&](TKVLServerSettingsStorage& storage) {
      database_ = &AddOpenDatabase(storage, "Finance");
      TInfo2Items& root = database_->FileData->Passwords;
      AddItem(root, "In three days", false, today + 3.5);
      AddItem(root, "Never", false, kNeverExpires);
      folder_ = &AddItem(root, "Selected", true);
      AddItem(folder_->SubItems(), "Tomorrow", false, today + 1.25);
      AddItem(root, "In ten days", false, today + 10.5);
    });
  }

  // No flush is needed after this: the walk hands its mails to the queue before it returns, and
  // the tests read them straight away.
  void Check() { center_.CheckExpiringEntries(*database_); }

  // Belongs to the derived class, so it is created after the center and destroyed before it.
  test::ScopedFakeClock clock_;
  // Both pointers refer to objects owned by the storage inside parts_; the tests must not remove
  // them.
  TKVLFileObject* database_ = nullptr;
  TInfo2Item* folder_ = nullptr;
};

TEST_F(ExpiryWalk, ListsWhatExpiresWithinTheRulesDaysAndMailsOncePerDay) {
  EditSettings([&](TKVLServerSettingsStorage& storage) {
    // With 7 days the entries of the 11th and the 13th are listed, with 2 days only that of the
    // 11th. The 30 days of the third rule would reach the 20th too, but its folder limits it to
    // "Tomorrow".
    AddRule(storage, taEntryExpires, {"a@x.test"}, "7");
    AddRule(storage, taEntryExpires, {"b@x.test"}, "2");
    SelectEntry(AddRule(storage, taEntryExpires, {"c@x.test"}, "30"), *folder_, *database_);
  });
  Check();
  const auto mails = mail_->Messages();
  ASSERT_EQ(mails.size(), 3u);
  const auto message_of = [](const std::string& body) {
    // Cuts the list out of the body: 9 is the length of "Message: ", and the blank line ahead of
    // "Notes: " ends it. The time and type lines stay out of the comparison.
    const std::size_t start = body.find("Message: ") + 9;
    return body.substr(start, body.find("\r\n\r\nNotes: ") - start);
  };
  EXPECT_EQ(mails[0].address, "a@x.test");
  // The entries follow the order of the tree and not their dates, so the 13th stands ahead of the
  // 11th.
  EXPECT_EQ(message_of(mails[0].body),
            "Database \"Finance\" contains 2 entries which may expire in the next 7 days.\r\n"
            "Entry \"In three days\" expires on 2026-03-13.\r\n"
            "Entry \"Tomorrow\" expires on 2026-03-11.");
  EXPECT_EQ(message_of(mails[1].body),
            "Database \"Finance\" contains 1 entries which may expire in the next 2 days.\r\n"
            "Entry \"Tomorrow\" expires on 2026-03-11.");
  EXPECT_EQ(message_of(mails[2].body),
            "Database \"Finance\" contains 1 entries which may expire in the next 30 days.\r\n"
            "Entry \"Tomorrow\" expires on 2026-03-11.")
      << "a rule with a folder lists only what lies below it";
  // The time of the walk is stored in the document itself, so a walk leaves the database modified.
  // The exact comparison with Now() works because the fake clock moves only through Advance.
  EXPECT_TRUE(database_->DataModified());
  EXPECT_EQ(database_->FileData->LastExpiryCheck, Now());

  clock_->Advance(std::chrono::hours(10));  // 19:00, the same day
  Check();
  EXPECT_EQ(mail_->Messages().size(), 3u) << "a second open on the same day mails nothing";
  // Only 16 hours after the first walk, yet due again, because the calendar day counts and not a
  // span of 24 hours. "Tomorrow" expires at 06:00 this day and is still ahead, so the three rules
  // each mail once more.
  clock_->Advance(std::chrono::hours(6));  // 01:00 the next day
  Check();
  EXPECT_EQ(mail_->Messages().size(), 6u);
}

TEST_F(ExpiryWalk, RulesForOtherDatabasesAndEmptyListsSendNothing) {
  EditSettings([&](TKVLServerSettingsStorage& storage) {
    // Names another database, so this rule gives no reason to examine this one. The second rule
    // has no such filter: it causes the walk, finds nothing within its 0 days and sends no mail
    // for an empty list.
    TKVLAlertObject& elsewhere = AddRule(storage, taEntryExpires, {"a@x.test"}, "7");
    elsewhere.UseSelFiles = true;
    elsewhere.SelectedFiles = {"another database"};
    // An empty Params means 0 days here, unlike the deletion threshold, where it means 10.
    AddRule(storage, taEntryExpires, {"b@x.test"}, "");  // 0 days: nothing expires before today
  });
  Check();
  EXPECT_TRUE(mail_->Messages().empty());
  EXPECT_TRUE(database_->DataModified()) << "the database was examined for the second rule";
  EXPECT_EQ(database_->FileData->LastExpiryCheck, Now());
}

TEST_F(ExpiryWalk, WithoutAnExpiryRuleTheDatabaseStaysUnchanged) {
  EditSettings([&](TKVLServerSettingsStorage& storage) { AddRule(storage, taPasswordAdded); });
  Check();
  EXPECT_TRUE(mail_->Messages().empty());
  EXPECT_FALSE(database_->DataModified());
  // Still 0, so the day is not used up: the walk is stamped only when a rule for expiring entries
  // made it examine the database.
  EXPECT_EQ(database_->FileData->LastExpiryCheck, 0);
}

}  // namespace
}  // namespace kx
