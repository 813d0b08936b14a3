/*
 * Checks how an entry's rights and seal status follow from its own bits, its folder's bits, the
 * document's flags and the document's permissions. Apart from the loose items and the status
 * texts, the cases start from a small tree in memory, an entry inside a root folder, change
 * something on it and ask again. The rights walk goes from the entry to its folder to the
 * document, and the first level that decides ends it. Seals are looked up in the permission list
 * and apply on top of the read right. Auto-completion, tested last, needs the read right as well.
 */
#include "core/storage/document/entry_rights.h"

#include <gtest/gtest.h>

#include <string>

#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/entry_items.h"
#include "tests/support/entry_test_document.h"
#include "tests/support/fake_clock.h"

namespace kx {
namespace {

using test::TestDocument;

// A document with a folder at the root and an entry inside it.
struct Tree {
  // The body runs after the members below are built, so the folder becomes a group only once its
  // entry is already in SubItems().
  Tree() {
    folder.IsGroup = true;
    folder.ID = "Folder";
    entry.ID = "Entry";
  }
  // The order of these members matters: folder refers into doc and entry into folder, so each must
  // be built after the one it comes from.
  TestDocument doc;
  TInfo2Item& folder = doc.Passwords.Add();
  TInfo2Item& entry = folder.SubItems().Add();
};

// ---- the inherited check -------------------------------------------------------------------

struct InheritedCase {
  // In the four masks below, zero or non-zero only says whether the bit under test is set at that
  // place; the test turns it into the real bit.
  const char* what;
  std::uint32_t entry_allow, entry_deny, folder_allow, folder_deny;
  bool document_flag;
  bool expected;
};

class InheritedCheckTest : public ::testing::TestWithParam<InheritedCase> {};

// One row is run against each of the six checks, so a check that walks in another order than the
// rest fails on its own bit.
TEST_P(InheritedCheckTest, EveryCheckFollowsTheSameWalk) {
  const InheritedCase& c = GetParam();
  // Each check with its bit and the document flag it ends at.
  struct Check {
    std::uint32_t bit;
    // Pointers to members keep a flag and its check together, so one loop can set the flag and
    // call the check.
    bool TestDocument::*flag;
    bool (TInfo2Item::*check)() const;
  };
  const Check checks[] = {
      {kRightModify, &TestDocument::CanModify, &TInfo2Item::CanModify},
      {kRightInsert, &TestDocument::CanInsert, &TInfo2Item::CanInsert},
      {kRightDelete, &TestDocument::CanDelete, &TInfo2Item::CanDelete},
      {kRightShare, &TestDocument::CanShare, &TInfo2Item::CanShare},
      {kRightSeal, &TestDocument::CanSeal, &TInfo2Item::CanSeal},
      {kRightSecondPass, &TestDocument::CanSecondPass, &TInfo2Item::CanSecondPass},
  };
  for (const Check& check : checks) {
    // A fresh tree for each check, so that no bits or flags are left over from the check before.
    Tree t;
    // Every other flag and bit says the opposite, so that a check reading the wrong one fails.
    t.doc.CanModify = t.doc.CanInsert = t.doc.CanDelete = !c.document_flag;
    t.doc.CanShare = t.doc.CanSeal = t.doc.CanSecondPass = !c.document_flag;
    // This must come last: the lines above gave the flag under test the opposite value too.
    t.doc.*check.flag = c.document_flag;
    const std::uint32_t others = ~check.bit;
    // The other bits get the opposite meaning of the entry's own. With entry_allow 1 and
    // entry_deny 0, the allow mask holds just the tested bit and the deny mask all the others;
    // with both 1, both masks have all 32 bits set; with both 0, both are empty and the walk goes
    // on to the folder.
    t.entry.AccessAllowFlag = (c.entry_allow ? check.bit : 0) | (c.entry_deny ? others : 0);
    t.entry.AccessDenyFlag = (c.entry_deny ? check.bit : 0) | (c.entry_allow ? others : 0);
    t.folder.AccessAllowFlag = c.folder_allow ? check.bit : 0;
    t.folder.AccessDenyFlag = c.folder_deny ? check.bit : 0;
    EXPECT_EQ((t.entry.*check.check)(), c.expected) << c.what << ", bit 0x" << std::hex << check.bit;
  }
}

// The rows go down the walk: deny on the entry, allow on the entry, the folder's bits, then the
// document's flag. Where a level decides, the document's flag is set against the expected result,
// so that a walk running on too far gives the wrong answer.
INSTANTIATE_TEST_SUITE_P(
    Walk, InheritedCheckTest,
    ::testing::Values(InheritedCase{"deny on the entry wins over the folder's allow", 0, 1, 1, 0, true, false},
                      InheritedCase{"deny on the entry wins over its own allow", 1, 1, 0, 0, true, false},
                      InheritedCase{"allow on the entry wins over the folder's deny", 1, 0, 0, 1, false, true},
                      InheritedCase{"allow on the entry wins over the document", 1, 0, 0, 0, false, true},
                      InheritedCase{"the folder's deny is inherited", 0, 0, 0, 1, true, false},
                      InheritedCase{"the folder's allow is inherited", 0, 0, 1, 0, false, true},
                      InheritedCase{"no bits: the document's flag (off)", 0, 0, 0, 0, false, false},
                      InheritedCase{"no bits: the document's flag (on)", 0, 0, 0, 0, true, true}));

// Shows what the walk yields when there is no document to end at: the managed rights are granted
// and no seal is found, while CanUse() is refused unless a bit grants it.
TEST(EntryRightsTest, WithoutCollectionOrDocument) {
  TInfo2Item loose;
  EXPECT_TRUE(loose.CanModify()) << "an item in no collection is not managed";
  EXPECT_TRUE(loose.CanRead(true));
  EXPECT_FALSE(loose.CanUse()) << "but it cannot be used";
  loose.AccessAllowFlag = kRightAccess;
  EXPECT_TRUE(loose.CanUse()) << "its own allow bit still counts";

  TInfo2Items root;  // a root collection without a document
  TInfo2Item& item = root.Add();
  EXPECT_TRUE(item.CanModify());
  EXPECT_TRUE(item.CanShare());
  EXPECT_TRUE(item.CanRead(true));
  EXPECT_EQ(item.GetSealStatus(), 0);
  EXPECT_FALSE(item.CanUse());
}

// CanUse() has no document flag of its own and falls back to CanRead of the document. An access
// bit on the folder brings back CanUse() alone, and a deny on the entry then beats the folder's
// allow.
TEST(EntryRightsTest, CanUseEndsAtTheDocumentsReadFlag) {
  Tree t;
  EXPECT_TRUE(t.entry.CanUse());
  t.doc.CanRead = false;
  EXPECT_FALSE(t.entry.CanUse());
  EXPECT_FALSE(t.entry.CanRead(false));
  t.folder.AccessAllowFlag = kRightAccess;
  EXPECT_TRUE(t.entry.CanUse());
  EXPECT_FALSE(t.entry.CanRead(false)) << "access is not reading";
  t.entry.AccessDenyFlag = kRightAccess;
  EXPECT_FALSE(t.entry.CanUse());
}

// ---- seals ---------------------------------------------------------------------------------

constexpr const char* kOtherUser = "11111111-2222-3333-4444-555555555555";
// Contains letters, so that the same user can be written in another letter case in a test below.
constexpr const char* kCurrentUser = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";

// A tree whose folder is sealed by a permission of another user.
struct SealedTree : Tree {
  // Sets all that a seal needs here: the policy on, an issuer other than the current user, a
  // status, and an allow line that names the folder by fingerprint. The dates keep their defaults,
  // which leave the permission active.
  explicit SealedTree(std::uint8_t status = kSealSealed) {
    doc.AccessPolicy = true;
    doc.UserID = kCurrentUser;
    seal = &doc.AccessPermissions.Add();
    seal->Issuer = kOtherUser;
    seal->SealStatus = status;
    seal->ItemAllowRights.Add(folder.FingerPrint + "=1");
  }
  // Points into doc.AccessPermissions and is used after a second permission was added, so adding
  // must not move the items already in the list.
  TKVLAccessRights* seal = nullptr;
};

// The argument of CanRead() switches off the seal check for the asked item only, which is why the
// folder and the entry answer differently to false.
TEST(EntryRightsTest, ASealedFolderHidesTheEntriesInside) {
  SealedTree t;
  EXPECT_EQ(t.folder.GetSealStatus(), kSealSealed);
  EXPECT_EQ(t.entry.GetSealStatus(), kSealSealed) << "the folder's seal applies below it";
  EXPECT_FALSE(t.folder.CanRead(true));
  EXPECT_TRUE(t.folder.CanRead(false));
  EXPECT_FALSE(t.entry.CanRead(true));
  EXPECT_FALSE(t.entry.CanRead(false)) << "the folder is asked with the seal check";

  t.entry.AccessAllowFlag = kRightRead;
  EXPECT_TRUE(t.entry.CanRead(false)) << "its own read-allow, seal check off";
  EXPECT_FALSE(t.entry.CanRead(true)) << "its own read-allow does not lift the seal";
}

TEST(EntryRightsTest, ASealIssuedByTheCurrentUserDoesNotCount) {
  SealedTree t;
  t.seal->Issuer = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";  // the current user in other letter case
  EXPECT_EQ(t.entry.GetSealStatus(), 0);
  EXPECT_TRUE(t.entry.CanRead(true));
  EXPECT_EQ(FindActiveSeal(t.doc, t.entry), nullptr);
}

TEST(EntryRightsTest, SealStatusesZeroAndFourNeverBlock) {
  // 5 is outside the known statuses and has to behave like 0.
  for (const std::uint8_t status : {0, 1, 2, 3, 4, 5}) {
    SealedTree t(status);
    const bool blocks = status >= 1 && status <= 3;
    // A status that does not block is reported as 0, not as stored: status 4 gives 0 here.
    EXPECT_EQ(t.entry.GetSealStatus(), blocks ? status : 0) << int{status};
    EXPECT_EQ(t.entry.CanRead(true), !blocks) << int{status};
    EXPECT_EQ(t.entry.CanRead(false), !blocks) << int{status};
  }
}

TEST(EntryRightsTest, SealsCountOnlyUnderTheAccessPolicyAndWhileActive) {
  SealedTree t;
  t.doc.AccessPolicy = false;
  EXPECT_EQ(t.entry.GetSealStatus(), 0);
  EXPECT_TRUE(t.entry.CanRead(true));

  t.doc.AccessPolicy = true;
  // With the clock fixed at noon on 10 June 2025, the expiry date below lies a day and a half back
  // whenever the test runs.
  test::ScopedFakeClock clock;
  clock->SetLocal({2025, 6, 10, 12, 0, 0, 0});
  t.seal->ExpiryDate = EncodeDateTime({2025, 6, 9, 0, 0, 0, 0});
  EXPECT_EQ(t.entry.GetSealStatus(), 0) << "an expired permission seals nothing";
  // An expiry date of 0 means no expiry.
  t.seal->ExpiryDate = 0;
  EXPECT_EQ(t.entry.GetSealStatus(), kSealSealed);
}

// The first permission names only the folder and the later one the entry itself, so this also
// shows that list order counts and nearness does not.
TEST(EntryRightsTest, TheFirstSealingPermissionInListOrderWins) {
  SealedTree t(kSealWaiting);
  TKVLAccessRights& later = t.doc.AccessPermissions.Add();
  later.Issuer = kOtherUser;
  later.SealStatus = kSealApproved;
  later.ItemAllowRights.Add(t.entry.FingerPrint + "=1");
  EXPECT_EQ(FindActiveSeal(t.doc, t.entry), t.seal);
  EXPECT_EQ(t.entry.GetSealStatus(), kSealWaiting);
  // The permission stays in the list with its status but names nothing now, so the search goes on
  // to the next one.
  t.seal->ItemAllowRights.Clear();
  EXPECT_EQ(t.entry.GetSealStatus(), kSealApproved);
  EXPECT_EQ(t.folder.GetSealStatus(), 0) << "a seal on an entry does not reach its folder";
}

TEST(EntryRightsTest, SealStatusTexts) {
  EXPECT_EQ(SealStatusText(0), "Unsealed");
  EXPECT_EQ(SealStatusText(1), "Sealed");
  EXPECT_EQ(SealStatusText(2), "Waiting for Approval");
  EXPECT_EQ(SealStatusText(3), "Approval granted");
  EXPECT_EQ(SealStatusText(4), "Broken");
  EXPECT_EQ(SealStatusText(9), "Unsealed");
}

// ---- auto-completion -----------------------------------------------------------------------

TEST(EntryRightsTest, CanAutoComplete) {
  Tree t;
  TInfo2Item& e = t.entry;
  e.SetLogin("alice");
  e.SetPass("secret");
  EXPECT_FALSE(e.CanAutoComplete()) << "no template";
  e.Template = "<USER><TAB><PASS><ENTER>";
  EXPECT_TRUE(e.CanAutoComplete());
  e.SetPass("");
  EXPECT_FALSE(e.CanAutoComplete()) << "the template types a password the entry lacks";
  e.Template = "<user><TAB><ENTER>";
  EXPECT_TRUE(e.CanAutoComplete());
  e.SetLogin("");
  EXPECT_FALSE(e.CanAutoComplete()) << "placeholders match ignoring letter case";
  e.SetLogin("alice");

  // The same entry is switched from kind to kind, so each round starts from what the previous one
  // left.
  for (const TInfoClass kind : {icCreditCard, icLicense, icECCard}) {
    e.SetInfoClass(kind);
    EXPECT_TRUE(e.CanAutoComplete()) << int{kind};
  }
  for (const TInfoClass kind : {icIdentity, icInformation, icEncryptedFile, icRDP, icCertificate}) {
    e.SetInfoClass(kind);
    EXPECT_FALSE(e.CanAutoComplete()) << int{kind};
  }
  // Leaves the refused kinds, so that the read deny is what the last check is about.
  e.SetInfoClass(icPassword);
  e.AccessDenyFlag = kRightRead;
  EXPECT_FALSE(e.CanAutoComplete()) << "only what may be read";
}

}  // namespace
}  // namespace kx
