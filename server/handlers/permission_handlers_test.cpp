// The permission requests against the real server (no listener): what a sharer may grant and on
// which entries, what administrators may, the IDs, the deletes with their partial effect, and
// what the other user then sees of the database.

#include "server/handlers/permission_handlers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "core/base/stream.h"
#include "platform/os_error_text.h"
#include "tests/support/handler_database_fixture.h"

namespace kx {
namespace {

// These are the five bits a sharer must hold on an entry before it may pass the entry on.
// kRightSeal is left out on purpose, so a test that needs a sealed share adds it.
constexpr std::uint32_t kShare = kRightAccess | kRightRead | kRightModify | kRightDelete | kRightShare;

// Refusals are compared by the system's text for the code, so no test depends on the wording or
// language of a message.
std::string RefusalText(std::uint32_t code) { return SysErrorMessage(code); }

// Ann is the sharer of these tests, with her rights placed directly in the database's list. Bob
// and carol start without a permission, so whatever they can do or see comes from the test itself.
class PermissionRequests : public test::HandlerDatabaseFixture {
protected:
  PermissionRequests() {
    for (int i = 0; i < 3; ++i) {
      TInfo2Item& entry = Document().Passwords.Add();
      entry.ID = "entry " + std::to_string(i);
      // Permissions name an entry by its FingerPrint, while Visible reports the readable ID. Both
      // follow the loop index: entries_[1] belongs to "entry 1".
      entries_.push_back(entry.FingerPrint);
    }
    Create();
    ann_ = AddUser("ann");
    bob_ = AddUser("bob");
    carol_ = AddUser("carol");
    sa_ = AddUser("sa", kRoleServerAdmin);
    dba_ = AddUser("dba", kRoleDBAdmin);
    MonitorGuard guard(t_.Settings().Monitor());
    // Written straight into the list under the monitor instead of through a request, so it adds
    // nothing to the save events and alerts that the tests count.
    ann_rights_ = &file_->AccessUsers.Add();
    ann_rights_->UserID = ann_->ID();
    // No entry lines are set here, so the rights apply to the whole database and ann sees all
    // three entries.
    ann_rights_->Attr = kShare;
  }

  std::string DatabaseID() {
    MonitorGuard guard(t_.Settings().Monitor());
    return file_->ID();
  }
  // Takes a reference to the element in the list, not a copy from Stored, because the next request
  // must find the changed rights.
  void SetRights(TKVLAccessRights& rights, std::uint32_t attr) {
    MonitorGuard guard(t_.Settings().Monitor());
    rights.Attr = attr;
  }

  // A share of entries for a user, as a client sends it.
  static std::string Share(const std::string& user_id, const std::vector<std::string>& lines,
                           nlohmann::json extra = nlohmann::json::object()) {
    // Numbers travel as decimal strings, and each entry line is one string of the array.
    nlohmann::json json = {{"UserID", user_id}, {"Attr", "8192"}, {"ItemAllowRights", lines}};
    // Keys in extra replace the defaults above: a test that passes its own Attr sends that one
    // instead of 8192.
    json.update(extra);
    return json.dump();
  }
  // Builds one entry line, finger print, equals sign and decimal mask; bits of 0xFFFFF end the
  // line with "=1048575".
  std::string Line(int entry, std::uint32_t bits = kRightAccess | kRightRead) {
    return entries_[static_cast<std::size_t>(entry)] + "=" + std::to_string(bits);
  }

  // The database ID goes in Text and the JSON in Data2, while Data stays empty because a new
  // permission has no ID to name. On success the answer's text is the ID of the added permission.
  Answer Add(const std::shared_ptr<TKVLUserObject>& caller, const std::string& json) {
    return Run(HandleSavePermission, NewSession(caller), kRequestAddPermission, "", json, DatabaseID());
  }
  // Uses the same handler as Add; the request code makes it a change, and Data names the
  // permission.
  Answer Change(const std::shared_ptr<TKVLUserObject>& caller, const std::string& id, const std::string& json) {
    return Run(HandleSavePermission, NewSession(caller), kRequestModifyPermission, id, json, DatabaseID());
  }
  // Data holds permission IDs, one per line. Data2 has to stay empty, since the delete requests
  // refuse content there.
  Answer Delete(const std::shared_ptr<TKVLUserObject>& caller, const std::string& ids) {
    return Run(HandleDeletePermission, NewSession(caller), kRequestDeletePermissions, ids, "", DatabaseID());
  }
  // Takes finger prints of entries rather than permission IDs, so a single line can affect several
  // permissions.
  Answer Withdraw(const std::shared_ptr<TKVLUserObject>& caller, const std::string& finger_prints) {
    return Run(HandleDeleteEntryPermissions, NewSession(caller), kRequestDeleteEntryShares, finger_prints, "",
               DatabaseID());
  }

  // A copy of the permission with that ID, or one with an empty ID when there is none.
  TKVLAccessRights Stored(const std::string& id) {
    // The element may only be read under the monitor, so the caller gets a copy it can examine
    // after the lock is gone.
    MonitorGuard guard(t_.Settings().Monitor());
    const TKVLAccessRights* found = file_->AccessUsers.FindByFingerPrint(id);
    TKVLAccessRights copy;
    if (found != nullptr) {
      copy.Assign(*found);
    } else {
      // A newly constructed permission already has an ID of its own. Without clearing it, a
      // missing permission would look like a stored one.
      copy.ID.clear();
    }
    return copy;
  }
  std::size_t PermissionCount() {
    MonitorGuard guard(t_.Settings().Monitor());
    return file_->AccessUsers.Count();
  }
  // A permission put straight into the list.
  std::string Stock(const std::string& user_id, const std::string& issuer, std::vector<std::string> lines) {
    // Going round the handler lets a test choose any issuer and leaves the logs and alerts empty,
    // so that later counts show the deletes alone.
    MonitorGuard guard(t_.Settings().Monitor());
    TKVLAccessRights& rights = file_->AccessUsers.Add();
    rights.UserID = user_id;
    rights.Attr = kRightAccess;
    rights.Issuer = issuer;
    rights.ItemAllowRights.Lines = std::move(lines);
    return rights.ID;
  }
  // The entries the user receives of the database.
  std::set<std::string> Visible(const std::shared_ptr<TKVLUserObject>& user) {
    // The store objects must stay in place while the file is built for this user and read back.
    // Parsing the stream tests what the user would receive, not just the computed rights.
    StoresReadLock stores(Server().Stores());
    const auto session = NewSession(user);
    MemoryStream stream = Server().GetPasswordFile(*session.context, *file_);
    std::set<std::string> ids;
    const auto document = LoadPassFileFromStream(stream, TKey256{});
    for (std::size_t i = 0; i < document->Passwords.Count(); ++i) ids.insert(document->Passwords.Items(i).ID);
    return ids;
  }

  // Finger prints in the order the entries were added; Line and the withdraw tests index into it.
  std::vector<std::string> entries_;
  std::shared_ptr<TKVLUserObject> ann_, bob_, carol_, sa_, dba_;
  // Points into the permission list and is used after further permissions were added, so the list
  // has to keep its elements at their addresses.
  TKVLAccessRights* ann_rights_ = nullptr;
};

// ---- what a sharer may share ---------------------------------------------------------------------

TEST_F(PermissionRequests, SharerNeedsEachShareRightOnTheEntryAndSealForASealedShare) {
  // The first row is the accepted baseline and the next five each clear one bit of kShare. The
  // last two send SealStatus 1, which is refused with plain kShare and accepted once kRightSeal is
  // added.
  struct Case {
    std::uint32_t held;
    int seal_status;
    bool allowed;
  } cases[] = {
      {kShare, 0, true},
      {kShare & ~kRightAccess, 0, false},
      {kShare & ~kRightRead, 0, false},
      {kShare & ~kRightModify, 0, false},
      {kShare & ~kRightDelete, 0, false},
      {kShare & ~kRightShare, 0, false},
      {kShare, 1, false},
      {kShare | kRightSeal, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.held << " seal " << c.seal_status);
    SetRights(*ann_rights_, c.held);
    // Counted anew in each pass, because the allowed rows leave their permission in the list.
    const std::size_t before = PermissionCount();
    const Answer answer = Add(ann_, Share(bob_->ID(), {Line(0)}, {{"SealStatus", std::to_string(c.seal_status)}}));
    if (c.allowed) {
      EXPECT_TRUE(answer.ok) << answer.text;
      EXPECT_EQ(PermissionCount(), before + 1);
    } else {
      ExpectRefused(answer, RefusalText(ERROR_ACCESS_DENIED));
      EXPECT_EQ(PermissionCount(), before);
    }
  }
}

TEST_F(PermissionRequests, DatabaseBitsTheCallerLacksAreForSharersRefusedAndForAdministratorsAllowed) {
  // kRightGrant is a bit that kShare does not contain, so the refusal for ann can only come from
  // the Attr asked for; her rights on entry 0 are sufficient.
  const std::string json = Share(bob_->ID(), {Line(0)}, {{"Attr", std::to_string(kRightAccess | kRightGrant)}});
  ExpectRefused(Add(ann_, json), RefusalText(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(Add(sa_, json).ok);
  // A database administrator without grant on the database is a sharer; with it, an administrator.
  TKVLAccessRights& dba_rights = Permit(dba_->ID(), kShare);
  ExpectRefused(Add(dba_, json), RefusalText(ERROR_ACCESS_DENIED));
  // The user and the JSON stay the same and only the grant bit is new, which shows that the role
  // alone does not make a database administrator an administrator here.
  SetRights(dba_rights, kShare | kRightGrant);
  EXPECT_TRUE(Add(dba_, json).ok);
  // Without access to the database at all: refused before anything is read.
  ExpectRefused(Add(carol_, json), RefusalText(ERROR_ACCESS_DENIED));
}

TEST_F(PermissionRequests, ASharerIssuesWhatItAddsAndGrantsNoEntryBitItLacks) {
  // The JSON claims bob as issuer, but the stored permission must name ann. Otherwise a sharer
  // could create shares in another user's name.
  const Answer shared = Add(ann_, Share(bob_->ID(), {Line(0)}, {{"Issuer", bob_->ID()}}));
  ASSERT_TRUE(shared.ok) << shared.text;
  EXPECT_EQ(Stored(shared.text).Issuer, ann_->ID());
  ExpectRefused(Add(ann_, Share(bob_->ID(), {Line(0, kRightAccess | kRightRead | kRightSecondPass)})),
                RefusalText(ERROR_ACCESS_DENIED));
  // An administrator names any issuer and any bits.
  const Answer by_admin = Add(sa_, Share(bob_->ID(), {Line(0, 0xFFFFF)}, {{"Issuer", carol_->ID()}}));
  // The same Issuer field that was ignored for ann is honoured for sa, and so is a mask with bits
  // beyond kShare.
  ASSERT_TRUE(by_admin.ok) << by_admin.text;
  EXPECT_EQ(Stored(by_admin.text).Issuer, carol_->ID());
  // Unknown entries are refused for everybody.
  ExpectRefused(Add(sa_, Share(bob_->ID(), {"00000000-0000-0000-0000-000000000000=1"})),
                RefusalText(RPC_S_ENTRY_NOT_FOUND));
}

TEST_F(PermissionRequests, ChangesByIssuerApproverAndOthers) {
  // All three users get the full sharing rights plus seal, so the refusals below depend on who is
  // issuer or approver and not on a missing bit.
  SetRights(*ann_rights_, kShare | kRightSeal);
  Permit(bob_->ID(), kShare | kRightSeal);
  Permit(carol_->ID(), kShare | kRightSeal);
  // Carol is the holder of this permission, bob its approver and ann its issuer.
  const Answer shared = Add(ann_, Share(carol_->ID(), {Line(1)}, {{"Approvers", {bob_->ID()}}}));
  ASSERT_TRUE(shared.ok) << shared.text;
  const std::string id = shared.text;

  // The approver may seal, not change who approves; the issuer stays whatever the JSON says.
  ExpectRefused(Change(bob_, id, R"({"Approvers":[]})"), RefusalText(ERROR_ACCESS_DENIED));
  const Answer sealed = Change(bob_, id, R"({"SealStatus":"1","Issuer":"someone"})");
  ASSERT_TRUE(sealed.ok) << sealed.text;
  EXPECT_EQ(sealed.text, id);
  // The JSON named just two fields. SealStatus changed, Issuer was ignored, and the approvers and
  // entry lines it did not mention kept their values.
  TKVLAccessRights stored = Stored(id);
  EXPECT_EQ(stored.SealStatus, 1);
  EXPECT_EQ(stored.Issuer, ann_->ID());
  EXPECT_EQ(stored.Approvers.Lines, std::vector<std::string>{bob_->ID()});
  EXPECT_EQ(stored.ItemAllowRights.Lines, std::vector<std::string>{Line(1)});
  // The issuer changes the approvers; somebody else changes nothing.
  EXPECT_TRUE(Change(ann_, id, R"({"Approvers":[]})").ok);
  // Being the holder gives carol no say over the permission, even with the seal right on the
  // database. This refusal has its own text instead of a system error.
  ExpectRefused(Change(carol_, id, R"({"SealStatus":"0"})"), "Operation is not allowed.");
  EXPECT_EQ(Stored(id).SealStatus, 1);
  ExpectRefused(Change(ann_, "no such permission", "{}"), RefusalText(ERROR_TARGET_FOLDER_NOT_FOUND));
  // A change keeps the permission's ID, whatever the JSON carries.
  ASSERT_TRUE(Change(sa_, id, R"({"ID":"OTHER"})").ok);
  EXPECT_EQ(Stored(id).ID, id);
}

TEST_F(PermissionRequests, IDsComeFromTheConstructorOrTheJSONAndATakenOneIsRefused) {
  // A JSON member without braces, so that tests can put an ID in front of it: the second add sends
  // {"ID":"P-1","UserID":"..."}.
  const std::string bob = R"("UserID":")" + bob_->ID() + "\"";
  const std::string carol = R"("UserID":")" + carol_->ID() + "\"";
  const Answer fresh = Add(sa_, "{" + bob + "}");
  ASSERT_TRUE(fresh.ok) << fresh.text;
  // 36 characters is the length of a GUID in text form without braces.
  EXPECT_EQ(fresh.text.size(), 36u);
  const TKVLAccessRights stored = Stored(fresh.text);
  EXPECT_EQ(stored.Attr, 0u) << "a new permission starts from its constructor, not the list's preset";
  // The JSON names no issuer, and an administrator's permission is then stored with kAdminUserID.
  EXPECT_EQ(stored.Issuer, kAdminUserID);

  const Answer named = Add(sa_, R"({"ID":"P-1",)" + bob + "}");
  EXPECT_EQ(named.text, "P-1");
  // Taken after both successful adds. The check at the end of the test thus covers the refused
  // IDs, the change and the malformed bodies together.
  const std::size_t count = PermissionCount();
  // "p-1" collides with the stored "P-1", so IDs are compared without regard to case. An ID that
  // is present but empty is refused with the same code, unlike a missing one.
  ExpectRefused(Add(sa_, R"({"ID":"p-1",)" + carol + "}"), RefusalText(ERROR_INVALID_DATA));
  ExpectRefused(Add(sa_, R"({"ID":"",)" + carol + "}"), RefusalText(ERROR_INVALID_DATA));
  EXPECT_TRUE(Change(sa_, "P-1", "{" + carol + "}").ok);
  EXPECT_EQ(Stored("P-1").UserID, carol_->ID());
  // Data2 that is no JSON object changes nothing.
  for (const char* bad : {"[1,2]", "not json", "\"text\""}) {
    const Answer answer = Add(sa_, bad);
    EXPECT_FALSE(answer.ok) << bad;
    // Just the status is checked here, so the test does not fix the wording of the message.
    EXPECT_EQ(answer.result, kStatusFailed);
  }
  EXPECT_EQ(PermissionCount(), count);
}

TEST_F(PermissionRequests, GuardsComeInOrder) {
  const std::string json = Share(bob_->ID(), {Line(0)});
  // This helper takes text, data, data2, while Run takes data, data2, text; the arguments are
  // reordered in the call below.
  auto run = [&](std::uint32_t code, const std::string& text, const std::string& data, const std::string& data2) {
    Handler handler = code == kRequestDeletePermissions   ? HandleDeletePermission
                      : code == kRequestDeleteEntryShares ? HandleDeleteEntryPermissions
                                                          : HandleSavePermission;
    return Run(handler, NewSession(ann_), code, data, data2, text);
  };
  for (std::uint32_t code : {kRequestAddPermission, kRequestModifyPermission}) {
    // The JSON is valid in all three calls, so each refusal comes from the one field that is
    // wrong. 256 characters are too long for either Text or Data.
    ExpectRefused(run(code, std::string(256, 'x'), "", json), RefusalText(ERROR_BAD_LENGTH));
    ExpectRefused(run(code, DatabaseID(), std::string(256, 'x'), json), RefusalText(ERROR_BAD_LENGTH));
    ExpectRefused(run(code, "unknown", "", json), RefusalText(ERROR_FILE_NOT_FOUND));
  }
  for (std::uint32_t code : {kRequestDeletePermissions, kRequestDeleteEntryShares}) {
    // The database exists and the list is empty, so the content in Data2 alone causes the refusal.
    ExpectRefused(run(code, DatabaseID(), "", "x"), RefusalText(ERROR_BAD_LENGTH));
    ExpectRefused(run(code, "unknown", "", ""), RefusalText(ERROR_FILE_NOT_FOUND));
  }
  // Switched on last because it affects every later request. An unknown database now gets the
  // mirror's refusal and an overlong name still the length error, so the order is length, mirror,
  // then database lookup.
  SetMirror();
  for (std::uint32_t code :
       {kRequestAddPermission, kRequestModifyPermission, kRequestDeletePermissions, kRequestDeleteEntryShares}) {
    ExpectRefused(run(code, "unknown", "", ""), RefusalText(ERROR_NOT_SUPPORTED));
    ExpectRefused(run(code, std::string(256, 'x'), "", ""), RefusalText(ERROR_BAD_LENGTH));
  }
}

// ---- logs and notifications ------------------------------------------------------------------------

TEST_F(PermissionRequests, SavesAreLoggedAndNotifiedWithTheHolder) {
  ASSERT_TRUE(Add(ann_, Share(bob_->ID(), {Line(0)}, {{"ID", "P-1"}})).ok);
  const auto saved = Successes(kEventPermissionSaved);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].facility, kFacilityUser);
  EXPECT_EQ(saved[0].user, "ann");
  // A success is logged with the database's name here and its ID as the object; the refusal at the
  // end of this test has only the ID that was sent.
  EXPECT_EQ(saved[0].database, kDatabase);
  EXPECT_EQ(saved[0].object_id, DatabaseID());
  EXPECT_EQ(saved[0].reason, "User: bob");
  const auto added = Alerts(taPermissionAdded);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].message, "New permission on \"Team.kvbe\" has been added.\r\nUser: bob");
  EXPECT_EQ(added[0].user.get(), ann_.get());
  EXPECT_EQ(added[0].file.get(), file_.get());

  ASSERT_TRUE(Change(sa_, "P-1", R"({"UserID":"nobody"})").ok);
  const auto modified = Alerts(taPermissionModified);
  ASSERT_EQ(modified.size(), 1u);
  // No user is called "nobody", so the change is accepted but the message stops after the line
  // break, without a "User:" part.
  EXPECT_EQ(modified[0].message, "Permission on \"Team.kvbe\" has been modified.\r\n");

  // A refusal: the failure line with the database as sent, nothing notified.
  ExpectRefused(Change(carol_, "P-1", "{}"), RefusalText(ERROR_ACCESS_DENIED));
  // Events also returns failures, and the newest comes last.
  const auto all = Events(kEventPermissionSaved);
  EXPECT_EQ(all.back().severity, kSeverityError);
  EXPECT_EQ(all.back().database, DatabaseID());
  EXPECT_EQ(Alerts(taPermissionModified).size(), 1u);
}

// ---- deletes -----------------------------------------------------------------------------------

TEST_F(PermissionRequests, ASharerDeletesItsOwnPermissionsAndStopsAtSomebodyElses) {
  const std::string own1 = Stock(bob_->ID(), ann_->ID(), {Line(0)});
  const std::string others = Stock(bob_->ID(), sa_->ID(), {Line(1)});
  const std::string own2 = Stock(carol_->ID(), ann_->ID(), {Line(2)});
  // Lines are trimmed and handled in order: own1 is deleted, the second line is refused, and own2
  // is never reached although ann issued it.
  ExpectRefused(Delete(ann_, own1 + "\r\n  " + others + "  \r\n" + own2), RefusalText(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(Stored(own1).ID.empty()) << "the line before the refused one stays applied";
  EXPECT_FALSE(Stored(others).ID.empty());
  EXPECT_FALSE(Stored(own2).ID.empty());
  const auto deleted = Successes(kEventPermissionDeleted);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].object_name, "bob");
  EXPECT_EQ(deleted[0].object_id, DatabaseID());
  EXPECT_EQ(deleted[0].database, kDatabase);
  const auto failure = Events(kEventPermissionDeleted).back();
  EXPECT_EQ(failure.severity, kSeverityError);
  // The failure names the permission ID from the refused line, whereas the success above names the
  // holder.
  EXPECT_EQ(failure.object_name, others);
  const auto alerts = Alerts(taPermissionDeleted);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "Permission for \"bob\" on \"Team.kvbe\" has been deleted.");
  // A delete alert carries no user, unlike the alert for an added permission, which carries the
  // caller.
  EXPECT_EQ(alerts[0].user, nullptr);

  // An administrator deletes anybody's; unknown IDs are refused; blank lists change nothing.
  EXPECT_TRUE(Delete(sa_, others + "\n" + own2).ok);
  ExpectRefused(Delete(sa_, "unknown"), RefusalText(ERROR_TARGET_FOLDER_NOT_FOUND));
  const std::size_t count = PermissionCount();
  // Lines with nothing but blanks are skipped, so nothing is left to refuse and the answer is the
  // database ID as for any successful delete.
  const Answer blank = Delete(ann_, "  \r\n\r\n \t \n");
  EXPECT_TRUE(blank.ok) << blank.text;
  EXPECT_EQ(blank.text, DatabaseID());
  EXPECT_EQ(PermissionCount(), count);
}

TEST_F(PermissionRequests, WithdrawingASharedEntryTouchesOnlyTheCallersShares) {
  // All three permissions cover entry 0. They differ in whether another entry remains after the
  // withdrawal and in who issued them.
  const std::string two_entries = Stock(bob_->ID(), ann_->ID(), {Line(0), Line(1)});
  const std::string one_entry = Stock(carol_->ID(), ann_->ID(), {Line(0)});
  const std::string someone_elses = Stock(carol_->ID(), sa_->ID(), {Line(0)});
  const Answer withdrawn = Withdraw(ann_, " " + entries_[0] + " \r\n\r\n");
  ASSERT_TRUE(withdrawn.ok) << withdrawn.text;
  EXPECT_EQ(Stored(two_entries).ItemAllowRights.Lines, std::vector<std::string>{Line(1)});
  // Entry 0 was its only line, and a permission left without lines by a withdrawal is removed
  // altogether.
  EXPECT_TRUE(Stored(one_entry).ID.empty());
  EXPECT_EQ(Stored(someone_elses).ItemAllowRights.Lines, std::vector<std::string>{Line(0)});
  const auto deleted = Successes(kEventPermissionDeleted);
  ASSERT_EQ(deleted.size(), 1u) << "only the emptied permission is logged";
  EXPECT_EQ(deleted[0].object_name, "carol");
  EXPECT_EQ(Alerts(taPermissionDeleted).size(), 1u);

  ExpectRefused(Withdraw(ann_, "unknown"), RefusalText(RPC_S_ENTRY_NOT_FOUND));
  // Entry 1 is still shared through two_entries, so the missing share right is what stops the next
  // call. The blank list after it succeeds because it names no entry to check.
  SetRights(*ann_rights_, kShare & ~kRightShare);
  ExpectRefused(Withdraw(ann_, entries_[1]), RefusalText(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(Withdraw(ann_, "\r\n").ok);
}

// ---- what the other user sees ------------------------------------------------------------------

TEST_F(PermissionRequests, ASharedEntryIsWhatTheOtherUserSeesUntilTheShareIsWithdrawn) {
  const Answer shared = Add(ann_, Share(bob_->ID(), {Line(1)}));
  ASSERT_TRUE(shared.ok) << shared.text;
  // Bob has no other permission, so exactly one entry must arrive; ann still receives all three.
  EXPECT_EQ(Visible(bob_), std::set<std::string>{"entry 1"});
  EXPECT_EQ(Visible(ann_), (std::set<std::string>{"entry 0", "entry 1", "entry 2"}));
  ASSERT_TRUE(Withdraw(ann_, entries_[1]).ok);
  // The share had a single entry, so withdrawing it deletes the permission and bob loses access to
  // the database as well.
  EXPECT_TRUE(Stored(shared.text).ID.empty());
  StoresReadLock stores(Server().Stores());
  EXPECT_EQ(Server().GetEffectiveRights(bob_.get(), *file_, nullptr) & kRightAccess, 0u);
}

}  // namespace
}  // namespace kx
