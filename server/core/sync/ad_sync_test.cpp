/*
 * Runs whole synchronisations against a fake directory and checks what they leave behind. Tests
 * put entries into directory_, bind users or groups in the storage to them by GUID and path, call
 * SynchronizeAD and compare the storage, the events, the log texts and the calls recorded by the
 * fixture. A binding holds the GUID as hex text while the directory entry holds raw bytes, so both
 * sides must come from the same GuidBytesOf number. Those numbers differ from object to object
 * within a test, or two entries would share one identity.
 */
#include "server/core/sync/ad_sync.h"

#include <gtest/gtest.h>

#include "tests/support/ad_sync_fixture.h"

namespace kx {
namespace {

using test::FakeDirectory;
using test::GuidBytesOf;
using test::HexGuid;
using test::MakeEntry;

const std::string kFakeNC = test::kFakeNamingContext;

// The sAMAccountName is the plain cn while the cn attribute gets " Full" added, so a check can
// tell which attribute fed which field: "ann" must end as Name "ann" and FullName "ann Full". The
// default 512 is an enabled account; 514 is 512 plus the disabled bit 2.
DirectoryEntry DirectoryUser(const std::string& cn, const std::string& guid, int account_control = 512) {
  return MakeEntry("CN=" + cn + "," + kFakeNC, {{"objectClass", "top"},
                                            {"objectClass", "user"},
                                            {"cn", cn + " Full"},
                                            {"sAMAccountName", cn},
                                            {"objectGUID", guid},
                                            {"userAccountControl", std::to_string(account_control)}});
}

// Members are given by cn and written as full names under the fake naming context, with no check
// that such an entry exists. The memberOf attribute of the users is not touched, so a test that
// needs both directions sets it itself.
DirectoryEntry DirectoryGroup(const std::string& cn, const std::string& guid, const std::vector<std::string>& members) {
  auto entry = MakeEntry("CN=" + cn + "," + kFakeNC,
                         {{"objectClass", "group"}, {"sAMAccountName", cn}, {"objectGUID", guid}});
  for (const auto& member : members) entry.attributes["member"].push_back("CN=" + member + "," + kFakeNC);
  return entry;
}

class ADSyncTest : public test::ADSyncFixture {};

// Walks the three values of ADSyncAction with a user whose entry is a tombstone: 0 leaves him
// alone, 1 disables him, 2 takes him out of the storage.
TEST_F(ADSyncTest, UserDeletedInTheDirectoryFollowsADSyncAction) {
  const struct {
    int action;
    bool present;
    bool disabled;
    std::uint16_t event;
  } cases[] = {{0, true, false, 0}, {1, true, true, kEventADObjectDisabled}, {2, false, true, kEventADObjectDeleted}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // Each case gets its own GUID and name because the tombstones of earlier cases stay in
    // directory_ for the rest of the test.
    const std::string bytes = GuidBytesOf(++n);
    const std::string name = "gone" + std::to_string(n);
    directory_.Put(DirectoryUser(name, bytes));
    directory_.DeleteToTombstone("CN=" + name + "," + kFakeNC);
    auto user = AddBoundUser(name, HexGuid(bytes), "CN=" + name + "," + kFakeNC);
    Storage().ADSyncAction = c.action;
    object_events_.clear();

    sync_->SynchronizeAD();

    EXPECT_EQ(Storage().Users.IndexOf(user.get()) >= 0, c.present);
    // The test's own shared pointer keeps the user readable after his removal, which is why the
    // delete case can still expect Disabled to be true.
    EXPECT_EQ(user->Disabled(), c.disabled);
    // Adding both counts also catches the wrong event: with action 1 the sum must be 1 and the
    // next check pins it to the disabled event.
    EXPECT_EQ(Events(kEventADObjectDisabled) + Events(kEventADObjectDeleted), c.event == 0 ? 0u : 1u);
    if (c.event != 0) EXPECT_EQ(Events(c.event), 1u);
    const bool deleted = c.action == 2;
    // Comparing with the whole one-element list proves that the hook ran exactly once and for this
    // user; for actions 0 and 1 the list must differ from it.
    EXPECT_EQ(deleted_dbs_ == std::vector<std::string>{name}, deleted);
    EXPECT_EQ(closed_sessions_ == std::vector<std::string>{name}, deleted);
    deleted_dbs_.clear();
    closed_sessions_.clear();
    // A user left over from one case would be handled again by the next run. With gone1 still
    // stored, the run for action 1 would disable two users and the event count would be 2 instead
    // of 1.
    Storage().Users.Remove(user.get());
    // Only an object known as deleted changes; otherwise the run goes on with IDS_156.
    EXPECT_EQ(Logged(Text("IDS_156")), static_cast<std::size_t>(n));
  }
}

TEST_F(ADSyncTest, AnObjectThatIsNotFoundAndNotDeletedKeepsItsState) {
  auto user = AddBoundUser("lost", HexGuid(GuidBytesOf(9)), "CN=lost," + kFakeNC);
  // The harshest action is set on purpose: if a missing entry were taken for a deleted one, the
  // user would vanish and the check on IndexOf would fail.
  Storage().ADSyncAction = 2;
  sync_->SynchronizeAD();
  EXPECT_GE(Storage().Users.IndexOf(user.get()), 0);
  EXPECT_FALSE(user->Disabled());
  ASSERT_EQ(debug_lines_.size(), 1u);
  // A reverse search limited to position 0 can only match at the start, so this is a prefix test;
  // the text after the prefix is left open.
  EXPECT_EQ(debug_lines_[0].rfind("TdmServer.CheckUserObjectsAD: ", 0), 0u) << debug_lines_[0];
}

TEST_F(ADSyncTest, EnabledMembersOfABoundGroupAreAddedOnceDisabledOnesAndComputersNever) {
  const std::string group_guid = GuidBytesOf(1);
  auto ann_entry = DirectoryUser("ann", GuidBytesOf(2));
  // The user pass later in the same run takes memberships in this domain from memberOf. Without
  // this line ann would join staff as a listed member and then lose the group again, and the
  // Contains check below would fail.
  ann_entry.attributes["memberOf"] = {"CN=staff," + kFakeNC};  // the directory keeps memberOf in step
  directory_.Put(ann_entry);
  directory_.Put(DirectoryUser("bob", GuidBytesOf(3), 514));
  auto computer = DirectoryUser("pc1", GuidBytesOf(4));
  computer.attributes["objectClass"].push_back("computer");
  directory_.Put(computer);
  // Of four listed members only ann qualifies: bob is disabled with 514, pc1 carries the computer
  // class and nobody has no entry at all.
  directory_.Put(DirectoryGroup("staff", group_guid, {"ann", "bob", "pc1", "nobody"}));
  // The stored name differs from the directory's, so the group can only be matched by its binding,
  // and the later check for "staff" shows that the name was taken over.
  auto group = AddGroup("staff-old-name", HexGuid(group_guid), "LDAP://CN=staff," + kFakeNC);
  const std::size_t users_before = Storage().Users.Count();

  sync_->SynchronizeAD();

  ASSERT_EQ(Storage().Users.Count(), users_before + 1);
  const auto* ann = Storage().Users.FindByGUID(HexGuid(GuidBytesOf(2)));
  // A fatal check is needed here, since the following lines dereference the pointer.
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->Name(), "ann");
  EXPECT_EQ(ann->FullName, "ann Full");
  EXPECT_EQ(ann->AuthMode(), kAuthModeDirectory);
  EXPECT_TRUE(ann->WinAuth && ann->AdsSync && ann->CannotChangePass);
  EXPECT_EQ(ann->AdsPath(), "LDAP://CN=ann," + kFakeNC);
  EXPECT_TRUE(ann->MemberOfGroups.Contains(group->ID()));
  EXPECT_EQ(group->Name(), "staff");
  EXPECT_EQ(created_dbs_, std::vector<std::string>{"ann"});
  EXPECT_EQ(Events(kEventADObjectAdded), 1u);

  // The next run finds her by her GUID.
  sync_->SynchronizeAD();
  EXPECT_EQ(Storage().Users.Count(), users_before + 1);
  EXPECT_EQ(Events(kEventADObjectAdded), 1u);
  EXPECT_EQ(created_dbs_.size(), 1u);
}

TEST_F(ADSyncTest, MembershipsFollowTheDirectoryWithinTheDomainAndAttributesFollowTheTable) {
  const std::string user_guid = GuidBytesOf(10);
  auto entry = DirectoryUser("carl", user_guid, 514);
  entry.attributes["memberOf"] = {"CN=new," + kFakeNC};
  entry.attributes["mail"] = {"carl@corp.test"};
  entry.attributes["mobile"] = {"+49 1"};
  entry.attributes["userPrincipalName"] = {"carl@corp.test"};
  entry.attributes["department"] = {"Sales"};
  entry.attributes["description"] = {"desk 4"};
  directory_.Put(entry);
  directory_.Put(DirectoryGroup("new", GuidBytesOf(11), {"carl"}));
  auto fresh = AddGroup("new", HexGuid(GuidBytesOf(11)), "LDAP://CN=new," + kFakeNC);
  auto old = AddGroup("old", HexGuid(GuidBytesOf(12)), "LDAP://CN=old," + kFakeNC);
  auto local = AddGroup("local", "", "");
  auto foreign = AddGroup("foreign", HexGuid(GuidBytesOf(13)), "LDAP://CN=f,DC=other,DC=test");
  directory_.Put(DirectoryGroup("old", GuidBytesOf(12), {}));
  directory_.Put(MakeEntry("CN=f,DC=other,DC=test", {{"objectClass", "group"}}));
  auto user = AddBoundUser("carl-old", HexGuid(user_guid), "CN=carl," + kFakeNC);
  // Each id stands for one membership rule. The group old is bound in this domain but absent from
  // memberOf, so it goes; local has no GUID and foreign lies under another domain, so both stay;
  // an id without a group is dropped. The group fresh is not in this list and must be gained from
  // memberOf.
  for (const auto& id : {old->ID(), local->ID(), foreign->ID(), std::string("no-such-group")}) {
    user->MemberOfGroups.Add(id);
  }

  sync_->SynchronizeAD();

  EXPECT_TRUE(user->MemberOfGroups.Contains(fresh->ID()));
  EXPECT_FALSE(user->MemberOfGroups.Contains(old->ID()));
  EXPECT_TRUE(user->MemberOfGroups.Contains(local->ID()));
  EXPECT_TRUE(user->MemberOfGroups.Contains(foreign->ID()));
  EXPECT_FALSE(user->MemberOfGroups.Contains("no-such-group"));
  EXPECT_EQ(user->Name(), "carl");
  EXPECT_EQ(user->FullName, "carl Full");
  EXPECT_EQ(user->EMail, "carl@corp.test");
  EXPECT_EQ(user->TelephoneMobile, "+49 1");
  EXPECT_EQ(user->UPN, "carl@corp.test");
  EXPECT_EQ(user->Department(), "Sales");
  EXPECT_EQ(user->Description(), "desk 4");
  EXPECT_TRUE(user->Disabled());  // 514: the directory account is disabled
}

TEST_F(ADSyncTest, GroupsComeFirstSoAddedUsersAreRefreshedInTheSameRun) {
  auto dave = DirectoryUser("dave", GuidBytesOf(20));
  dave.attributes["memberOf"] = {"CN=team," + kFakeNC, "CN=other," + kFakeNC};
  directory_.Put(dave);
  directory_.Put(DirectoryGroup("team", GuidBytesOf(21), {"dave"}));
  // The empty member list leaves memberOf as the only source for this membership, while team is
  // what brings dave into the storage at all.
  directory_.Put(DirectoryGroup("other", GuidBytesOf(22), {}));
  AddGroup("team", HexGuid(GuidBytesOf(21)), "LDAP://CN=team," + kFakeNC);
  auto other = AddGroup("other", HexGuid(GuidBytesOf(22)), "LDAP://CN=other," + kFakeNC);
  sync_->SynchronizeAD();
  const auto* added = Storage().Users.FindByGUID(HexGuid(GuidBytesOf(20)));
  ASSERT_NE(added, nullptr);
  // "other" does not list dave as a member, but his memberOf does: the user pass ran on him.
  EXPECT_TRUE(added->MemberOfGroups.Contains(other->ID()));
}

// Three of four users leave the collection while it is being walked. Users 0 and 1 are neighbours,
// so a walk that lost its place after a removal would leave one of them behind; user 2 has a live
// entry and must survive.
TEST_F(ADSyncTest, DeletingStepsDoNotUpsetTheWalk) {
  Storage().ADSyncAction = 2;
  std::vector<std::shared_ptr<TKVLUserObject>> bound;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "u" + std::to_string(i);
    directory_.Put(DirectoryUser(name, GuidBytesOf(30 + i)));
    if (i != 2) directory_.DeleteToTombstone("CN=" + name + "," + kFakeNC);
    bound.push_back(AddBoundUser(name, HexGuid(GuidBytesOf(30 + i)), "CN=" + name + "," + kFakeNC));
  }
  sync_->SynchronizeAD();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Storage().Users.IndexOf(bound[i].get()) >= 0, i == 2) << i;
  EXPECT_EQ(Events(kEventADObjectDeleted), 3u);
  // An empty list shows that no object ended in an error, neither the removed ones nor the one
  // that stayed.
  EXPECT_TRUE(debug_lines_.empty());
}

TEST_F(ADSyncTest, ATickDuringARunStartsNothingAndAMirrorNeverRuns) {
  int ticks = 0;
  directory_.on_search = [&](const DirectorySearch&) {
    // The handler is called from inside the first search, when a run is certainly under way. The
    // counter keeps later searches from doing the same.
    if (ticks++ == 0) sync_->TimerADSyncTimer();
  };
  sync_->TimerADSyncTimer();
  // The worker uses the local counter through the callback and writes the values checked below, so
  // it has to finish before anything is read.
  sync_->WaitForWorker();
  EXPECT_EQ(Logged(Text("IDS_169")), 1u);
  EXPECT_EQ(connects_, 1);
  EXPECT_FALSE(sync_->Running());

  // As a mirror, neither the timer nor a direct call may do anything, so the counts after this
  // must equal those of the first run.
  options_.Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });
  sync_->TimerADSyncTimer();
  sync_->WaitForWorker();
  sync_->SynchronizeAD();
  EXPECT_EQ(Logged(Text("IDS_169")), 1u);
  EXPECT_EQ(connects_, 1);
}

TEST_F(ADSyncTest, UnboundObjectsAreRefusedAndBadGuidsNeverReachTheDirectory) {
  auto group = AddGroup("plain", "", "LDAP://CN=plain," + kFakeNC);
  try {
    sync_->SyncGroupObjectAD(group);
    // FAIL returns from the test rather than throwing, so the handler below cannot swallow it when
    // the expected exception is missing.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), Text("IDS_274"));
  }
  auto user = AddBoundUser("nopath", HexGuid(GuidBytesOf(40)), "");
  user->SetAdsPath("");
  try {
    sync_->SyncUserObjectAD(user);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), Text("IDS_283"));
  }
  // Both refusals must come before a connection is opened, so a bad request costs the directory
  // nothing.
  EXPECT_EQ(connects_, 0);

  // The first two values carry search filter syntax. The last two have the expected 32 characters,
  // 31 letters plus a star and 32 times the non-hex letter g, so a check of the length alone would
  // let them through.
  for (const std::string& bad :
       std::vector<std::string>{"*", "(objectClass=*)", std::string(31, 'a') + "*", std::string(32, 'g')}) {
    AddBoundUser("bad", bad, "CN=bad," + kFakeNC);
  }
  directory_.searches.clear();
  sync_->SynchronizeAD();
  for (const auto& search : directory_.searches) {
    // A GUID can reach the directory in two ways, as the base of a search or inside its filter,
    // and both are checked for every recorded search.
    EXPECT_EQ(search.base.find("<GUID="), std::string::npos) << search.base;
    EXPECT_EQ(search.filter.find("objectGUID"), std::string::npos) << search.filter;
  }
  EXPECT_EQ(debug_lines_.size(), 5u);  // the four bad GUIDs and the user without a path
  EXPECT_EQ(Logged(Text("IDS_156")), 1u);
}

TEST_F(ADSyncTest, AFailedDirectoryEndsTheRunWithIDS211AndChangesNothing) {
  directory_.Put(DirectoryUser("eve", GuidBytesOf(50)));
  directory_.DeleteToTombstone("CN=eve," + kFakeNC);
  auto user = AddBoundUser("eve", HexGuid(GuidBytesOf(50)), "CN=eve," + kFakeNC);
  // Everything is set up for a deletion, with a bound user, a tombstone and action 2, so that only
  // the failing directory can be the reason why eve stays.
  Storage().ADSyncAction = 2;
  directory_.fail_with = kLdapServerDown;
  sync_->SynchronizeAD();
  EXPECT_EQ(Logged(Text("IDS_211")), 1u);
  // IDS_156 is the text of a completed run; a failed one must log IDS_211 in its place.
  EXPECT_EQ(Logged(Text("IDS_156")), 0u);
  EXPECT_GE(Storage().Users.IndexOf(user.get()), 0);
  EXPECT_TRUE(sync_->FDeletedObjectsList().empty());
}

TEST_F(ADSyncTest, RangedMembersOfAGroupAreAllRead) {
  // Five members at two per answer need three reads, of 2, 2 and 1 values. A reader that stopped
  // after the first answer would add two users instead of five.
  directory_.range_size = 2;
  std::vector<std::string> members;
  for (int i = 0; i < 5; ++i) {
    members.push_back("m" + std::to_string(i));
    directory_.Put(DirectoryUser(members.back(), GuidBytesOf(60 + i)));
  }
  directory_.Put(DirectoryGroup("many", GuidBytesOf(70), members));
  AddGroup("many", HexGuid(GuidBytesOf(70)), "LDAP://CN=many," + kFakeNC);
  sync_->SynchronizeAD();
  EXPECT_EQ(Events(kEventADObjectAdded), 5u);
}

TEST_F(ADSyncTest, DeletedObjectsAreReadByNameWhereTheWellKnownFormIsRefused) {
  directory_.accept_guid_dn = false;
  directory_.Put(DirectoryUser("fay", GuidBytesOf(80)));
  directory_.DeleteToTombstone("CN=fay," + kFakeNC);
  directory_.Put(DirectoryUser("gil", GuidBytesOf(81)));
  auto gil = AddBoundUser("gil-old", HexGuid(GuidBytesOf(81)), "CN=gil," + kFakeNC);
  sync_->SynchronizeAD();
  EXPECT_EQ(sync_->FDeletedObjectsList(), std::vector<std::string>{HexGuid(GuidBytesOf(80))});
  // The rename from gil-old shows that a live object is still found and read in this mode, not
  // just the deleted ones.
  EXPECT_EQ(gil->Name(), "gil");
}

}  // namespace
}  // namespace kx
