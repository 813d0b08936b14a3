/*
 * Checks the rights computation with a table of permission sets, each evaluated for the database
 * and for an entry two folders deep, and then with real user, group, database and document
 * objects. In the table the user belongs to a disabled, an enabled and a missing group, and the
 * policy stays neutral unless a case asks for printing. The last test changes the source after
 * copying the inputs and expects the rights as they were.
 */
#include "core/model/effective_rights.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/policy.h"
#include "core/model/user.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"

namespace kx {
namespace {

constexpr const char* kUser = "AAAAAAAA-0000-0000-0000-000000000001";
constexpr const char* kEnabledGroup = "CCCCCCCC-0000-0000-0000-000000000001";
constexpr const char* kDisabledGroup = "CCCCCCCC-0000-0000-0000-000000000002";
constexpr const char* kMissingGroup = "CCCCCCCC-0000-0000-0000-000000000003";
// An entry E in folder F in folder T at the root: the path of E, nearest first.
constexpr const char* kEntry = "EEEEEEEE-0000-0000-0000-000000000001";
constexpr const char* kFolder = "FFFFFFFF-0000-0000-0000-000000000001";
constexpr const char* kTop = "DDDDDDDD-0000-0000-0000-000000000001";
constexpr TDateTime kToday = 46000;

constexpr std::uint32_t R = kRightRead;
constexpr std::uint32_t M = kRightModify;
constexpr std::uint32_t A = kRightAccess;
constexpr std::uint32_t P = kRightPrint;

// The defaults name the user, grant nothing and set no date limit, so a row states only what its
// case is about. Rows use designated initializers, which must follow the order of these fields.
struct Perm {
  std::string user_id = kUser;
  std::uint32_t attr = 0;
  std::uint32_t deny = 0;
  std::vector<std::string> allow_lines;
  std::vector<std::string> deny_lines;
  TDateTime valid_from = 0;
  TDateTime expiry = 0;
};

// The two expectations are separate because the levels can differ: kRightAccess without Read gives
// A on the database but 0 on the entry.
struct RightsCase {
  const char* name;
  std::vector<Perm> perms;
  std::uint32_t database;  // expected without an entry
  std::uint32_t entry;     // expected for E
  bool print_policy = false;
  bool disabled_user = false;
};

// Writes the bits as a decimal number, the form NearestLineBits reads back after the equals sign.
std::string Line(const char* finger_print, std::uint32_t bits) { return std::string(finger_print) + "=" + std::to_string(bits); }

// Every rights field of the policy not set, so that only what a case sets acts.
std::unique_ptr<TKVLPolicyObject> NeutralPolicy(bool print) {
  auto policy = std::make_unique<TKVLPolicyObject>();
  for (std::size_t f = 0; f < kPolicyFieldCount; ++f) policy->SetField(static_cast<TPolicyField>(f), Variant::Null());
  if (print) policy->SetField(pfAllowPrint, true);
  return policy;
}

class EffectiveRightsTable : public testing::TestWithParam<RightsCase> {};

TEST_P(EffectiveRightsTable, DatabaseAndEntryLevel) {
  const RightsCase& c = GetParam();
  TKVLAccessUsers permissions;
  for (const Perm& p : c.perms) {
    TKVLAccessRights& permission = permissions.Add();
    permission.UserID = p.user_id;
    permission.Attr = p.attr;
    permission.AttrDeny = p.deny;
    permission.ItemAllowRights.Lines = p.allow_lines;
    permission.ItemDenyRights.Lines = p.deny_lines;
    permission.ValidFrom = p.valid_from;
    permission.ExpiryDate = p.expiry;
  }
  TRightsPrincipal principal{kUser, c.disabled_user, {kDisabledGroup, kEnabledGroup, kMissingGroup}};
  // Answers false for the disabled and the missing group alike, as GetDatabaseRights cannot tell
  // them apart. The last test goes through real group objects instead.
  const TGroupLookup enabled = [](std::string_view id) { return id == kEnabledGroup; };
  const auto policy = NeutralPolicy(c.print_policy);
  // Nearest first, as the walk expects; the other way round the line of kTop would win over that
  // of kFolder.
  const std::vector<std::string> path = {kEntry, kFolder, kTop};
  EXPECT_EQ(GetEffectiveRights(principal, permissions, enabled, *policy, kToday), c.database);
  EXPECT_EQ(GetEffectiveRights(principal, permissions, enabled, *policy, kToday, path), c.entry);
}

// In NotANumberDecidesAsNothing the entry loses A for lack of Read, the folder's "abc" counts as 0
// and ends the walk, and the R | A of kTop is not reached, which leaves 0.
// ItemLineGrantsAccessBack loses A the same way, but the folder's line returns it. In
// DatabaseDenyOverItemAllow the entry's line adds M and the database's deny removes it again,
// leaving R | A. An expiry of 46000 still counts on day 46000, while 45999 does not.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, EffectiveRightsTable,
    testing::Values(
        RightsCase{"PolicyBitsOnly", {}, P, P, true},
        RightsCase{"DatabaseDenyOverItemAllow", {{.attr = R | A | M, .deny = M, .allow_lines = {Line(kEntry, M)}}},
                   R | A, R | A},
        RightsCase{"NoReadClearsAccessOnEntries", {{.attr = A}}, A, 0},
        RightsCase{"ItemLineGrantsAccessBack", {{.attr = A, .allow_lines = {Line(kFolder, A)}}}, A, A},
        RightsCase{"FolderAllowWithEntryDeny",
                   {{.attr = R | A, .allow_lines = {Line(kFolder, R | M)}, .deny_lines = {Line(kEntry, M)}}}, R | A,
                   R | A},
        RightsCase{"NearestFolderDecides",
                   {{.attr = R | A, .allow_lines = {Line(kFolder, R), Line(kTop, M)}}}, R | A, R | A},
        RightsCase{"LineOnlyHigherUp", {{.attr = R | A, .allow_lines = {Line(kTop, M)}}}, R | A, R | A | M},
        RightsCase{"NotANumberDecidesAsNothing",
                   {{.attr = A, .allow_lines = {kFolder + std::string("=abc"), Line(kTop, R | A)}}}, A, 0},
        RightsCase{"EnabledGroupCounts", {{.user_id = kEnabledGroup, .attr = R | A}}, R | A, R | A},
        RightsCase{"DisabledGroupCountsNothing", {{.user_id = kDisabledGroup, .attr = R | A}}, 0, 0},
        RightsCase{"MissingGroupCountsNothing", {{.user_id = kMissingGroup, .attr = R | A}}, 0, 0},
        RightsCase{"OwnIdAlwaysCounts", {{.user_id = "aaaaaaaa-0000-0000-0000-000000000001", .attr = R}}, R, R},
        RightsCase{"GroupDenyOverOwnAllow", {{.attr = R | A | M}, {.user_id = kEnabledGroup, .deny = M}}, R | A,
                   R | A},
        RightsCase{"NotYetValid",
                   {{.attr = R | A, .allow_lines = {Line(kEntry, M)}, .valid_from = kToday + 1}}, 0, 0},
        RightsCase{"Expired", {{.attr = R | A, .allow_lines = {Line(kEntry, M)}, .expiry = kToday - 1}}, 0, 0},
        RightsCase{"LastDayStillCounts", {{.attr = R | A, .allow_lines = {Line(kEntry, M)}, .expiry = kToday}},
                   R | A, R | A | M},
        RightsCase{"DisabledUserHasNothing", {{.attr = R | A}}, 0, 0, false, true}),
    [](const testing::TestParamInfo<RightsCase>& p) { return std::string(p.param.name); });

// The lookup is an empty function. It is not needed, because without groups the second pass is
// skipped; the permission counts since its UserID is the principal's own ID.
TEST(EffectiveRights, AGroupPrincipalPassesNoGroupsAndCountsItsOwnPermissions) {
  TKVLAccessUsers permissions;
  permissions.Add().UserID = kEnabledGroup;
  permissions.Items(0).Attr = R;
  const auto policy = NeutralPolicy(false);
  const TRightsPrincipal group{kEnabledGroup, false, {}};
  EXPECT_EQ(GetEffectiveRights(group, permissions, {}, *policy, kToday), R);
}

TEST(EffectiveRights, TheCopyGivesWhatTheStorageGives) {
  TKVLGroupObjects groups;
  TKVLGroupObject& on = groups.Add();
  on.SetID(kEnabledGroup);
  TKVLGroupObject& off = groups.Add();
  off.SetID(kDisabledGroup);
  off.SetDisabled(true);
  TKVLUserObject user;
  user.SetID(kUser);
  // No group object exists for kMissingGroup, so this membership covers the case where FindByID
  // finds nothing.
  for (const char* g : {kEnabledGroup, kDisabledGroup, kMissingGroup}) user.MemberOfGroups.Add(g);
  TKVLFileObject file;
  TKVLAccessRights& mine = file.AccessUsers.Add();
  mine.UserID = kEnabledGroup;
  mine.Attr = A;
  mine.ItemAllowRights.Lines = {Line(kFolder, R | M)};
  TKVLAccessRights& theirs = file.AccessUsers.Add();
  theirs.UserID = kDisabledGroup;
  // Delete comes only from the disabled group, so it would show up in both results below if the
  // state of the group were ignored.
  theirs.Attr = kRightDelete;

  TPassFile document;
  TInfo2Item& top = document.Passwords.Add();
  top.IsGroup = true;
  top.FingerPrint = kTop;
  TInfo2Item& folder = top.SubItems().Add();
  folder.IsGroup = true;
  folder.FingerPrint = kFolder;
  TInfo2Item& entry = folder.SubItems().Add();
  entry.FingerPrint = kEntry;
  // The nesting built above must give the same path that the table writes by hand.
  EXPECT_EQ(EntryPath(entry), (std::vector<std::string>{kEntry, kFolder, kTop}));

  const auto policy = NeutralPolicy(false);
  const TRightsInputs inputs = CopyRightsInputs(user, file, groups, *policy);
  EXPECT_EQ(inputs.enabled_groups, std::vector<std::string>{kEnabledGroup});
  // The copy is independent of the database's permissions from now on.
  file.AccessUsers.Items(0).Attr = 0;
  // The source now holds 0, so A can only come from the copy.
  EXPECT_EQ(inputs.DatabaseRights().Result(), A);
  // A is cleared because the permission has no Read, then the folder's line adds R | M. The Read
  // it brings does not restore A, as the clearing looks at the database's bits alone.
  EXPECT_EQ(inputs.EntryRights(entry), R | M);
}

}  // namespace
}  // namespace kx
