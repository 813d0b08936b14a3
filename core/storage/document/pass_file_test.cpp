/*
 * Checks TPassFile through its public methods: completing a read, merging permissions into rights,
 * removing what a user may not see, the fingerprint index, and the maintenance calls. The fixture
 * holds one document under a fake clock, and its helper adds permissions that kOther issued to
 * kMe. Tests that need the index or a completed document call Loaded after adding their items.
 * Tests driven by a table build a new document for each case, so no rights or items carry over
 * from one case to the next.
 */
#include "core/storage/document/pass_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/stream.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

// The letters in this identifier matter: one test folds them to lower case to check that issuers
// are compared without regard to case. An identifier made of digits alone would prove nothing
// there.
constexpr const char* kMe = "ABCDEF11-0000-0000-0000-000000000001";
constexpr const char* kOther = "22222222-0000-0000-0000-000000000002";

// Gives the expected lines as a vector that compares directly with TStrings::Lines. The braces
// stand inside the call's parentheses because the EXPECT_EQ macro would otherwise split its
// arguments at the commas.
std::vector<std::string> Lines(std::initializer_list<const char*> lines) { return {lines.begin(), lines.end()}; }

class PassFileTest : public ::testing::Test {
protected:
  // A fixed local time makes the validity dates of the permissions independent of the day on which
  // the tests run.
  void SetUp() override { clock_->SetLocal({2024, 5, 6, 12, 0, 0, 0}); }

  // The issuer differs from the user because a permission that a user issued to himself is not
  // counted. No dates are set, which the tests rely on for a permission that is active now. The
  // result is a reference, so a test can add item lines, dates or a seal afterwards.
  TKVLAccessRights& Permission(std::uint32_t attr, std::uint32_t deny = 0) {
    TKVLAccessRights& p = doc_.AccessPermissions.Add();
    p.UserID = kMe;
    p.Issuer = kOther;
    p.Attr = attr;
    p.AttrDeny = deny;
    return p;
  }

  // Declared before the document so that the fake clock is already in place when the document's
  // constructor takes the time for LastModified.
  test::ScopedFakeClock clock_;
  TPassFile doc_;
};

// A GUID without braces has 32 digits and 4 hyphens, hence 36 characters. The second call must
// leave an existing fingerprint alone, as it is the document's identity.
TEST_F(PassFileTest, LoadedGivesAFingerprintOnlyWhenEmpty) {
  doc_.Loaded();
  EXPECT_EQ(doc_.FingerPrint.size(), 36u);
  doc_.FingerPrint = "ABCDEF01-0000-0000-0000-000000000000";
  doc_.Loaded();
  EXPECT_EQ(doc_.FingerPrint, "ABCDEF01-0000-0000-0000-000000000000");
}

// The second document already holds the default template in lower case and in second place. Loaded
// must recognize it despite the case, so the count stays at 2 and does not grow to 3.
TEST_F(PassFileTest, LoadedPutsTheDefaultTemplateFirstOnce) {
  doc_.Templates.Add("<USER><ENTER>");
  doc_.Loaded();
  EXPECT_EQ(doc_.Templates.Lines, Lines({"<USER><TAB><PASS><ENTER>", "<USER><ENTER>"}));
  TPassFile other;
  other.Templates.Add("<USER><ENTER>");
  other.Templates.Add("<user><tab><pass><enter>");
  other.Loaded();
  EXPECT_EQ(other.Templates.Count(), 2u);
}

// With the default limit of 1000, a bin of 1003 items loses three and is marked as modified, while
// a bin of exactly 1000 stays untouched and unmarked.
TEST_F(PassFileTest, LoadedTrimsTheRecycleBin) {
  struct Case {
    std::size_t items;
    std::size_t kept;
    bool modified;
  };
  for (const Case c : {Case{1003, 1000, true}, Case{1000, 1000, false}}) {
    TPassFile doc;
    // The IDs count up from 0 in order of insertion, so the first ID left tells how many items
    // went from the front: "3" after trimming 1003 items, "0" when nothing was removed.
    for (std::size_t i = 0; i < c.items; ++i) doc.TrashCan.Add().ID = std::to_string(i);
    doc.Loaded();
    EXPECT_EQ(doc.TrashCan.Count(), c.kept);
    EXPECT_EQ(doc.Modified, c.modified);
    EXPECT_EQ(doc.TrashCan.Items(0).ID, std::to_string(c.items - c.kept));  // the oldest went
  }
}

// Denied bits are taken away after all allowed bits are joined: 0x3 without 0x2 leaves 0x1, and
// 0x1 with 0x4 gives 0x5. The third case sets 0x20000, 0x40000 and 0x80000 and no read bit, so
// CanShare is true while CanRead is false.
TEST_F(PassFileTest, AccessRightsMerge) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> permissions;  // attr, deny
    std::uint32_t rights;
  };
  const std::vector<Case> cases = {
      {"allow 3, deny 2", {{0x3, 0}, {0, 0x2}}, 0x1},
      {"allows or", {{0x1, 0}, {0x4, 0}}, 0x5},
      {"share seal second", {{0xE0000, 0}}, 0xE0000},
  };
  for (const auto& c : cases) {
    TPassFile doc;
    doc.UserID = kMe;
    for (const auto& [attr, deny] : c.permissions) {
      TKVLAccessRights& p = doc.AccessPermissions.Add();
      p.Issuer = kOther;
      p.Attr = attr;
      p.AttrDeny = deny;
    }
    doc.UpdateAccessRights();
    EXPECT_EQ(doc.AccessRights, c.rights) << c.name;
    EXPECT_EQ(doc.CanRead, (c.rights & 0x1) != 0) << c.name;
    EXPECT_EQ(doc.CanModify, (c.rights & 0x2) != 0) << c.name;
    EXPECT_EQ(doc.CanInsert, (c.rights & 0x4) != 0) << c.name;
    EXPECT_EQ(doc.CanShare, (c.rights & 0x20000) != 0) << c.name;
    EXPECT_EQ(doc.CanSecondPass, (c.rights & 0x80000) != 0) << c.name;
  }
}

// Lines for the same item are joined even when the case of the identifier differs, and the first
// spelling is kept: 1 and 8192 give 8193. The value "x" is no number and counts as 0, so the
// denied bits end up as 2. The old limit date does not survive the merge.
TEST_F(PassFileTest, AccessLinesMergeByOr) {
  doc_.UserID = kMe;
  Permission(1).ItemAllowRights.Add("AAAA-1=1");
  Permission(0).ItemAllowRights.Add("aaaa-1=8192");
  Permission(0).ItemDenyRights.Add("BBBB-1=x");
  Permission(0).ItemDenyRights.Add("bbbb-1=2");
  doc_.AccessLimitDate = 45000;
  doc_.UpdateAccessRights();
  EXPECT_EQ(doc_.AccessAllow.Lines, Lines({"AAAA-1=8193"}));
  EXPECT_EQ(doc_.AccessDeny.Lines, Lines({"BBBB-1=2"}));
  EXPECT_EQ(doc_.AccessLimitDate, 0);
}

// Only the first permission counts. The second is issued by the user himself, in another letter
// case, and the third starts ten days from now. If either were merged, the result would be 0xF or
// 0x3 instead of 0x1.
TEST_F(PassFileTest, OwnAndInactivePermissionsCountForNothing) {
  doc_.UserID = kMe;
  Permission(0x1);
  TKVLAccessRights& own = Permission(0xF);
  own.Issuer = kMe;
  for (char& c : own.Issuer) c = static_cast<char>(std::tolower(c));
  Permission(0x2).ValidFrom = Now() + 10;  // not yet valid
  doc_.UpdateAccessRights();
  EXPECT_EQ(doc_.AccessRights, 0x1u);
}

// An empty permission list means "leave the values as they are" to UpdateAccessRights. That is why
// ResetAccessState has to run first when one document serves several callers.
TEST_F(PassFileTest, WithoutPermissionsRightsStayUnlessReset) {
  doc_.AccessRights = 0xF;
  doc_.AccessAllow.Add("AAAA=1");
  doc_.UpdateAccessRights();
  EXPECT_EQ(doc_.AccessRights, 0xFu);
  EXPECT_EQ(doc_.AccessAllow.Count(), 1u);
  // The server's path: the previous caller's state never carries over.
  doc_.ResetAccessState();
  doc_.UpdateAccessRights();
  EXPECT_EQ(doc_.AccessRights, 0u);
  EXPECT_FALSE(doc_.CanRead);
  EXPECT_EQ(doc_.AccessAllow.Count(), 0u);
}

// An allowed entry brings in its folders, innermost first, so that it can be reached from the top.
// A line that names no item adds nothing. Once a deny line of 8192 names the same entry, neither
// the entry nor its folders remain in the list.
TEST_F(PassFileTest, IncludedFoldersTwoLevelsDeep) {
  TInfo2Item& outer = doc_.Passwords.Add();
  outer.IsGroup = true;
  TInfo2Item& inner = outer.SubItems().Add();
  inner.IsGroup = true;
  TInfo2Item& entry = inner.SubItems().Add();
  doc_.Passwords.Add();  // unrelated
  doc_.Loaded();
  doc_.AccessAllow.Add(entry.FingerPrint + "=1");
  doc_.AccessAllow.Add("99999999-0000-0000-0000-000000000000=1");  // names no item
  doc_.UpdateIncludedFolders();
  EXPECT_EQ(doc_.AccessInclude.Lines, (std::vector<std::string>{entry.FingerPrint, inner.FingerPrint, outer.FingerPrint}));
  doc_.AccessDeny.Add(entry.FingerPrint + "=8192");
  doc_.UpdateIncludedFolders();
  EXPECT_EQ(doc_.AccessInclude.Count(), 0u);
}

// The replaced check looks at the read bit of the item alone, so the test sees only the stripping.
// The folder has no line of its own and stays because of the entry below it.
TEST_F(PassFileTest, ApplyAccessRightsRemovesWhatCannotBeUsed) {
  TInfo2Item& folder = doc_.Passwords.Add();
  folder.IsGroup = true;
  folder.ID = "folder";
  TInfo2Item& granted = folder.SubItems().Add();
  granted.ID = "granted";
  folder.SubItems().Add().ID = "hidden";
  TInfo2Item& dropped = doc_.Passwords.Add();
  dropped.ID = "dropped";
  // Copied, because the item itself is destroyed by ApplyAccessRights before the last check looks
  // for its fingerprint.
  const std::string dropped_fp = dropped.FingerPrint;
  doc_.Loaded();
  doc_.AccessPolicy = true;
  doc_.UserID = kMe;
  Permission(kRightAccess | kRightRead).ItemAllowRights.Add(granted.FingerPrint + "=1");
  doc_.CanUseCheck = [](const TInfo2Item& item) { return (item.AccessAllowFlag & kRightRead) != 0; };
  doc_.ApplyAccessRights();
  ASSERT_EQ(doc_.Passwords.Count(), 1u);
  EXPECT_EQ(doc_.Passwords.Items(0).ID, "folder");  // kept: something below it is granted
  ASSERT_EQ(folder.SubItems().Count(), 1u);
  EXPECT_EQ(folder.SubItems().Items(0).ID, "granted");
  EXPECT_EQ(folder.SubItems().Items(0).AccessAllowFlag, 1u);
  EXPECT_EQ(doc_.FindItem(dropped_fp), nullptr);
}

// Leaves CanUseCheck unset, so the item's own CanUse decides. The entry is kept by the bits on its
// own line although the document as a whole is not readable.
TEST_F(PassFileTest, ApplyAccessRightsUsesTheEntryChecks) {
  TInfo2Item& granted = doc_.Passwords.Add();
  granted.ID = "granted";
  doc_.Passwords.Add().ID = "other";
  doc_.Loaded();
  doc_.AccessPolicy = true;
  doc_.UserID = kMe;
  // Access to the database but no read right on it: only what is granted itself stays.
  Permission(kRightAccess).ItemAllowRights.Add(granted.FingerPrint + "=" + std::to_string(kRightAccess | kRightRead));
  doc_.ApplyAccessRights();
  ASSERT_EQ(doc_.Passwords.Count(), 1u);
  EXPECT_EQ(doc_.Passwords.Items(0).ID, "granted");
  EXPECT_FALSE(doc_.CanRead);
}

// Read without access is not enough: everything goes, including the recycle bin and the index, and
// the rights drop to 0. Loaded runs first so that the index has an entry to lose.
TEST_F(PassFileTest, ApplyAccessRightsWithoutAccessEmptiesTheDocument) {
  doc_.Passwords.Add();
  doc_.TrashCan.Add();
  doc_.Loaded();
  doc_.AccessPolicy = true;
  Permission(kRightRead);
  doc_.ApplyAccessRights();
  EXPECT_EQ(doc_.AccessRights, 0u);
  EXPECT_FALSE(doc_.CanRead);
  EXPECT_EQ(doc_.Passwords.Count(), 0u);
  EXPECT_EQ(doc_.TrashCan.Count(), 0u);
  EXPECT_TRUE(doc_.Modified);
  EXPECT_EQ(doc_.EntriesCount(), 0);
}

// The permission grants nothing, yet the entry and the full rights remain, since AccessPolicy is
// off.
TEST_F(PassFileTest, ApplyAccessRightsNeedsThePolicy) {
  doc_.Passwords.Add();
  Permission(0);
  doc_.ApplyAccessRights();
  EXPECT_EQ(doc_.Passwords.Count(), 1u);
  EXPECT_EQ(doc_.AccessRights, 0xFFFFFFFFu);
}

// 0xFFFFFFF1 is the full mask without 0x2, 0x4 and 0x8. The bits have to go from the permissions
// as well, or the next merge would bring them back.
TEST_F(PassFileTest, SetReadOnly) {
  Permission(0xFFFFFFFF);
  doc_.SetReadOnly();
  EXPECT_EQ(doc_.AccessRights, 0xFFFFFFF1u);
  EXPECT_EQ(doc_.AccessPermissions.Items(0).Attr, 0xFFFFFFF1u);
}

// Both permissions name the folder, but only the second has a seal status. The entry is covered
// through its folder, while an item outside the folder has no seal.
TEST_F(PassFileTest, ActiveSealOfAnItemOrItsFolder) {
  TInfo2Item& folder = doc_.Passwords.Add();
  folder.IsGroup = true;
  TInfo2Item& entry = folder.SubItems().Add();
  doc_.UserID = kMe;
  Permission(1).ItemAllowRights.Add(folder.FingerPrint + "=1");
  TKVLAccessRights& seal = Permission(1);
  seal.SealStatus = 2;
  seal.ItemAllowRights.Add(folder.FingerPrint + "=1");
  EXPECT_EQ(doc_.GetActiveSeal(entry), nullptr);  // no policy
  doc_.AccessPolicy = true;
  EXPECT_EQ(doc_.GetActiveSeal(entry), &seal);
  EXPECT_EQ(doc_.GetActiveSeal(doc_.Passwords.Add()), nullptr);
}

// The index holds one item although two are in Passwords. The late one is still found by the
// search through the folders, whereas an item in the recycle bin is not found at all.
TEST_F(PassFileTest, FindItemAndTheIndex) {
  TInfo2Item& indexed = doc_.Passwords.Add();
  TInfo2Item& binned = doc_.TrashCan.Add();
  doc_.Loaded();
  EXPECT_EQ(doc_.EntriesCount(), 1);
  TInfo2Item& late = doc_.Passwords.Add();  // never indexed
  EXPECT_EQ(doc_.FindItem(indexed.FingerPrint), &indexed);
  EXPECT_EQ(doc_.FindItem(late.FingerPrint), &late);
  EXPECT_EQ(doc_.FindItem(binned.FingerPrint), nullptr);
  EXPECT_EQ(doc_.FindItem(""), nullptr);

  // A fingerprint already taken, or no identifier, is refused.
  late.FingerPrint = indexed.FingerPrint;
  EXPECT_FALSE(doc_.AddToIndex(late));
  EXPECT_EQ(doc_.FindItem(indexed.FingerPrint), &indexed);
  // Quotes and angle brackets would end an XML attribute, so text like this may not serve as an
  // identifier.
  late.FingerPrint = "a\"><x";
  EXPECT_FALSE(doc_.AddToIndex(late));
  EXPECT_TRUE(doc_.AddToIndex(indexed));  // itself again
  doc_.DeleteFromIndex(&indexed);
  doc_.DeleteFromIndex(nullptr);
  EXPECT_EQ(doc_.EntriesCount(), 0);
}

// As long as no hash is stored, any key passes. Once there is one, the case of the hash text does
// not matter, but the case of the key does.
TEST_F(PassFileTest, CheckSecondKey) {
  EXPECT_TRUE(doc_.CheckSecondKey("anything"));
  std::string hash;
  TKey128 key{};
  MakeSecondKey("second", hash, key);
  for (char& c : hash) c = static_cast<char>(std::toupper(c));
  doc_.Hash = hash;
  EXPECT_TRUE(doc_.CheckSecondKey("second"));
  EXPECT_FALSE(doc_.CheckSecondKey("Second"));
  EXPECT_FALSE(doc_.CheckSecondKey(""));
}

// A certificate keeps its attachments, as shown by the counts after ClearAttachments. The second
// call of UpdateTemplates must not add "<PASS>" again. PasswordsCount gives 2 because the folder
// is not counted.
TEST_F(PassFileTest, Maintenance) {
  TInfo2Item& folder = doc_.Passwords.Add();
  folder.IsGroup = true;
  folder.ImageCustom = true;
  folder.ImageIndex = 3;
  TInfo2Item& plain = folder.SubItems().Add();
  plain.Attachments().Add();
  plain.HistoryItems().Insert(0);
  plain.Template = "<PASS>";
  TInfo2Item& certificate = doc_.Passwords.Add();
  certificate.SetInfoClass(icCertificate);
  certificate.Attachments().Add();
  doc_.IconItems.Add();
  doc_.ClearAttachments();
  EXPECT_EQ(plain.Attachments().Count(), 0u);
  EXPECT_EQ(certificate.Attachments().Count(), 1u);
  doc_.ClearHistory();
  EXPECT_EQ(plain.HistoryItems().Count(), 0u);
  doc_.ClearIcons();
  EXPECT_FALSE(folder.ImageCustom);
  EXPECT_EQ(folder.ImageIndex, -1);
  EXPECT_EQ(doc_.IconItems.Count(), 0u);
  doc_.UpdateTemplates();
  doc_.UpdateTemplates();
  EXPECT_EQ(doc_.Templates.Lines, Lines({"<USER><TAB><PASS><ENTER>", "<PASS>"}));
  EXPECT_EQ(doc_.PasswordsCount(), 2);
}

// Favorites holds fingerprints, but the order comes from the IDs of the entries they name. The
// lines start as gamma, beta, Alpha, so either direction has to move them.
TEST_F(PassFileTest, SortFavorites) {
  TInfo2Item& b = doc_.Passwords.Add();
  b.ID = "beta";
  TInfo2Item& a = doc_.Passwords.Add();
  a.ID = "Alpha";
  TInfo2Item& c = doc_.Passwords.Add();
  c.ID = "gamma";
  doc_.Favorites.Add(c.FingerPrint);
  doc_.Favorites.Add(b.FingerPrint);
  doc_.Favorites.Add(a.FingerPrint);
  doc_.SortFavorites(true);
  EXPECT_EQ(doc_.Favorites.Lines, (std::vector<std::string>{a.FingerPrint, b.FingerPrint, c.FingerPrint}));
  doc_.SortFavorites(false);
  EXPECT_EQ(doc_.Favorites.Lines, (std::vector<std::string>{c.FingerPrint, b.FingerPrint, a.FingerPrint}));
}

// Neither the password nor the stored form of the field value may appear. In "field:3-24" the 3 is
// the length of the name PIN, and the 24 is a size as well, not a value.
TEST_F(PassFileTest, WriteDebugShowsSizesNeverValues) {
  TInfo2Item& folder = doc_.Passwords.Add();
  folder.IsGroup = true;
  TInfo2Item& entry = folder.SubItems().Add();
  entry.SetPass("topsecret");
  entry.Fields().Add().name = "PIN";
  entry.Fields().Items(0).SetValue("4711");
  test::TempDir dir;
  doc_.WriteDebug(dir / "dump.txt");
  const std::string dump = test::ReadFileBytes(dir / "dump.txt");
  EXPECT_EQ(dump.find("topsecret"), std::string::npos);
  EXPECT_EQ(dump.find(entry.Fields().Items(0).Value), std::string::npos);
  EXPECT_NE(dump.find("icons\n\npasswords\ngroup:" + folder.FingerPrint + "\ncomment: 0\nsubitems: 1\nitem:" +
                      entry.FingerPrint + "\ntype:0\n"),
            std::string::npos);
  EXPECT_NE(dump.find("field:3-24\n"), std::string::npos);
  EXPECT_NE(dump.find("\ntrashcan\n\nFCategories0\n"), std::string::npos);
}

}  // namespace
}  // namespace kx
