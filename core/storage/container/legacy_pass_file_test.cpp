/*
 * Checks the reader of old-format document files by writing a richly filled document with the test
 * writer, reading it back and comparing the XML of both. The fixture builds that document in SetUp
 * under a fixed clock, and tests then change the document, the header parts, the key or the
 * finished bytes before reading. Damaged or wrongly keyed input goes through FailsCleanly, which
 * accepts a short list of exceptions and reports anything else. Random input comes from generators
 * with constant seeds, so a failing round can be repeated.
 */
#include "core/storage/container/legacy_pass_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/base/deployment.h"
#include "core/base/exceptions.h"
#include "core/base/stream.h"
#include "core/storage/classlib/component_stream.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/container/file_kind.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/document/pass_file_xml.h"
#include "tests/support/fake_clock.h"
#include "tests/support/legacy_file_writer.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using test::LegacyFileParts;
using test::WriteLegacyFile;

// Fixed fingerprints let a test find an entry again with FindItem after reading, and tell whether
// the document's own fingerprint came from the stream or from the header.
constexpr const char* kDocFp = "11111111-2222-3333-4444-555555555555";
constexpr const char* kFolderFp = "AAAAAAAA-0000-0000-0000-000000000001";
constexpr const char* kEntryFp = "AAAAAAAA-0000-0000-0000-000000000002";
constexpr const char* kCardFp = "AAAAAAAA-0000-0000-0000-000000000003";
constexpr const char* kUserFp = "BBBBBBBB-0000-0000-0000-000000000001";

TKey256 KeyOf(const SecureString& password) {
  TKey256 key{};
  LegacyHashAnsi(key.data(), key.size(), password);
  return key;
}

// Computed during static initialisation, before any fixture exists, because Read and FailsCleanly
// use it as their default argument.
const TKey256 kKey = KeyOf("correct horse");

// Only the two signature letters belong to a bitmap; the rest is the given text, so the small and
// the large picture differ in both content and length.
std::vector<Byte> Picture(std::string_view tail) {
  std::vector<Byte> bytes = {'B', 'M'};
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// A document of every kind of content the old files carried.
void FillDocument(TPassFile& doc) {
  doc.FingerPrint = kDocFp;
  doc.Templates.Add(std::string(kDefaultKeystrokeTemplate));
  doc.Templates.Add("<USER><ENTER>");
  // The dates here have fractions of .5, .25 and .75, which a double holds exactly, so the
  // comparison cannot fail over rounding.
  doc.LastExpiryCheck = 45100.5;
  doc.BackupInterval = 7;
  doc.LastBackup = 45090.25;
  doc.LastModified = 45101.75;
  doc.BackupLocation = flDropbox;
  doc.BackupPath = "/backups/team";
  doc.KeepHistory = false;
  doc.MaxHistory = 4;
  doc.PolicyMinLength = 14;
  doc.PolicySelectedGroups = 7;
  doc.MustUseSecondPass = true;
  doc.AccessPolicy = true;
  doc.LogAcess = true;
  doc.KXServer = "vault.example.org";
  doc.ServerPort = 25016;
  doc.ServerUser = "jdoe";
  doc.ServerTime = 45101.5;
  doc.AuthType = atPasswordAndExtKey;
  doc.EncType = TEncryptionType::etAES_CBC;
  doc.KDFType = kdfPBKDF2;
  doc.KDFIterations = 20000;
  doc.RecycleKeepNumber = 50;
  doc.InfoClasses = 0x0FFF;
  doc.OwnerID = kUserFp;
  doc.ImageIndex = 0;
  doc.ImageCustom = true;
  // Added out of alphabetical order on purpose: "Work" goes in before "Banking", so the order in
  // the list comes from the insertion routine and not from the calls.
  AddSortedUnique(doc.Categories, "Work");
  AddSortedUnique(doc.Categories, "Banking");
  AddSortedUnique(doc.SitesToIgnore, "intranet.example.org");
  doc.Favorites.Add(kEntryFp);
  doc.MPHistoryItems.AddNew("the old master password", 5);
  TPswField& global = doc.GlobalFields.Add();
  global.name = "Company";
  global.SetValue("Acme Ltd");
  TGenTemplate& generator = doc.GenTemplates.Add();
  generator.TemplateName = "Long";
  generator.MaxLength = 32;
  generator.Special = false;
  TIconItem& icon = doc.IconItems.Add();
  // The flag selects the image: true sets the small one, false the large one. Both are needed,
  // since the icon test packs SmallData and LargeData again.
  icon.SetBitmap(Picture("small picture"), true);
  icon.SetBitmap(Picture(std::string(300, 'L')), false);
  icon.Hidden = true;
  TKVLAccessRights& permission = doc.AccessPermissions.Add();
  permission.ID = "CCCCCCCC-0000-0000-0000-000000000001";
  permission.UserID = kUserFp;
  // 0x80000003 is 2147483651, above the largest signed 32-bit number, so a reader that lost the
  // top bit or the sign would show up in the comparison.
  permission.Attr = 0x80000003;
  permission.ItemAllowRights.Add(std::string(kFolderFp) + "=8193");
  permission.ExpiryDate = 46000;

  TInfo2Item& folder = doc.Passwords.Add();
  folder.IsGroup = true;
  folder.ID = "Mail & Web";
  folder.FingerPrint = kFolderFp;
  folder.SetComment("shared folder");

  TInfo2Item& entry = folder.SubItems().Add();
  entry.FingerPrint = kEntryFp;
  entry.ID = "Router";
  entry.SetLogin("admin");
  entry.SetPass("first");
  // The history entry has to be taken between the two SetPass calls: it records "first", and only
  // then does "s3cret" become the current password. ReadsBackEqual checks both values.
  entry.AddToHistory(entry.HistoryItems());
  entry.SetPass("s3cret");
  entry.SetURL("https://router.local/");
  AddSortedUnique(entry.URLs, "https://router.local/*");
  AddSortedUnique(entry.URLs, "http://10.0.0.1/*");
  entry.Category = "Work";
  entry.Importance = 3;
  entry.RndType = 3;
  entry.RndCustom = "aaa-###";
  entry.ImageCustom = true;
  entry.ImageIndex = 0;
  entry.WarnLvl = 2;
  entry.Tags = "net";
  TPswField& pin = entry.Fields().Add();
  pin.name = "PIN";
  pin.SetValue("1234");
  TAttachment& attachment = entry.Attachments().Add();
  attachment.FileName = "config.txt";
  attachment.OriginalPath = "/home/admin";
  MemoryStream content(std::string_view("interface eth0\n  address 10.0.0.1\n"));
  attachment.LoadFromStream(content);

  TInfo2Item& card = folder.SubItems().Add();
  card.FingerPrint = kCardFp;
  card.ID = "Visa";
  card.SetInfoClass(icCreditCard);
  // No field is added by hand here, so index 0 relies on the fields the card has once its info
  // class is set. Keep SetInfoClass before this line.
  card.Fields().Items(0).SetValue("4111 1111 1111 1111");
  card.EDate = 46387;

  TInfo2Item& bank = doc.Passwords.Add();
  bank.ID = "Bank";
  bank.SetInfoClass(icECCard);
  for (const char* code : {"918273", "564738"}) bank.TANs().Add().SetValue(code);
  // Only the first of the two codes gets a use date and an amount, so the file holds one used and
  // one untouched code.
  bank.TANs().Items(0).Used = 45000;
  bank.TANs().Items(0).Amount = 1234500;

  TInfo2Item& note = doc.Passwords.Add();
  note.ID = "Wi-Fi";
  note.SetInfoClass(icInformation);
  note.SetComment("SSID kelvane, WPA2");

  TInfo2Item& gone = doc.Passwords.Add();
  gone.ID = "Old mail";
  gone.SetPass("retired");
  // Moving the item leaves three at the top level, the folder, "Bank" and "Wi-Fi", which is the
  // count ReadsBackEqual expects; the moved one is then looked up as TrashCan item 0.
  gone.MoveTo(doc.TrashCan);
}

// Gives two documents a common text to be compared by, made with the document's own writer. A
// property that this writer leaves out would go unnoticed, which is why ReadsBackEqual also checks
// single values.
std::string Xml(TPassFile& doc) {
  MemoryStream out;
  doc.SaveToStream(out, false, kKey);
  return out.ToString();
}

// Works on an in-memory stream over the given bytes and lets exceptions through, so callers can
// test for the exact type or text.
std::unique_ptr<TPassFile> Read(const std::string& file, const TKey256& key = kKey) {
  MemoryStream in(file);
  return ReadLegacyPassFile(in, key);
}

// The failures a damaged file may give: the cipher's framing check, the reader's own format
// error, the component reader's error, or the version check.
::testing::AssertionResult FailsCleanly(const std::string& file, const TKey256& key = kKey, bool may_succeed = false) {
  // Handlers are tried from top to bottom, so the general Exception stands last; there only the
  // exact text "Unsupported version" passes. An exception of a type not listed leaves the function
  // and fails the test.
  try {
    Read(file, key);
    // For damage that may land in a harmless place, such as a letter within a text. Without the
    // flag, a successful read counts as a failure.
    if (may_succeed) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the file was read";
  } catch (const EComponentStreamError&) {
  } catch (const ECipherException&) {
  } catch (const EInvalidFileFormat&) {
  } catch (const Exception& e) {
    if (std::string_view(e.what()) != "Unsupported version") {
      return ::testing::AssertionFailure() << "unexpected failure: " << e.what();
    }
  }
  return ::testing::AssertionSuccess();
}

class LegacyPassFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Damaged streams make the document repair fingerprints and say so.
    SetDocumentLogSink([](std::string_view) {});
    // The clock is set before the document is filled, so times taken from it while filling are the
    // same in each run.
    clock_->SetLocal({2024, 5, 6, 12, 0, 0, 0});
    FillDocument(original_);
    // Runs after filling, and before a test makes its own changes to original_. Tests that call
    // FillDocument on a document of their own do without it.
    original_.Loaded();
  }

  // The sink is shared by the whole process, so the silent one must not stay in place for later
  // tests.
  void TearDown() override { SetDocumentLogSink({}); }

  // Declared before original_, because members are built in order: the fake clock is then in force
  // while the document is constructed, and outlives it on destruction.
  test::ScopedFakeClock clock_;
  TPassFile original_;
};

// ---- the document's published interface -----------------------------------------------------

TEST(LegacyDocumentPropertiesTest, PublishedInDeclarationOrderWithTheirDefaults) {
  const std::vector<std::string> expected = {
      "Passwords",       "TrashCan",          "MPHistoryItems",   "Templates",        "FingerPrint",
      "IconItems",       "LastExpiryCheck",   "GlobalFields",     "BackupInterval",   "LastBackup",
      "LastModified",    "BackupLocation",    "BackupPath",       "BackupDisplayName", "GenTemplates",
      "LastShowEditPass", "KeepHistory",      "MaxHistory",       "PolicyForce",      "DictionaryCheck",
      "PolicyMinLength", "PolicyIncludeAtLeast", "PolicyMinGroups", "PolicySelectedGroups", "MustUseSecondPass",
      "AccessPolicy",    "AccessRights",      "AccessLimitDate",  "AccessAllow",      "AccessDeny",
      "AccessInclude",   "Favorites",         "SitesToIgnore",    "Categories",       "LogAcess",
      "Comments",        "Hint",              "DataFormat",       "LastSyncTime",     "AuthType",
      "Compressed",      "KXServer",          "ServerTime",       "ServerPort",       "ServerUser",
      "ReasonDelete",    "EncType",           "KDFType",          "KDFIterations",    "RecycleKeepNumber",
      "InfoClasses",     "OwnerID",           "UserID",           "AccessPermissions", "ImageIndex",
      "ImageCustom",     "Hash"};
  const auto& all = TPassFile::StaticClassInfo().Properties();
  // Name and Tag come before the listed properties, hence the 2 here and the i + 2 below. The size
  // must be asserted first, or a shorter table would be indexed past its end.
  ASSERT_EQ(all.size(), 2 + expected.size());
  EXPECT_EQ(all[0]->name, "Name");
  EXPECT_EQ(all[1]->name, "Tag");
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(all[i + 2]->name, expected[i]) << i;

  // The published defaults; every other ordinal is always written.
  const std::vector<std::pair<std::string, std::int64_t>> defaults = {
      {"LastShowEditPass", 0}, {"KeepHistory", 1},       {"MaxHistory", 7},          {"PolicyForce", 1},
      {"DictionaryCheck", 1},  {"PolicyMinLength", 10},  {"PolicyIncludeAtLeast", 1}, {"PolicyMinGroups", 3},
      {"PolicySelectedGroups", 15}, {"MustUseSecondPass", 0}, {"AccessPolicy", 0}, {"LogAcess", 0},
      {"AuthType", atPasswordOnly}, {"ReasonDelete", 0},  {"EncType", 0},             {"KDFType", kdfLMD},
      {"RecycleKeepNumber", 1000}, {"ImageIndex", -1},    {"ImageCustom", 0}};
  TPassFile fresh;
  for (const TPropInfo* prop : all) {
    // Only ordinal properties are checked for defaults; sets are left out although they are stored
    // as ordinals too.
    if (prop->ordinal_type == nullptr || prop->kind == TTypeKind::tkSet) continue;
    const auto it = std::find_if(defaults.begin(), defaults.end(), [&](const auto& d) { return d.first == prop->name; });
    // A property absent from the table must have no default at all, so giving one to a further
    // property fails here until the table lists it.
    if (it == defaults.end()) {
      EXPECT_FALSE(prop->default_value.has_value()) << prop->name;
      continue;
    }
    // Asserted, not expected, because the next check dereferences the optional.
    ASSERT_TRUE(prop->default_value.has_value()) << prop->name;
    EXPECT_EQ(*prop->default_value, it->second) << prop->name;
    // The value after construction is the default, so a new document writes none of them.
    EXPECT_TRUE(IsDefaultPropertyValue(fresh, *prop)) << prop->name;
  }
}

// ---- reading back what was written ---------------------------------------------------------

class LegacyVersionTest : public LegacyPassFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(LegacyVersionTest, ReadsBackEqual) {
  LegacyFileParts parts;
  // Only the digit in the header text changes between runs, "KVB File v.4.0" to "KVB File v.8.0";
  // document and key stay the same, so the five versions must give equal results.
  parts.magic = "KVB File v." + std::to_string(GetParam()) + ".0";
  const std::string file = WriteLegacyFile(original_, kKey, parts);
  MemoryStream probe(file);
  // Detection runs on a stream of its own, so wherever it leaves the read position has no effect
  // on the read below.
  EXPECT_EQ(DetectFileType(probe), ftKVB);

  const auto doc = Read(file);
  EXPECT_TRUE(doc->NeedConversion);
  EXPECT_EQ(Xml(*doc), Xml(original_));
  // Spot checks of what the XML comparison rests on.
  ASSERT_EQ(doc->Passwords.Count(), 3u);
  const TInfo2Item* entry = doc->FindItem(kEntryFp);
  // Asserted because the following checks go through the pointer.
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->GetPass(), "s3cret");
  ASSERT_EQ(entry->HistoryItems().Count(), 1u);
  EXPECT_EQ(entry->HistoryItems().Items(0).GetPass(), "first");
  MemoryStream content;
  entry->Attachments().Items(0).SaveToStream(content);
  EXPECT_EQ(content.ToString(), "interface eth0\n  address 10.0.0.1\n");
  EXPECT_EQ(doc->FindItem(kCardFp)->Fields().Items(0).GetValue(), "4111 1111 1111 1111");
  EXPECT_EQ(doc->TrashCan.Items(0).GetPass(), "retired");
  EXPECT_EQ(doc->EntriesCount(), 5);
}

INSTANTIATE_TEST_SUITE_P(Versions, LegacyVersionTest, ::testing::Values(4, 5, 6, 7, 8));

TEST_F(LegacyPassFileTest, TheFourSkippedBytesChangeNothing) {
  const std::string expected = Xml(original_);
  // A constant seed gives the same eight sets of four bytes in each run.
  std::mt19937 random(15);
  for (int i = 0; i < 8; ++i) {
    LegacyFileParts parts;
    for (Byte& b : parts.skipped) b = static_cast<Byte>(random());
    EXPECT_EQ(Xml(*Read(WriteLegacyFile(original_, kKey, parts))), expected);
  }
}

struct HeaderCase {
  const char* name;
  LegacyFileParts header;
  // Changes the document before it is written, so it decides what the stream itself says about the
  // three texts expected below.
  std::function<void(TPassFile&)> in_stream;
  std::string hint, comments, finger_print;
};

TEST_F(LegacyPassFileTest, HeaderTextsReachTheDocumentUnlessTheStreamHasItsOwn) {
  auto header = [](std::string hint, std::string comment, std::string finger_print) {
    LegacyFileParts parts;
    parts.hint = std::move(hint);
    parts.comment = std::move(comment);
    parts.finger_print = std::move(finger_print);
    return parts;
  };
  const std::string header_fp = "99999999-8888-7777-6666-555555555555";
  // FillDocument sets a fingerprint but neither hint nor comments. So in the first case, with the
  // fingerprint cleared, all three texts come from the header; in the second, kDocFp from the
  // stream wins over header_fp; in the third, only the hint is supplied by the header.
  const std::vector<HeaderCase> cases = {
      {"header only", header("the dog's name", "Family vault", header_fp), [](TPassFile& d) { d.FingerPrint.clear(); },
       "the dog's name", "Family vault", header_fp},
      {"stream replaces", header("the dog's name", "Family vault", header_fp),
       [](TPassFile& d) {
         d.Hint = "the cat's name";
         d.Comments = "Team vault";
       },
       "the cat's name", "Team vault", kDocFp},
      {"non-ASCII header", header("Grüße, Änne", "", ""), [](TPassFile&) {}, "Grüße, Änne", "", kDocFp},
  };
  for (const auto& c : cases) {
    // Each case starts from a new document, since in_stream changes it and one case must not leak
    // into the next.
    TPassFile doc;
    FillDocument(doc);
    c.in_stream(doc);
    const auto read = Read(WriteLegacyFile(doc, kKey, c.header));
    EXPECT_EQ(read->Hint, c.hint) << c.name;
    EXPECT_EQ(read->Comments, c.comments) << c.name;
    EXPECT_EQ(read->FingerPrint, c.finger_print) << c.name;
  }
}

TEST(LegacyHeaderTest, TextsAreStoredProtectedAndAlways) {
  TPassFileHeader header;
  header.Hint = "the dog's name";
  // Unlike Hint, which is stored in a form that hides its text, Template must leave no trace in
  // the stream.
  header.Template = "never stored";
  MemoryStream stream;
  WriteComponentStream(stream, header);
  const std::string bytes = stream.ToString();
  EXPECT_EQ(bytes.find("the dog's name"), std::string::npos);
  EXPECT_EQ(bytes.find("never stored"), std::string::npos);
  // Comment and FingerPrint are there although empty.
  EXPECT_NE(bytes.find("\x07""Comment"), std::string::npos);
  // Names are stored behind a length byte, here 0x0b for 11 letters. The literal is split because
  // F is a hexadecimal digit: written in one piece, the escape would swallow it.
  EXPECT_NE(bytes.find("\x0b""FingerPrint"), std::string::npos);

  TPassFileHeader back;
  // Preset so that the test can see an empty stored text leave the existing value alone instead of
  // overwriting it.
  back.Comment = "kept: the stored text is empty";
  stream.Rewind();
  ReadComponentStream(stream, back);
  EXPECT_EQ(back.Hint, "the dog's name");
  EXPECT_EQ(back.Comment, "kept: the stored text is empty");

  TPassFile doc;
  back.CopyToPassFile(&doc);
  EXPECT_EQ(doc.Hint, "the dog's name");
  EXPECT_EQ(doc.Comments, back.Comment);
  // A null target has to be accepted without a crash; there is nothing else to check.
  back.CopyToPassFile(nullptr);
}

TEST_F(LegacyPassFileTest, CustomIconsAreStoredAgainWithTheirCrc) {
  // An old file's icon: its images compressed another way and a CRC that does not fit.
  TIconItem& icon = original_.IconItems.Items(0);
  const std::vector<Byte> small_picture = icon.Small;
  // Keeps the compressed bytes as SetBitmap made them. The reader is expected to produce exactly
  // these again, whatever compression the file used.
  MemoryStream level_one(icon.SmallData.Bytes());
  for (MemoryStream* data : {&icon.SmallData, &icon.LargeData}) {
    // The packed bytes are copied first, because the same stream is cleared and refilled a few
    // steps later.
    MemoryStream packed(data->Bytes());
    MemoryStream plain;
    DecompressStream(packed, plain);
    plain.Rewind();
    data->Clear();
    CompressStream(plain, *data, {}, TCompressionLevel::clMax);
  }
  icon.CRC = 12345;
  // Guards the test itself: if both compression levels gave the same bytes, the later comparison
  // would prove nothing.
  ASSERT_NE(icon.SmallData.ToString(), level_one.ToString());

  const auto doc = Read(WriteLegacyFile(original_, kKey));
  const TIconItem& read = doc->IconItems.Items(0);
  EXPECT_EQ(read.CRC, IconCRC(small_picture));
  EXPECT_EQ(read.SmallData.ToString(), level_one.ToString());
  EXPECT_EQ(read.Small, small_picture);
  EXPECT_TRUE(read.Hidden);
}

TEST_F(LegacyPassFileTest, WithoutAnyFingerprintTheDocumentGetsANewOne) {
  original_.FingerPrint.clear();
  const auto doc = Read(WriteLegacyFile(original_, kKey));
  // 36 characters are 32 digits in groups of 8, 4, 4, 4 and 12, plus four hyphens.
  EXPECT_EQ(doc->FingerPrint.size(), 36u);
  EXPECT_TRUE(IsIdentifierText(doc->FingerPrint));
  EXPECT_NE(doc->FingerPrint, kDocFp);
}

TEST_F(LegacyPassFileTest, SortedListsComeBackSortedWithoutDuplicates) {
  // Assigning Lines directly goes around the sorted insertion, so the file really holds unsorted
  // entries and duplicates.
  original_.Categories.Lines = {"work", "Banking", "Work", "archive"};
  original_.FindItem(kEntryFp)->URLs.Lines = {"b", "A", "a"};
  const auto doc = Read(WriteLegacyFile(original_, kKey));
  // Upper and lower case count as equal, and the first spelling stays: "work" precedes "Work" and
  // is kept. In the same way b, A, a becomes A, b.
  EXPECT_EQ(doc->Categories.Lines, (std::vector<std::string>{"archive", "Banking", "work"}));
  EXPECT_EQ(doc->FindItem(kEntryFp)->URLs.Lines, (std::vector<std::string>{"A", "b"}));
}

// ---- the version ---------------------------------------------------------------------------

struct VersionCase {
  const char* name;
  std::string head;  // the first bytes; when they are all 15, the rest of a good file follows
  // The expected result of ReadLegacyVersion. It is -1 when the head is not recognised, whereas 1
  // and 3 are recognised and still refused by the reader.
  int version;
  bool readable;
};

TEST_F(LegacyPassFileTest, VersionTable) {
  // Puts the length byte in front: "KVB File v.8.0" has 14 characters, so the head is 15 bytes and
  // starts with 0x0e. The "wrong length byte" case has 13 there instead.
  auto magic = [](std::string text) { return std::string(1, static_cast<char>(text.size())) + text; };
  const std::vector<VersionCase> cases = {
      {"version 3", magic("KVB File v.3.0"), 3, false},
      {"version 1", magic("KVB File v.1.0"), 1, false},
      {"other letter case", magic("kvb file V.8.0"), 8, true},
      {"version 4", magic("KVB File v.4.0"), 4, true},
      {"version 9", magic("KVB File v.9.0"), -1, false},
      {"another text", magic("KVX File v.8.0"), -1, false},
      {"wrong length byte", std::string(1, '\x0d') + "KVB File v.8.0", -1, false},
      {"fewer than 15 bytes", magic("KVB File v.8.0").substr(0, 14), -1, false},
      {"one byte", magic("K").substr(0, 1), -1, false},
      {"empty", "", -1, false},
  };
  const std::string rest = WriteLegacyFile(original_, kKey).substr(15);
  for (const auto& c : cases) {
    // A shorter head stays alone. With the rest appended, later bytes would fill it up to 15 and
    // the case would no longer test a short file.
    const bool whole = c.head.size() == 15;
    const std::string file = whole ? c.head + rest : c.head;
    MemoryStream in(file);
    EXPECT_EQ(ReadLegacyVersion(in), c.version) << c.name;
    if (c.readable) {
      EXPECT_EQ(Xml(*Read(file)), Xml(original_)) << c.name;
    } else {
      // EXPECT_THROW would check the type alone, but here the message is what identifies a refused
      // version.
      try {
        Read(file);
        ADD_FAILURE() << c.name << ": read";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Unsupported version") << c.name;
      }
    }
  }
}

// ---- keys ----------------------------------------------------------------------------------

TEST_F(LegacyPassFileTest, KeyComesFromTheDescriptorOfALegacyFile) {
  test::TempDir dir;
  for (const std::string password : {"", "correct horse", "Grüße"}) {
    // The empty password is not hashed; the deployment's empty_password_key takes its place, and
    // KeyFromPassword must make the same distinction.
    const TKey256 key = password.empty() ? Deployment().empty_password_key : KeyOf(SecureString(password));
    const auto path = dir / "old.kvb";
    test::WriteFileBytes(path, WriteLegacyFile(original_, key));
    TCurFile descriptor;
    descriptor.LocalFileName = path.string();
    descriptor.FileType = DetectFileTypeOfFile(path);
    ASSERT_EQ(descriptor.FileType, ftKVB);
    descriptor.GetInfoFromFile(path);  // reads nothing for this kind
    EXPECT_EQ(descriptor.KDFType, kdfLMD);
    const TKey256 derived = descriptor.KeyFromPassword(SecureString(password), nullptr);
    EXPECT_EQ(derived, key) << password;
    // Completes the path from file name and password to document: the key used here is the derived
    // one, not the one the file was written with.
    EXPECT_EQ(Xml(*LoadLegacyPassFile(path, derived)), Xml(original_)) << password;
  }
}

TEST_F(LegacyPassFileTest, WrongKeyFailsInTheFramingOrTheReader) {
  const std::string file = WriteLegacyFile(original_, kKey);
  std::mt19937 random(7);
  // FailsCleanly runs without may_succeed, so a wrong key that happened to produce a readable
  // document would fail the test.
  for (int i = 0; i < 64; ++i) {
    TKey256 wrong{};
    for (std::size_t j = 0; j < wrong.size(); ++j) wrong[j] = static_cast<Byte>(random());
    EXPECT_TRUE(FailsCleanly(file, wrong)) << i;
  }
  // Differs from the right password in the case of one letter, so the key must depend on case.
  EXPECT_TRUE(FailsCleanly(file, KeyOf("Correct horse")));
}

// The import takes only an iteration count that the document reader takes back: a count outside
// the key derivation's range is refused with the count named, so that no database is made that
// the server could never open.
TEST_F(LegacyPassFileTest, IterationCountsTheDocumentReaderRefusesAreRefused) {
  struct Case {
    std::int32_t iterations;
    bool imported;
  };
  // Tests both edges: the maximum itself is imported and one more is refused, 0 is imported and -1
  // is refused.
  const Case cases[] = {{-1, false},      {-3312, false},    {kDefaultMaxPBKDF2Iterations + 1, false},
                        {0, true},        {4096, true},      {kDefaultMaxPBKDF2Iterations, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iterations);
    original_.KDFIterations = c.iterations;
    const std::string file = WriteLegacyFile(original_, kKey);
    if (!c.imported) {
      try {
        Read(file);
        ADD_FAILURE() << "imported";
      } catch (const EInvalidFileFormat& e) {
        // The blanks on both sides make the number match as a whole: " -1 " is not found in a
        // message that names -1000.
        EXPECT_NE(std::string_view(e.what()).find(" " + std::to_string(c.iterations) + " "), std::string_view::npos)
            << e.what();
      }
      continue;
    }
    const auto imported = Read(file);
    // Saved as the server saves a database, and read back by the document's own reader.
    MemoryStream saved;
    // Uses the ordinary writer and reader, not the legacy one, because the point is whether the
    // imported count survives the next save and load.
    WritePassFile(*imported, saved, true, kKey);
    saved.Rewind();
    TPassFile reread;
    ASSERT_NO_THROW(ReadPassFile(reread, saved, kKey));
    EXPECT_EQ(reread.KDFIterations, c.iterations);
  }
}

TEST(LegacyFileTest, MissingFileRaisesTheOpenError) {
  test::TempDir dir;
  EXPECT_THROW(LoadLegacyPassFile(dir / "absent.kvb", kKey), EFileError);
}

// ---- damaged files -------------------------------------------------------------------------

TEST_F(LegacyPassFileTest, FileCutAtEveryOffsetFailsCleanly) {
  const std::string file = WriteLegacyFile(original_, kKey);
  // Runs from the empty file to one byte short of the whole. None of these may read, so a cut in
  // the last bytes must be noticed too.
  for (std::size_t size = 0; size < file.size(); ++size) {
    ASSERT_TRUE(FailsCleanly(file.substr(0, size))) << size;
  }
  // Cut inside the four skipped bytes: the reader's own format error.
  EXPECT_THROW(Read(file.substr(0, 17)), EInvalidFileFormat);
}

TEST_F(LegacyPassFileTest, RandomBytesAfterTheHeaderFailCleanly) {
  const std::string head = test::LegacyFileHead({});
  std::mt19937 random(1144);
  // Takes the generator by reference, so that sizes and contents are drawn from one continuing
  // sequence.
  auto bytes = [&random](std::size_t count) {
    std::string out(count, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
  };
  for (int i = 0; i < 200; ++i) {
    // Gives 0 to 599 bytes, so an empty body can occur as well.
    const std::size_t count = random() % 600;
    // Raw bytes, which the framing usually refuses ...
    ASSERT_TRUE(FailsCleanly(head + bytes(count))) << i;
    // ... and bytes properly enciphered, which reach the component reader.
    const std::string plain = "\x07Kelvane" + (i % 2 == 0 ? std::string("TPF0") : std::string()) + bytes(count);
    // For even i the stream mark TPF0 follows the length-prefixed name and the random bytes stand
    // where component data belongs; for odd i the mark itself is random.
    ASSERT_TRUE(FailsCleanly(head + test::EncipherLegacyBody(plain, kKey))) << i;
  }
}

TEST_F(LegacyPassFileTest, DamagedDocumentStreamNeverCrashes) {
  const std::string head = test::LegacyFileHead({});
  const std::string plain = test::LegacyBodyPlain(original_);
  // Every byte of the document stream in turn becomes 0, 0xFF or another letter: lengths, counts
  // and kinds turn huge, zero or wrong. A change inside a text or a number may still read.
  for (std::size_t at = 8; at < plain.size(); ++at) {
    // The first 8 bytes, the length byte and "Kelvane", stay intact. Each offset gets one of the
    // three values: offset 8 the changed letter (8 % 3 = 2), 9 a zero, 10 0xFF. A byte that
    // already holds its new value leaves the stream unchanged, which the final argument allows.
    const std::array<Byte, 3> values = {0x00, 0xFF, static_cast<Byte>(plain[at] ^ 0x41)};
    std::string damaged = plain;
    damaged[at] = static_cast<char>(values[at % values.size()]);
    ASSERT_TRUE(FailsCleanly(head + test::EncipherLegacyBody(damaged, kKey), kKey, true)) << at;
  }
}

struct StreamCase {
  const char* name;
  std::string properties;  // between the component name and the end bytes
  bool reads;
};

TEST_F(LegacyPassFileTest, PropertyNamesAreCheckedButNotTheClassName) {
  // The length goes into a single byte, so this suits texts of up to 255 characters.
  auto text = [](std::string_view s) { return std::string(1, static_cast<char>(s.size())) + std::string(s); };
  // A property is its name, a kind byte and the value; 0x06 here precedes a length-prefixed text.
  const std::string hint = text("Hint") + '\x06' + text("remember");
  const std::vector<StreamCase> cases = {
      {"known property", hint, true},
      {"unknown property", hint + text("Colour") + '\x02' + '\x01', false},
      {"unknown sub-property", text("Templates.Count") + '\x02' + '\x01', false},
      {"collection of the wrong kind", text("Templates") + '\x0e' + '\x00', false},
  };
  for (const auto& c : cases) {
    // Both class names must give the same outcome in each case, which shows that the name is read
    // but not compared.
    for (const char* class_name : {"TPassFile", "TSomethingOld"}) {
      // The two end bytes are built with a count, because a literal of zero bytes would be taken
      // as an empty string.
      const std::string stream = "TPF0" + text(class_name) + text("PassFile1") + c.properties + std::string(2, '\0');
      const std::string file = test::LegacyFileHead({}) + test::EncipherLegacyBody("\x07Kelvane" + stream, kKey);
      if (c.reads) {
        const auto doc = Read(file);
        EXPECT_EQ(doc->Hint, "remember") << c.name;
        EXPECT_EQ(doc->Name, "PassFile1") << c.name;
      } else {
        EXPECT_THROW(Read(file), EComponentStreamError) << c.name << " " << class_name;
      }
    }
  }
}

}  // namespace
}  // namespace kx
