/*
 * Exercises TInfo2Item through its public members: defaults, protected texts, change of kind,
 * copying, history, places in the tree, use figures and the second password. Tests that need a
 * root, a recycle bin or a history limit put their items into a TestDocument; the others use a
 * loose item, which has no collection and no document. Expected protected texts are computed
 * afresh and compared as strings, so the tests depend on protection giving the same result for the
 * same text and key. The second-password tests share one key cache that nothing here empties, so
 * each uses passwords of its own; a reused password could find a key left by another test.
 */
#include "core/storage/document/entry_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/exceptions.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/crypto/second_key_cache.h"
#include "core/storage/document/custom_icons.h"
#include "core/storage/document/entry_items.h"
#include "tests/support/entry_test_document.h"
#include "tests/support/fake_clock.h"

namespace kx {
namespace {

using test::TestDocument;

// The key and check value of a second password, cached as a successful check would.
struct SecondPassword {
  // With cache false the values are only derived. Tests use that to compare results, or to prove
  // that the code under test put the key into the cache itself.
  explicit SecondPassword(std::string_view password, bool cache = true) {
    HashSecondPassword(SecureString(password), hash, key);
    if (cache) SecondKeyCache().Add(hash, key);
  }
  std::string hash;
  TKey128 key{};
};

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for a negative char value
  // other than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// ---- construction --------------------------------------------------------------------------

TEST(Info2ItemTest, InitialValues) {
  // The clock has to be replaced before the item is constructed, because Created takes the time in
  // the constructor.
  test::ScopedFakeClock clock;
  clock->SetLocal({2025, 3, 4, 10, 30, 0, 0});
  TInfo2Item item;
  EXPECT_EQ(item.EDate, 2147483647.0);
  EXPECT_FALSE(item.Expired());
  EXPECT_DOUBLE_EQ(item.Created, EncodeDateTime({2025, 3, 4, 10, 30, 0, 0}));
  EXPECT_EQ(item.CDate(), 0);
  EXPECT_EQ(item.LastAccessed, 0);
  EXPECT_EQ(item.Importance, 1);
  EXPECT_EQ(item.KeepHistory, 2);
  EXPECT_EQ(item.ImageIndex, -1);
  EXPECT_EQ(item.RndType, 1);
  EXPECT_EQ(item.ACM, acDefault);
  EXPECT_EQ(item.GetACM(), acKbd);
  EXPECT_EQ(item.InfoClass(), icPassword);
  EXPECT_FALSE(item.IsGroup);
  EXPECT_TRUE(item.FingerPrint.empty());
  EXPECT_TRUE(item.Hash.empty());
  // The counts are unsigned, so the sum is 0 only when each list is empty.
  EXPECT_EQ(item.Fields().Count() + item.SubItems().Count() + item.TANs().Count() + item.Attachments().Count() +
                item.HistoryItems().Count() + item.URLs.Count(),
            0u);
  EXPECT_EQ(item.ParentItem(), nullptr);
  EXPECT_EQ(item.Document(), nullptr);
  item.ACM = acObf;
  EXPECT_EQ(item.GetACM(), acObf);

  // With the clock at 10:30 on 4 March, an EDate of 3 March has expired. An EDate of 4 March means
  // midnight, which is already past as a moment, yet the entry stays valid because whole days are
  // compared.
  item.EDate = EncodeDate(2025, 3, 3);
  EXPECT_TRUE(item.Expired());
  item.EDate = EncodeDate(2025, 3, 4);
  EXPECT_FALSE(item.Expired()) << "expires only after the day";
}

TEST(Info2ItemTest, ProtectedTextsRoundTripAndStayProtected) {
  TInfo2Item item;
  item.SetLogin("alice");
  item.SetURL("https://example.com");
  item.SetComment("note äöü");
  item.SetWebForm("<form/>");
  item.SetPass("p4ss");
  // The item has no Hash, so its password is under the string key as well, and a plain
  // ProtectString gives the expected text for both.
  EXPECT_EQ(item.Login, ProtectString("alice"));
  EXPECT_EQ(item.GetLogin(), "alice");
  EXPECT_EQ(item.GetURL(), "https://example.com");
  EXPECT_EQ(item.GetComment(), "note äöü");
  EXPECT_EQ(item.GetWebForm(), "<form/>");
  EXPECT_EQ(item.GetPass(), "p4ss");
  EXPECT_EQ(item.Pass, ProtectString("p4ss"));
  // An empty text is stored as an empty string and not as protected emptiness, so callers can test
  // for a missing password without decrypting.
  item.SetPass("");
  EXPECT_TRUE(item.Pass.empty());
  // Writing the member directly bypasses SetComment. A text that cannot be decrypted reads as
  // empty; the accessor neither raises nor returns the raw text.
  item.Comment = "not protected text";
  EXPECT_EQ(item.GetComment(), "");
}

// ---- kind change ---------------------------------------------------------------------------

TEST(Info2ItemTest, CreditCardKindNamesTenFieldsKeepsValuesAndSetsVisibility) {
  TInfo2Item item;
  // Twelve fields are two more than the card template has, so the change of kind must also cut the
  // list. Visibility alternates, which lets the check below tell a forced setting from a kept one.
  for (int i = 0; i < 12; ++i) {
    TPswField& field = item.Fields().Add();
    field.name = "f" + std::to_string(i);
    field.SetValue("v" + std::to_string(i));
    field.Visible = (i % 2 == 0);
  }
  item.SetInfoClass(icCreditCard);
  const std::vector<std::string> names = {"IDS_CardType",  "IDS_CardHolder",         "IDS_CardNumber",
                                          "IDS_CardExpires", "IDS_CardCode",         "IDS_CardPhone",
                                          "IDS_CardURL",   "IDS_CardAdditionalCode", "IDS_CardAdditionalInfo",
                                          "IDS_CardPIN"};
  ASSERT_EQ(item.Fields().Count(), 10u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TPswField& field = item.Fields().Items(i);
    EXPECT_EQ(field.name, names[i]);
    // Fields are reused by position: field 2 becomes the card number but still holds v2. The
    // values v10 and v11 go with the two surplus fields.
    EXPECT_EQ(field.GetValue(), "v" + std::to_string(i));
    // The template forces fields 0 and 5 hidden and field 3 visible; the rest keep their setting.
    // Field 0 was visible and field 3 hidden before, so both really flip, while field 5 was hidden
    // already.
    const bool expected_visible = i == 0 || i == 5 ? false : i == 3 ? true : (i % 2 == 0);
    EXPECT_EQ(field.Visible, expected_visible) << names[i];
  }
  EXPECT_EQ(item.InfoClass(), icCreditCard);

  // A renamed field and an eleventh one make the list differ from the template, so any second
  // adaptation would show up.
  item.Fields().Items(0).name = "changed";
  item.Fields().Add();
  item.SetInfoClass(icCreditCard);
  EXPECT_EQ(item.Fields().Items(0).name, "changed") << "the same kind again changes nothing";
  EXPECT_EQ(item.Fields().Count(), 11u);

  // Takes the extra field away again, so that the count of 10 below shows what the change to
  // icPassword does by itself.
  item.Fields().Delete(10);
  item.SetInfoClass(icPassword);
  EXPECT_EQ(item.Fields().Count(), 10u) << "a kind without template keeps the fields";
  EXPECT_EQ(item.Fields().Items(1).name, "IDS_CardHolder");
}

// Expected result of giving an empty item a kind: the number of fields, the first and last name,
// and the zero-based indexes of the fields that start hidden.
struct KindTemplate {
  TInfoClass kind;
  std::size_t count;
  std::string first;
  std::string last;
  std::vector<std::size_t> hidden;
};

class KindChangeTest : public testing::TestWithParam<KindTemplate> {};

// Starting from an empty list, every template field has to be created. A field whose index is not
// in hidden must come out visible.
TEST_P(KindChangeTest, FillsAnEmptyListWithTheTemplate) {
  const KindTemplate& k = GetParam();
  TInfo2Item item;
  item.SetInfoClass(k.kind);
  // This must stop the test on failure, because the lines below index the list by k.count.
  ASSERT_EQ(item.Fields().Count(), k.count);
  EXPECT_EQ(item.Fields().Items(0).name, k.first);
  EXPECT_EQ(item.Fields().Items(k.count - 1).name, k.last);
  for (std::size_t i = 0; i < k.count; ++i) {
    const bool hidden = std::find(k.hidden.begin(), k.hidden.end(), i) != k.hidden.end();
    EXPECT_EQ(item.Fields().Items(i).Visible, !hidden) << item.Fields().Items(i).name;
  }
}

// The names are resource identifiers, not translated texts. An empty hidden list, as for
// icIdentity, demands that all of its fields are visible.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KindChangeTest,
    testing::Values(KindTemplate{icCreditCard, 10, "IDS_CardType", "IDS_CardPIN", {0, 5}},
                    KindTemplate{icLicense, 13, "IDS_LicenseProduct", "IDS_LicenseExpires", {0, 1, 6, 9, 12}},
                    KindTemplate{icIdentity, 17, "IDS_IdentityName", "IDS_IdentityHouseNumber", {}},
                    KindTemplate{icInformation, 1, "IDS_InformationText", "IDS_InformationText", {0}},
                    KindTemplate{icECCard, 10, "IDS_ECHolder", "IDS_ECPIN", {7, 9}},
                    KindTemplate{icDocument, 3, "IDS_DocumentSize", "IDS_DocumentFile", {0, 1, 2}},
                    KindTemplate{icPuTTy, 4, "IDS_PuTTyProtocol", "IDS_PuTTyPort", {0}},
                    KindTemplate{icTeamViewer, 1, "IDS_TeamViewerMode", "IDS_TeamViewerMode", {0}}));

TEST(Info2ItemTest, KindsWithoutTemplateLeaveTheFields) {
  for (const TInfoClass kind : {icEncryptedFile, icRDP, icCertificate}) {
    // A new item for each kind keeps one change from influencing the next.
    TInfo2Item item;
    item.Fields().Add().name = "custom";
    item.SetInfoClass(kind);
    ASSERT_EQ(item.Fields().Count(), 1u);
    EXPECT_EQ(item.Fields().Items(0).name, "custom");
    EXPECT_EQ(item.InfoClass(), kind);
  }
}

// ---- copying -------------------------------------------------------------------------------

TEST(Info2ItemTest, AssignCopiesEverythingInOrderAndAdaptsFieldsAfterwards) {
  TestDocument doc;
  TInfo2Item& source = doc.Passwords.Add();
  source.ID = "Card";
  source.SetInfoClass(icCreditCard);
  source.Fields().Items(2).SetValue("4111");
  source.SetPass("pin");
  source.SetCDate(45100.5);
  source.Hash = "abc";
  source.OwnerID = "owner";
  // The masks go in as b, then a, and are expected sorted in the copy.
  AddSortedUnique(source.URLs, "https://b.example/*");
  AddSortedUnique(source.URLs, "https://a.example/*");
  source.TANs().Add().SetValue("111");
  MemoryStream content("attached");
  source.Attachments().Add().LoadFromStream(content);
  source.SubItems().Add().ID = "child";
  source.HistoryItems().Add().ID = "old";
  // An arbitrary value other than 0, so that a flag left out of the copy would be noticed.
  source.AccessAllowFlag = 0x3;

  // source is still used after this second Add, so the collection must keep its items at fixed
  // addresses when it grows.
  TInfo2Item& dest = doc.Passwords.Add();
  // The copied list replaces the one in the destination; this field must not survive or be merged
  // in.
  dest.Fields().Add().name = "stale";
  source.AssignTo(dest);
  EXPECT_EQ(dest.ID, "Card");
  // Assigning copies the identity too: both items now carry the same fingerprint. Code that needs
  // a distinct entry has to give the copy a new one.
  EXPECT_EQ(dest.FingerPrint, source.FingerPrint);
  EXPECT_EQ(dest.Hash, "abc");
  EXPECT_EQ(dest.Pass, source.Pass);
  EXPECT_EQ(dest.CDate(), 45100.5);
  EXPECT_EQ(dest.InfoClass(), icCreditCard);
  ASSERT_EQ(dest.Fields().Count(), 10u);
  EXPECT_EQ(dest.Fields().Items(0).name, "IDS_CardType");
  // Compares the protected texts, so the check does not depend on a key being at hand.
  EXPECT_EQ(dest.Fields().Items(2).Value, source.Fields().Items(2).Value);
  EXPECT_EQ(dest.URLs.Lines, (std::vector<std::string>{"https://a.example/*", "https://b.example/*"}));
  ASSERT_EQ(dest.TANs().Count(), 1u);
  EXPECT_EQ(dest.TANs().Items(0).GetValue(), "111");
  ASSERT_EQ(dest.Attachments().Count(), 1u);
  EXPECT_EQ(dest.Attachments().Items(0).Data.ToString(), source.Attachments().Items(0).Data.ToString());
  ASSERT_EQ(dest.SubItems().Count(), 1u);
  EXPECT_EQ(dest.SubItems().Items(0).ID, "child");
  // The copied child must be owned by dest. A copy still pointing at source would break paths,
  // rights and the document lookup, which all walk upwards.
  EXPECT_EQ(dest.SubItems().Items(0).ParentItem(), &dest);
  ASSERT_EQ(dest.HistoryItems().Count(), 1u);
  EXPECT_EQ(dest.AccessAllowFlag, 0x3u);
}

TEST(Info2ItemTest, AssignOfAPasswordEntryKeepsTheCopiedFieldsOfACardDestination) {
  TInfo2Item source;
  source.Fields().Add().name = "one";
  TInfo2Item dest;
  // The destination starts with ten card fields. Copying Fields leaves one, and the change to
  // icPassword, which has no template, must not add to it or bring the old ones back.
  dest.SetInfoClass(icCreditCard);
  source.AssignTo(dest);
  EXPECT_EQ(dest.InfoClass(), icPassword);
  ASSERT_EQ(dest.Fields().Count(), 1u);
  EXPECT_EQ(dest.Fields().Items(0).name, "one");
}

TEST(Info2ItemTest, AssignSetsTheKindAfterTheFields) {
  TInfo2Item source;
  // The list is then cut to three fields without touching the kind, giving a source whose fields
  // do not fit its own kind.
  source.SetInfoClass(icCreditCard);
  while (source.Fields().Count() > 3) source.Fields().Delete(source.Fields().Count() - 1);
  TInfo2Item dest;
  // dest is a password entry, so setting the kind after the fields is a real change and fills
  // three fields up to ten. With the kind set first, the copied three would replace the template's
  // ten.
  source.AssignTo(dest);
  EXPECT_EQ(dest.InfoClass(), icCreditCard);
  ASSERT_EQ(dest.Fields().Count(), 10u) << "the copied three fields are adapted to the card template";
  EXPECT_EQ(dest.Fields().Items(9).name, "IDS_CardPIN");
}

// The order is part of the behaviour, since AssignTo follows it: Fields has to stand before
// InfoClass. Comparing whole lists catches a missing, an extra and a moved property alike.
TEST(Info2ItemTest, PublishedPropertiesInDeclarationOrder) {
  const std::vector<std::string> expected = {
      "ID",           "IsGroup",       "Pass",           "CDate",           "EDate",        "Login",
      "URL",          "Comment",       "Importance",     "Template",        "Fields",       "SubItems",
      "TANs",         "Expired",       "Group",          "UseCustomImage",  "UseCustomImageFile",
      "CustomImageIndex", "URLMask",   "ACM",            "ImageIndex",      "ImageCustom",  "ImageCRC",
      "ParamStr",     "Category",      "CustomBrowser",  "Attachments",     "HistoryItems", "KeepHistory",
      "WebFormData",  "Created",       "LastAccessed",   "UsageCount",      "FingerPrint",  "InfoClass",
      "DoNotAddon",   "MarkAsSafe",    "RndType",        "RndCustom",       "SourceID",     "URLs",
      "AccessAllowFlag", "AccessDenyFlag", "SafeMode",   "LoginId",         "PassId",       "Tags",
      "Author",       "DeletedBy",     "OwnerID",        "WarnMsg",         "WarnLvl",      "WarnVerify",
      "ServerRqrd",   "Secret",        "SecondEye",      "Hash"};
  std::vector<std::string> names;
  for (const TPropInfo* prop : TInfo2Item::StaticClassInfo().Properties()) names.push_back(prop->name);
  EXPECT_EQ(names, expected);

  TestDocument doc;
  TInfo2Item& item = doc.Passwords.Add();
  const auto& info = TInfo2Item::StaticClassInfo();
  // Checked on a new item inside a document, whose values are still the initial ones.
  for (const char* name : {"Expired", "Group", "WebFormData", "ImageCRC", "AccessAllowFlag", "URLMask"}) {
    EXPECT_FALSE(IsStoredProp(item, *info.FindProperty(name))) << name;
  }
  EXPECT_FALSE(IsStoredProp(item, *info.FindProperty("RndCustom")));
  // Storage of RndCustom depends on RndType alone: the initial 1 is not above 2, while 3 is.
  // RndCustom itself stays empty here.
  item.RndType = 3;
  EXPECT_TRUE(IsStoredProp(item, *info.FindProperty("RndCustom")));
  EXPECT_FALSE(IsStoredProp(item, *info.FindProperty("SourceID")));
  // The entry comes from the root, so its SourceID is empty and still counts as stored. The place
  // decides, not the value.
  item.MoveTo(doc.TrashCan);
  EXPECT_TRUE(IsStoredProp(item, *info.FindProperty("SourceID")));
}

TEST(Info2ItemTest, AssignBetweenAnItemAndItsAncestorIsSafe) {
  TestDocument doc;
  TInfo2Item& folder = doc.Passwords.Add();
  folder.IsGroup = true;
  folder.ID = "F";
  TInfo2Item& child = folder.SubItems().Add();
  child.ID = "C";
  child.SubItems().Add().ID = "grandchild";
  // The source lives in the very list that the assignment replaces, so its contents must be
  // secured before that list is emptied. The child reference is not used after this call.
  child.AssignTo(folder);  // replaces the folder's children, the source among them
  EXPECT_EQ(folder.ID, "C");
  ASSERT_EQ(folder.SubItems().Count(), 1u);
  EXPECT_EQ(folder.SubItems().Items(0).ID, "grandchild");

  TInfo2Item& inner = folder.SubItems().Items(0);
  // Here the destination lies inside the source. The copy has to work from the state before the
  // call; otherwise it would meet its own growing result. One new level is expected, not an
  // endless nesting.
  folder.AssignTo(inner);  // into its own descendant
  EXPECT_EQ(inner.ID, "C");
  ASSERT_EQ(inner.SubItems().Count(), 1u);
  EXPECT_EQ(inner.SubItems().Items(0).ID, "grandchild");
}

TEST(Info2ItemTest, RestoringAStateFromTheHistoryIsSafe) {
  TestDocument doc;
  TInfo2Item& entry = doc.Passwords.Add();
  entry.ID = "old";
  // AddToHistory copies with CopyPropsTo, which leaves out HistoryItems, so the states do not nest
  // and the list stays flat.
  entry.AddToHistory(entry.HistoryItems());
  entry.ID = "new";
  entry.AddToHistory(entry.HistoryItems());
  // Index 0 is the oldest state, "old". Its own empty history replaces the list of two, which
  // destroys the state that was the source.
  entry.HistoryItems().Items(0).AssignTo(entry);  // the state replaces the list it sits in
  EXPECT_EQ(entry.ID, "old");
  EXPECT_EQ(entry.HistoryItems().Count(), 0u) << "a history state has no history of its own";

  entry.AddToHistory(entry.HistoryItems());
  TInfo2Item& state = entry.HistoryItems().Items(0);
  // The entry has one history state at this moment, namely the destination itself. The copy must
  // therefore receive exactly one.
  entry.AssignTo(state);  // and the other way round
  EXPECT_EQ(state.ID, "old");
  ASSERT_EQ(state.HistoryItems().Count(), 1u);
  // History lists count as lying inside the item, just as SubItems does, including the list of a
  // state further down.
  EXPECT_FALSE(entry.CanMoveTo(entry.HistoryItems()));
  EXPECT_FALSE(entry.CanMoveTo(state.HistoryItems()));
}

TEST(Info2ItemTest, AssignToAnotherClassRaises) {
  TInfo2Item item;
  // A field is a persistent object too, so the call compiles; the refusal has to come at run time.
  TPswField field;
  EXPECT_THROW(item.AssignTo(field), EConvertError);
}

TEST(Info2ItemTest, CopyPropsToLeavesFolderContentsAttachmentsAndHistory) {
  TInfo2Item source;
  source.ID = "E";
  source.Fields().Add().name = "f";
  source.TANs().Add();
  source.URLs.Add("x*");
  source.SubItems().Add();
  source.Attachments().Add();
  source.HistoryItems().Add();
  TInfo2Item dest;
  // Of the six lists filled above, Fields, TANs and URLs arrive, while SubItems, Attachments and
  // HistoryItems stay empty.
  source.CopyPropsTo(dest);
  EXPECT_EQ(dest.ID, "E");
  EXPECT_EQ(dest.Fields().Count(), 1u);
  EXPECT_EQ(dest.TANs().Count(), 1u);
  EXPECT_EQ(dest.URLs.Count(), 1u);
  EXPECT_EQ(dest.SubItems().Count() + dest.Attachments().Count() + dest.HistoryItems().Count(), 0u);
  // Unlike AssignTo, which raises for a foreign class, this call returns quietly.
  TPswField other;
  source.CopyPropsTo(other);  // not an item: nothing happens
}

TEST(Info2ItemTest, AddToHistoryKeepsTheDocumentsMaximum) {
  TestDocument doc;
  TInfo2Item& entry = doc.Passwords.Add();
  entry.Hash = "h";
  entry.SetPass("secret");
  // Stores v0 to v6, seven states. That reaches the document's initial limit without dropping
  // anything.
  for (int i = 0; i < 7; ++i) {
    entry.ID = "v" + std::to_string(i);
    entry.AddToHistory(entry.HistoryItems());
  }
  ASSERT_EQ(entry.HistoryItems().Count(), 7u);
  entry.ID = "v7";
  // The eighth state pushes out the oldest: v0 goes, v1 moves to index 0 and v7 lands at index 6.
  entry.AddToHistory(entry.HistoryItems());
  ASSERT_EQ(entry.HistoryItems().Count(), 7u);
  EXPECT_EQ(entry.HistoryItems().Items(0).ID, "v1");
  const TInfo2Item& newest = entry.HistoryItems().Items(6);
  EXPECT_EQ(newest.ID, "v7");
  EXPECT_EQ(newest.FingerPrint, entry.FingerPrint);
  EXPECT_EQ(newest.Hash, "h");
  EXPECT_EQ(newest.Pass, entry.Pass);
  // A history state belongs to no folder, so walks to the root from it do not reach the entry.
  EXPECT_EQ(newest.ParentItem(), nullptr);

  doc.MaxHistory = 3;
  // Lowering the limit takes effect at the next call: of seven states five are dropped, then the
  // new one makes three.
  entry.AddToHistory(entry.HistoryItems());
  EXPECT_EQ(entry.HistoryItems().Count(), 3u);
  doc.MaxHistory = 0;
  // A limit of 0 clears what is there and adds nothing, so switching history off also discards the
  // stored states.
  entry.AddToHistory(entry.HistoryItems());
  EXPECT_EQ(entry.HistoryItems().Count(), 0u) << "a database without history keeps none";
}

TEST(Info2ItemTest, AddToHistoryOfANestedEntryUsesTheRootDocument) {
  TestDocument doc;
  doc.MaxHistory = 2;
  TInfo2Item& folder = doc.Passwords.Add();
  folder.IsGroup = true;
  TInfo2Item& entry = folder.SubItems().Add();
  // The limit is found by walking from the entry through its folder to the document; four calls
  // leave two states.
  for (int i = 0; i < 4; ++i) entry.AddToHistory(entry.HistoryItems());
  EXPECT_EQ(entry.HistoryItems().Count(), 2u);
  TInfo2Item loose;  // no collection, no document: nothing is trimmed
  // Nine is more than the seven a new TestDocument allows, so a built-in fallback limit of that
  // size would show here.
  for (int i = 0; i < 9; ++i) loose.AddToHistory(loose.HistoryItems());
  EXPECT_EQ(loose.HistoryItems().Count(), 9u);
}

// ---- places --------------------------------------------------------------------------------

TEST(Info2ItemTest, FullPathAndLocation) {
  TestDocument doc;
  TInfo2Item& a = doc.Passwords.Add();
  a.IsGroup = true;
  a.ID = "A";
  TInfo2Item& b = a.SubItems().Add();
  b.IsGroup = true;
  b.ID = "B";
  TInfo2Item& e = b.SubItems().Add();
  e.ID = "E";
  EXPECT_EQ(e.FullPath(), "A\\B\\E");
  // The location ends with a separator and the full path does not, so the location plus the ID
  // gives a usable path.
  EXPECT_EQ(e.GetLocation(), "\\A\\B\\");
  EXPECT_EQ(a.FullPath(), "A");
  EXPECT_EQ(a.GetLocation(), "\\");
  // Joining gives A\B\\E, and the doubled backslash is then reduced to A\B\E. The path is
  // therefore for display: the names cannot be recovered from it reliably.
  b.ID = "B\\";  // a trailing backslash in a name does not double the separator
  EXPECT_EQ(e.FullPath(), "A\\B\\E");
  EXPECT_EQ(e.GetLocation(), "\\A\\B\\");
}

TEST(Info2ItemTest, MovingIntoTheRecycleBinRecordsTheFolder) {
  TestDocument doc;
  TInfo2Item& a = doc.Passwords.Add();
  a.IsGroup = true;
  a.ID = "A";
  TInfo2Item& folder = a.SubItems().Add();
  folder.IsGroup = true;
  folder.ID = "F";
  TInfo2Item& entry = folder.SubItems().Add();
  TInfo2Item& root_entry = doc.Passwords.Add();

  // The move itself records the source folder, before the entry's link to its old collection is
  // lost.
  entry.MoveTo(doc.TrashCan);
  EXPECT_EQ(entry.Items(), &doc.TrashCan);
  EXPECT_EQ(folder.SubItems().Count(), 0u);
  EXPECT_EQ(entry.SourceID, folder.FingerPrint);
  EXPECT_TRUE(entry.IsSourceIDStored());
  // The folder is found again through the fingerprint in SourceID, so it must still exist in the
  // document for this answer.
  EXPECT_EQ(entry.GetOriginalCollection(), &folder.SubItems());
  EXPECT_EQ(entry.GetOriginalLoocation(), "\\A\\F");
  EXPECT_EQ(entry.ParentItem(), nullptr);

  root_entry.MoveTo(doc.TrashCan);
  // An empty SourceID in the recycle bin means the root, not an unknown origin, which is why the
  // document's root list is returned.
  EXPECT_EQ(root_entry.SourceID, "");
  EXPECT_EQ(root_entry.GetOriginalCollection(), &doc.Passwords);
  EXPECT_EQ(root_entry.GetOriginalLoocation(), "");

  // Leaving the bin clears SourceID, so a later deletion cannot report an outdated folder.
  entry.MoveTo(doc.Passwords);
  EXPECT_EQ(entry.SourceID, "");
  EXPECT_FALSE(entry.IsSourceIDStored());
  EXPECT_EQ(entry.GetOriginalCollection(), nullptr);
}

TEST(Info2ItemTest, AFolderCannotMoveIntoItself) {
  TestDocument doc;
  TInfo2Item& folder = doc.Passwords.Add();
  folder.IsGroup = true;
  TInfo2Item& sub = folder.SubItems().Add();
  sub.IsGroup = true;
  // The first refusal is only because the folder is there already; the next two would put it
  // inside its own contents.
  EXPECT_FALSE(folder.CanMoveTo(doc.Passwords));
  EXPECT_FALSE(folder.CanMoveTo(folder.SubItems()));
  EXPECT_FALSE(folder.CanMoveTo(sub.SubItems()));
  EXPECT_TRUE(sub.CanMoveTo(doc.Passwords));
  // MoveTo checks for itself and does not rely on the caller having asked CanMoveTo. A folder
  // owned by its own subtree would be cut off from the document. The refused move leaves it in
  // place.
  EXPECT_THROW(folder.MoveTo(sub.SubItems()), EKXException);
  EXPECT_EQ(folder.Items(), &doc.Passwords);
}

TEST(Info2ItemTest, CDateRaisesEarlierFolders) {
  TestDocument doc;
  TInfo2Item& a = doc.Passwords.Add();
  TInfo2Item& b = a.SubItems().Add();
  TInfo2Item& e = b.SubItems().Add();
  // Setting e to 200 lifts b from 100 to 200, while a stays at 300. Folder times thus only rise
  // through changes below them.
  a.SetCDate(300);
  b.SetCDate(100);
  e.SetCDate(200);
  EXPECT_EQ(b.CDate(), 200);
  EXPECT_EQ(a.CDate(), 300) << "a later folder keeps its time";
}

TEST(Info2ItemTest, OwnerIdComesFromTheNearestAncestorOrTheDocument) {
  TestDocument doc;
  doc.OwnerID = "doc-owner";
  TInfo2Item& a = doc.Passwords.Add();
  TInfo2Item& b = a.SubItems().Add();
  TInfo2Item& e = b.SubItems().Add();
  EXPECT_EQ(e.GetOwnerID(), "doc-owner");
  a.OwnerID = "a-owner";
  EXPECT_EQ(e.GetOwnerID(), "a-owner");
  b.OwnerID = "b-owner";
  EXPECT_EQ(e.GetOwnerID(), "b-owner");
  // Without a document there is no last resort, and the result is empty, not an error.
  TInfo2Item loose;
  EXPECT_EQ(loose.GetOwnerID(), "");
}

TEST(Info2ItemTest, DocumentNameIsTheFingerprintAsLowerHexOnly) {
  TInfo2Item item;
  item.FingerPrint = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
  EXPECT_EQ(item.GetDocumentNameInDB(), "0a1b2c3d4e5f60718293a4b5c6d7e8f9");
  // The cases separate the two conditions. The one with a slash has exactly 32 characters once the
  // dashes are gone, so a length check alone would let it pass; so does the one ending in G. With
  // braces the length is 34, and with the leading dots 36.
  for (const char* bad : {"../x", "", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG",
                          "0A1B2C3D/4E5F-6071-8293-A4B5C6D7E8F", "..-..-0A1B2C3D4E5F60718293A4B5C6D7E8F9"}) {
    item.FingerPrint = bad;
    EXPECT_THROW(item.GetDocumentNameInDB(), EKXException) << bad;
  }
}

// ---- use -----------------------------------------------------------------------------------

struct UsageCase {
  std::int32_t count;
  int days_ago;
  std::int32_t expected;
};

class UsageFrequencyTest : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageFrequencyTest, ClassOfUsesPerDay) {
  test::ScopedFakeClock clock;
  clock->SetLocal({2025, 6, 1, 12, 0, 0, 0});
  TInfo2Item item;
  // The extra quarter day shows that only whole days count. The figure is 100 * count / (days +
  // 1), so 3 uses with Created 1.25 days ago give 300 / 2 = 150. The added 1 also prevents a
  // division by zero on the first day.
  item.Created = Now() - GetParam().days_ago - 0.25;
  item.UsageCount = GetParam().count;
  EXPECT_EQ(item.UsageFrequency(), GetParam().expected);
}

// The values sit at the class limits: 20, 50, 90 and 150 still belong to classes 1 to 4, and 151
// is class 5. Ties round to the even number, which keeps 20.5, 50.5 and 90.5 in the lower class.
INSTANTIATE_TEST_SUITE_P(Cases, UsageFrequencyTest,
                         testing::Values(UsageCase{0, 0, 1}, UsageCase{1, 0, 4}, UsageCase{2, 0, 5},
                                         UsageCase{20, 99, 1},    // v = 20
                                         UsageCase{41, 199, 1},   // v = 20.5, the tie goes to 20
                                         UsageCase{43, 199, 2},   // v = 21.5 goes to 22
                                         UsageCase{101, 199, 2},  // v = 50.5 goes to 50
                                         UsageCase{181, 199, 3},  // v = 90.5 goes to 90
                                         UsageCase{3, 1, 4},      // v = 150
                                         UsageCase{151, 99, 5}));

TEST(Info2ItemTest, UsageFrequencyCountsDaysEitherWay) {
  test::ScopedFakeClock clock;
  clock->SetLocal({2025, 6, 1, 12, 0, 0, 0});
  TInfo2Item item;
  item.UsageCount = 1;
  // The distance of 3.5 days is cut to 3, and adding 1 gives the divisor 4. A negative day count
  // could otherwise bring the divisor to zero or below.
  item.Created = Now() + 3.5;  // a creation time in the future counts its distance
  EXPECT_EQ(item.UsageFrequency(), 2);  // 100 / 4 = 25
}

// One query against an entry that has a plain URL, a set of masks, or both; either may produce the
// match.
struct UrlCase {
  std::string url;
  std::vector<std::string> masks;
  std::string query;
  bool expected;
};

class UrlMatchTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlMatchTest, MatchesTheReducedUrlOrAMask) {
  TInfo2Item item;
  item.SetURL(GetParam().url);
  for (const auto& mask : GetParam().masks) AddSortedUnique(item.URLs, mask);
  EXPECT_EQ(item.IsURLMatches(GetParam().query), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlMatchTest,
    testing::Values(UrlCase{"https://www.example.com/login", {}, "http://example.com/login?next=1", true},
                    UrlCase{"https://example.com/login", {}, "HTTPS://EXAMPLE.COM/LOGIN#top", true},
                    UrlCase{"https://example.com/login", {}, "https://example.com/login/2", false},
                    UrlCase{"https://example.com/a;x", {}, "ftp://example.com/a&y", true},
                    UrlCase{"", {}, "", false},
                    UrlCase{"", {"*.bank.de/*"}, "https://online.BANK.de/start", true},
                    UrlCase{"", {"*.bank.de/*"}, "https://bank.com/start", false},
                    UrlCase{"https://other.org", {"https://??.site.com*"}, "https://eu.site.com/x", true},
                    UrlCase{"", {"https://[a-c]*.net"}, "https://b-host.net", true},
                    UrlCase{"", {"https://[!a-c]*.net"}, "https://b-host.net", false},
                    UrlCase{"", {"https://ÄRGER.de/*"}, "https://ärger.de/x", true}));

TEST(Info2ItemTest, UrlMasksAreSortedWithoutDuplicates) {
  TStrings list;
  // The spelling that came first wins: a* is dropped because A* is there, and B* because of b*.
  for (const char* mask : {"b*", "A*", "a*", "c*", "B*"}) AddSortedUnique(list, mask);
  EXPECT_EQ(list.Lines, (std::vector<std::string>{"A*", "b*", "c*"}));
}

TEST(Info2ItemTest, UpdateImageTakesTheCrcOfAVisibleCustomIcon) {
  TIconItems icons;
  icons.Add().CRC = 111;
  icons.Add().CRC = 222;
  icons.Items(1).Hidden = true;
  TInfo2Item item;
  item.ImageIndex = 0;
  item.UpdateImage(icons);
  EXPECT_EQ(item.ImageCRC, 0u) << "not a custom icon";
  item.ImageCustom = true;
  item.UpdateImage(icons);
  EXPECT_EQ(item.ImageCRC, 111u);
  // ImageCRC holds 111 from the step before, so this also proves that the old value is reset and
  // not merely left alone.
  item.ImageIndex = 1;
  item.UpdateImage(icons);
  EXPECT_EQ(item.ImageCRC, 0u) << "hidden";
  // Index 2 equals the number of icons, the first invalid one.
  item.ImageIndex = 2;
  item.UpdateImage(icons);
  EXPECT_EQ(item.ImageCRC, 0u) << "out of range";
}

// ---- second password -----------------------------------------------------------------------

TEST(SecondPasswordTest, HashIsLowerHexSha1AndEmptyGivesNothing) {
  std::string hash;
  TKey128 key{};
  HashSecondPassword("abc", hash, key);
  EXPECT_EQ(hash, "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Reuses the filled variables on purpose: an empty password has to overwrite both outputs, or
  // the caller would go on with the previous key.
  HashSecondPassword("", hash, key);
  EXPECT_TRUE(hash.empty());
  EXPECT_EQ(key, TKey128{});
}

TEST(SecondPasswordTest, CheckWithAStoredHashComparesInAnyCaseAndChangesNothing) {
  // Not cached here, so the lookups below can tell what CheckSecondKey itself stored.
  const SecondPassword second("check-upper-case", false);
  TInfo2Item item;
  item.Hash = Upper(second.hash);
  item.Pass = ProtectStringWithKey("pw", &second.key);
  const std::string pass_before = item.Pass;
  EXPECT_FALSE(item.CheckSecondKey("wrong"));
  EXPECT_FALSE(item.CheckSecondKey(""));
  TKey128 cached{};
  // Failed attempts must leave the cache without an entry for this check value, since GetPass
  // trusts whatever key it finds there.
  EXPECT_FALSE(SecondKeyCache().TryGetValue(second.hash, cached));
  EXPECT_TRUE(item.CheckSecondKey("check-upper-case"));
  EXPECT_EQ(item.Hash, Upper(second.hash));
  EXPECT_EQ(item.Pass, pass_before);
  ASSERT_TRUE(SecondKeyCache().TryGetValue(second.hash, cached)) << "the verified key is cached";
  EXPECT_EQ(cached, second.key);
  // Hash is in upper case while the key was looked up above by the lower-case value, so reading
  // the password depends on the cache treating both as the same.
  EXPECT_EQ(item.GetPass(), "pw");
}

TEST(SecondPasswordTest, AWrongPasswordNeverSetsTheCheckValue) {
  const SecondPassword second("the-right-one", false);
  TInfo2Item item;
  // The password is under a second key but Hash is still empty. In that state the trial decryption
  // is the only test of a password.
  item.Pass = ProtectStringWithKey("a", &second.key);  // one byte: the weakest framing
  // Whether a wrong key yields something that looks valid is a matter of chance, so one attempt
  // would prove little. A false hit would also record a wrong check value and lock out the right
  // password.
  for (int i = 0; i < 400; ++i) {
    ASSERT_FALSE(item.CheckSecondKey(SecureString("wrong-" + std::to_string(i)))) << i;
    ASSERT_TRUE(item.Hash.empty()) << i;
  }
  EXPECT_TRUE(item.CheckSecondKey("the-right-one"));
  EXPECT_EQ(item.Hash, second.hash);
  EXPECT_EQ(item.GetPass(), "a");
}

TEST(SecondPasswordTest, CheckWithoutPasswordTextTestsTheFirstFieldOfAPasswordEntry) {
  const SecondPassword second("field-check", false);
  TInfo2Item item;
  // The password is empty and so is this first field. The check has to skip both and use the
  // second field.
  item.Fields().Add();
  item.Fields().Add().Value = ProtectStringWithKey("value", &second.key);
  EXPECT_FALSE(item.CheckSecondKey("not-it"));
  EXPECT_TRUE(item.Hash.empty());
  EXPECT_TRUE(item.CheckSecondKey("field-check"));
  EXPECT_EQ(item.Hash, second.hash);
}

TEST(SecondPasswordTest, CheckWithNothingToTest) {
  TInfo2Item folder;
  folder.IsGroup = true;
  // True means here that there was nothing to check, not that the password is right. Callers must
  // not take it as proof of knowledge.
  EXPECT_TRUE(folder.CheckSecondKey("anything"));
  EXPECT_TRUE(folder.Hash.empty());
  folder.SecondEye = true;
  EXPECT_TRUE(folder.CheckSecondKey("anything"));
  EXPECT_TRUE(folder.Hash.empty()) << "no text, nothing recorded";
  TInfo2Item card;
  card.SetInfoClass(icCreditCard);
  // This value is under the string key and would not decrypt under the key of "anything", so a
  // check that tested card fields would fail here.
  card.Fields().Items(0).Value = ProtectString("x");
  EXPECT_TRUE(card.CheckSecondKey("anything")) << "only password entries test their fields";
  EXPECT_TRUE(card.Hash.empty());
}

TEST(SecondPasswordTest, ChangeWithoutTheOldKeyChangesNothing) {
  const SecondPassword old_password("modify-old");
  TInfo2Item item;
  // Hash is set before the texts because SetPass and SetValue choose the key by it; with the old
  // key cached, both texts go under that key.
  item.Hash = old_password.hash;
  item.SetPass("password");
  item.Fields().Add().SetValue("field");
  const std::string pass = item.Pass;
  const std::string field = item.Fields().Items(0).Value;

  EXPECT_FALSE(item.ModifySecondKey(nullptr, "modify-new"));
  const SecondPassword wrong("modify-wrong", false);
  // Decryption under the wrong key fails before anything is written. The checks below make sure
  // the entry is not left half converted, with some texts under each key.
  EXPECT_FALSE(item.ModifySecondKey(&wrong.key, "modify-new"));
  EXPECT_EQ(item.Hash, old_password.hash);
  EXPECT_EQ(item.Pass, pass);
  EXPECT_EQ(item.Fields().Items(0).Value, field);
  EXPECT_EQ(item.GetPass(), "password");
}

TEST(SecondPasswordTest, ChangeReprotectsEveryFieldUnderTheNewKey) {
  const SecondPassword old_password("rekey-old");
  TInfo2Item item;
  item.Hash = old_password.hash;
  item.SetPass("password");
  item.Fields().Add().SetValue("field");
  item.Fields().Add();  // empty stays empty
  // Written directly, because SetValue would use the second key. This gives an entry with texts
  // under both keys, which the change has to accept.
  item.Fields().Add().Value = ProtectString("under the string key");

  ASSERT_TRUE(item.ModifySecondKey(&old_password.key, "rekey-new"));
  // Not cached by the test, so the two reads at the end succeed only if ModifySecondKey stored the
  // new key itself.
  const SecondPassword new_password("rekey-new", false);
  EXPECT_EQ(item.Hash, new_password.hash);
  EXPECT_EQ(item.Pass, ProtectStringWithKey("password", &new_password.key));
  EXPECT_EQ(item.Fields().Items(0).Value, ProtectStringWithKey("field", &new_password.key));
  EXPECT_TRUE(item.Fields().Items(1).Value.empty());
  EXPECT_EQ(item.Fields().Items(2).Value, ProtectStringWithKey("under the string key", &new_password.key));
  EXPECT_EQ(item.GetPass(), "password");
  EXPECT_EQ(item.Fields().Items(0).GetValue(), "field");

  // Removing the second password puts everything back under the string key.
  ASSERT_TRUE(item.ModifySecondKey(&new_password.key, ""));
  // Hash has to be emptied together with the change of key, since it decides which key later reads
  // use.
  EXPECT_TRUE(item.Hash.empty());
  EXPECT_EQ(item.Pass, ProtectString("password"));
  EXPECT_EQ(item.Fields().Items(0).Value, ProtectString("field"));
}

TEST(SecondPasswordTest, FirstSecondPasswordNeedsNoOldKey) {
  TInfo2Item item;
  item.SetPass("plain");
  // nullptr is accepted because Hash is empty: the existing password is under the string key and
  // needs no other key to be read.
  ASSERT_TRUE(item.ModifySecondKey(nullptr, "first-second"));
  const SecondPassword second("first-second", false);
  EXPECT_EQ(item.Hash, second.hash);
  EXPECT_EQ(item.Pass, ProtectStringWithKey("plain", &second.key));
}

TEST(SecondPasswordTest, CardFieldsStayUnderTheStringKey) {
  const SecondPassword second("card-fields");
  TInfo2Item card;
  card.SetInfoClass(icCreditCard);
  card.Hash = second.hash;
  // The key for Hash is cached, yet the card field goes under the string key: the kind of the
  // entry decides, not just the presence of a key. The password entry below is the counterpart.
  card.Fields().Items(2).SetValue("4111");
  EXPECT_EQ(card.Fields().Items(2).Value, ProtectString("4111"));
  TInfo2Item entry;
  entry.Hash = second.hash;
  entry.Fields().Add().SetValue("4111");
  EXPECT_EQ(entry.Fields().Items(0).Value, ProtectStringWithKey("4111", &second.key));
  EXPECT_EQ(entry.Fields().Items(0).GetValue(), "4111");

  // Succeeds although the card has no password text to convert; its fields must be neither tested
  // nor rewritten.
  ASSERT_TRUE(card.ModifySecondKey(&second.key, "card-fields-2"));
  EXPECT_EQ(card.Fields().Items(2).Value, ProtectString("4111")) << "only password entries re-key fields";
}

}  // namespace
}  // namespace kx
