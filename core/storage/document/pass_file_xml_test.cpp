/*
 * Tests the XML document format from both ends: documents are built in memory, saved to text and
 * searched for exact fragments, or hand-written text is loaded and the resulting objects are
 * inspected. Save and Load carry nearly all of this traffic, and FillFixture supplies a rich
 * document for the byte-for-byte, round-trip, wrong-key and date tests. A fake clock holds the
 * time still, so dates that default to the present can be compared exactly. The body size cap and
 * the log sink are process-wide settings, so a test that changes one puts it back before it ends.
 */
#include "core/storage/document/pass_file_xml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "core/base/base64.h"
#include "core/base/code_page.h"
#include "core/base/exceptions.h"
#include "core/base/stream.h"
#include "core/storage/classlib/xml_parser.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/document/pass_file.h"
#include "tests/support/build_paths.h"
#include "tests/support/fake_clock.h"
#include "tests/support/heap_peak.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

// Byte i is i * 7 + 1, giving 1, 8, 15 and so on. For a 32-byte key the last is 218, so the cast
// drops nothing and no two bytes are equal, which makes a swapped or shifted key byte show up.
const TKey256 kKey = [] {
  TKey256 key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<Byte>(i * 7 + 1);
  return key;
}();

// The folder and entry texts serve as lookup keys for FindItem after a load. The user text has
// letters in its first group so that ExportFilter can compare it in another letter case.
constexpr const char* kFolderFp = "AAAAAAAA-0000-0000-0000-000000000001";
constexpr const char* kEntryFp = "AAAAAAAA-0000-0000-0000-000000000002";
constexpr const char* kUserFp = "BBBBBBBB-0000-0000-0000-000000000001";

// Writes in clear unless told otherwise, since the majority of tests search the text for
// fragments. The key is passed on in both cases.
std::string Save(TPassFile& doc, bool encrypt = false, const TKey256& key = kKey) {
  MemoryStream out;
  doc.SaveToStream(out, encrypt, key);
  return out.ToString();
}

// The caller owns the returned document. Errors pass through unchanged, which the tests for
// refused input rely on.
std::unique_ptr<TPassFile> Load(const std::string& text, const TKey256& key = kKey) {
  MemoryStream in(text);
  return LoadPassFileFromStream(in, key);
}

// A document of every kind of content, with fixed identifiers, so its text is fixed.
void FillFixture(TPassFile& doc) {
  // The stored document_small.xml mirrors these values, so a change to one of them, or to the
  // order of the items, also needs that file written again.
  doc.XmlNamespace = "urn:test:document";
  doc.FingerPrint = "11111111-2222-3333-4444-555555555555";
  doc.Comments = "Team vault";
  doc.KDFType = kdfPBKDF2;
  doc.KDFIterations = 10000;
  doc.UserID = kUserFp;
  TInfo2Item& folder = doc.Passwords.Add();
  folder.IsGroup = true;
  folder.ID = "Mail & Web";
  folder.FingerPrint = kFolderFp;
  // Dates are day numbers with the time as a fraction, so 45000.5 is noon on day 45000. Halves and
  // quarters are exact in binary, which lets the tests compare them with plain equality after a
  // round trip through text.
  folder.SetCDate(45000.5);
  TInfo2Item& entry = folder.SubItems().Add();
  entry.FingerPrint = kEntryFp;
  entry.ID = "Router";
  entry.SetLogin("admin");
  entry.SetPass("s3cret");
  entry.SetCDate(45001.25);
  entry.Created = 45000;
  TPswField& field = entry.Fields().Add();
  field.name = "PIN";
  field.SetValue("1234");
  TTANItem& tan = entry.TANs().Add();
  tan.SetValue("998877");
  // Amounts are integers counting ten-thousandths: 125000 stands for 12.50, as the padded text in
  // EntryOmissionRules shows.
  tan.Amount = 125000;
  TAttachment& attachment = entry.Attachments().Add();
  attachment.FileName = "note.txt";
  MemoryStream content(std::string_view("hello"));
  attachment.LoadFromStream(content);
  attachment.LastModified = 45000;
  // The old version deliberately shares the entry's fingerprint. A load must not treat that as a
  // duplicate, and FindItem must still return the live entry rather than this one.
  TInfo2Item& old = entry.HistoryItems().Insert(0);
  old.ID = "Router";
  old.FingerPrint = kEntryFp;
  old.SetPass("old");
  old.SetCDate(44990);
  TKVLAccessRights& permission = doc.AccessPermissions.Add();
  permission.ID = "CCCCCCCC-0000-0000-0000-000000000001";
  permission.UserID = kUserFp;
  permission.Issuer = "DDDDDDDD-0000-0000-0000-000000000001";
  // The top bit is set on purpose: as a signed 32-bit number this is -2147483647, so the value
  // comes back right only if the reader accepts the full 32-bit range.
  permission.Attr = 0x80000001;
  // A rights line has the form identifier=number. HostileIdentifiersCannotChangeTheStructure shows
  // that a line whose identifier part is malformed is dropped on load.
  permission.ItemAllowRights.Add(std::string(kFolderFp) + "=8193");
  TIconItem& icon = doc.IconItems.Add();
  // Starts with the two letters of a bitmap file, but the rest is filler and no real picture. It
  // is set once for each value of the flag, and both calls act on the same icon item.
  const std::vector<Byte> picture = {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8};
  icon.SetBitmap(picture, true);
  icon.SetBitmap(picture, false);
  TGenTemplate& gen = doc.GenTemplates.Add();
  gen.TemplateName = "Strong";
  // The two numbers differ so that a reader or writer that mixed up these elements would be caught
  // when they are read back.
  gen.LowerPos = 10;
  gen.Rounds = 20;
}

// Stops the clock at noon on 6 May 2024. The expectations that compare a loaded date with Now()
// need this, because with a running clock the load and the comparison would see different moments.
class DocumentXmlTest : public ::testing::Test {
protected:
  void SetUp() override { clock_->SetLocal({2024, 5, 6, 12, 0, 0, 0}); }
  // GoogleTest builds a new fixture object for each test, so the fake clock lasts for one test and
  // is set again by SetUp before the next body runs.
  test::ScopedFakeClock clock_;
};

TEST_F(DocumentXmlTest, SmallDocumentIsWrittenByteForByte) {
  TPassFile doc;
  FillFixture(doc);
  const std::string text = Save(doc);
  const std::string path = test::DocumentTestData() + "/document_small.xml";
  // With the variable set, the file is written from the present output and the comparison below
  // then holds by construction. In such a run, the change in the stored file is what needs to be
  // looked at.
  if (std::getenv("KX_UPDATE_TESTDATA") != nullptr) test::WriteFileBytes(path, text);
  EXPECT_EQ(text, test::ReadFileBytes(path));
}

TEST_F(DocumentXmlTest, FixtureReadsBack) {
  // Loads the stored file and not a fresh save, so a matching change to writer and reader that
  // breaks files already on disk still fails here.
  auto doc = Load(test::ReadFileBytes(test::DocumentTestData() + "/document_small.xml"));
  EXPECT_EQ(doc->Comments, "Team vault");
  EXPECT_EQ(doc->KDFIterations, 10000);
  EXPECT_EQ(doc->DataFormat, 16);
  ASSERT_EQ(doc->Passwords.Count(), 1u);
  const TInfo2Item& folder = doc->Passwords.Items(0);
  EXPECT_TRUE(folder.IsGroup);
  EXPECT_EQ(folder.ID, "Mail & Web");
  ASSERT_EQ(folder.SubItems().Count(), 1u);
  const TInfo2Item& entry = folder.SubItems().Items(0);
  EXPECT_EQ(entry.GetLogin(), "admin");
  EXPECT_EQ(entry.GetPass(), "s3cret");
  EXPECT_EQ(entry.Fields().Items(0).GetValue(), "1234");
  EXPECT_EQ(entry.TANs().Items(0).Amount, 125000);
  EXPECT_EQ(entry.TANs().Items(0).GetValue(), "998877");
  MemoryStream content;
  entry.Attachments().Items(0).SaveToStream(content);
  EXPECT_EQ(content.ToString(), "hello");
  ASSERT_EQ(entry.HistoryItems().Count(), 1u);
  EXPECT_EQ(entry.HistoryItems().Items(0).GetPass(), "old");
  EXPECT_EQ(doc->AccessPermissions.Items(0).Attr, 0x80000001u);
  EXPECT_EQ(doc->AccessPermissions.Items(0).ItemAllowRights.Lines,
            std::vector<std::string>{std::string(kFolderFp) + "=8193"});
  EXPECT_EQ(doc->IconItems.Count(), 1u);
  EXPECT_EQ(doc->GenTemplates.Items(0).LowerPos, 10);
  EXPECT_EQ(doc->GenTemplates.Items(0).Rounds, 20);
  // Compares addresses: the index must point at the object inside the tree, not at a copy and not
  // at the history item with the same fingerprint.
  EXPECT_EQ(doc->FindItem(kEntryFp), &entry);
}

// One row of the table: change is applied to a new document, and text is a fragment that must
// occur in the saved form if present is true and must not occur otherwise.
struct OmissionCase {
  const char* name;
  std::function<void(TPassFile&)> change;
  const char* text;
  bool present;
};

TEST_F(DocumentXmlTest, HeaderAndInnerOmissionRules) {
  // A value is left out where the reader's default restores it: a missing count reads as 4096, so
  // 4096 is omitted, but the 0 of a new document has to be written or it would come back as 4096.
  // Unsigned masks are written as signed numbers, so 0xFFFFFFFE becomes -2. The limit date is cut,
  // not rounded: 45000.9 gives 45000. Rows that expect absence search for the opening tag alone,
  // so that no value at all may follow it.
  const std::vector<OmissionCase> cases = {
      {"new kdf iterations written as 0", [](TPassFile&) {}, "<kdfiterations>0</kdfiterations>", true},
      {"4096 iterations omitted", [](TPassFile& d) { d.KDFIterations = 4096; }, "<kdfiterations>", false},
      {"last sync time always", [](TPassFile&) {}, "<lastsynctime>0</lastsynctime>", true},
      {"dataformat always 16", [](TPassFile& d) { d.DataFormat = 3; }, "<dataformat>16</dataformat>", true},
      {"compressed only when encrypted", [](TPassFile& d) { d.Compressed = true; }, "<compressed>0</compressed>", true},
      {"server port 0 omitted", [](TPassFile&) {}, "<serverport>", false},
      {"keep history false written 0", [](TPassFile& d) { d.KeepHistory = false; }, "<keephistory>0</keephistory>", true},
      {"keep history true omitted", [](TPassFile&) {}, "<keephistory>", false},
      {"max history 7 omitted", [](TPassFile&) {}, "<maxhistory>", false},
      {"recycle keep 1000 omitted", [](TPassFile&) {}, "<recyclekeepnumber>", false},
      {"date with comma", [](TPassFile& d) { d.LastBackup = 45000.75; }, "<lastbackup>45000,75</lastbackup>", true},
      {"whole date without separator", [](TPassFile& d) { d.LastBackup = 45000; }, "<lastbackup>45000</lastbackup>", true},
      {"rights written signed", [](TPassFile&) {}, "rights=\"-1\"", true},
      {"infoclasses default omitted", [](TPassFile&) {}, "<infoclasses>", false},
      {"infoclasses signed", [](TPassFile& d) { d.InfoClasses = 0xFFFFFFFE; }, "<infoclasses>-2</infoclasses>", true},
      {"limit date whole days", [](TPassFile& d) { d.AccessLimitDate = 45000.9; }, "limitdate=\"45000\"", true},
      {"backup server protected", [](TPassFile& d) { d.BackupDisplayName = "nas"; }, "<backupserver>nas<", false},
      {"recycle bin omitted when empty", [](TPassFile&) {}, "<recyclebin>", false},
      {"policy always",
       [](TPassFile&) {},
       "<policyforce active=\"1\" dictionary=\"1\" minlength=\"10\" includeatleast=\"1\" mingroups=\"3\" "
       "selectedgroups=\"15\" mustusesecondpass=\"0\" />",
       true},
  };
  for (const auto& c : cases) {
    // A new document for each row keeps one row's change from reaching the next.
    TPassFile doc;
    c.change(doc);
    const std::string text = Save(doc);
    EXPECT_EQ(text.find(c.text) != std::string::npos, c.present) << c.name << "\n" << text;
  }
}

TEST_F(DocumentXmlTest, EntryOmissionRules) {
  struct EntryCase {
    const char* name;
    std::function<void(TInfo2Item&)> change;
    const char* text;
    bool present;
  };
  // The amount is padded on the left to eight characters, so 125000 gives three spaces and 12,50.
  // Names lose their outer spaces and are then escaped, so " A<B " becomes A&lt;B.
  const std::vector<EntryCase> cases = {
      {"never accessed has no lastaccessed", [](TInfo2Item&) {}, "<lastaccessed>", false},
      {"never expires has no expirydate", [](TInfo2Item& e) { e.EDate = kNeverExpires; }, "<expirydate>", false},
      {"expiry date written", [](TInfo2Item& e) { e.EDate = 45000.5; }, "<expirydate>45000,5</expirydate>", true},
      {"password kind has no type", [](TInfo2Item&) {}, "<type>", false},
      {"kind written", [](TInfo2Item& e) { e.SetInfoClass(icLicense); }, "<type>2</type>", true},
      {"importance 1 omitted", [](TInfo2Item&) {}, "<importance>", false},
      {"tan amount padded", [](TInfo2Item& e) { e.TANs().Add().Amount = 125000; }, "<amount>   12,50</amount>", true},
      {"tan amount 0 omitted", [](TInfo2Item& e) { e.TANs().Add(); }, "<amount>", false},
      {"hidden field", [](TInfo2Item& e) { e.Fields().Add().name = "X"; }, "<field name=\"X\" />", true},
      {"field visible 0",
       [](TInfo2Item& e) {
         // A new field is visible and gets no attribute, as the row above expects, so false is the
         // value that must be written out.
         auto& f = e.Fields().Add();
         f.name = "X";
         f.Visible = false;
       },
       "<field name=\"X\" visible=\"0\" />", true},
      {"source id outside the bin omitted", [](TInfo2Item& e) { e.SourceID = kFolderFp; }, "<sourceid>", false},
      {"description escaped and trimmed", [](TInfo2Item& e) { e.ID = " A<B "; }, "<description>A&lt;B</description>",
       true},
  };
  for (const auto& c : cases) {
    TPassFile doc;
    TInfo2Item& e = doc.Passwords.Add();
    e.SetCDate(0);
    c.change(e);
    const std::string text = Save(doc);
    EXPECT_EQ(text.find(c.text) != std::string::npos, c.present) << c.name << "\n" << text;
  }
}

TEST_F(DocumentXmlTest, FolderAttributes) {
  TPassFile doc;
  doc.Passwords.Add().IsGroup = true;
  doc.Passwords.Items(0).ID = "A & B";
  doc.Passwords.Add().IsGroup = true;
  doc.Passwords.Items(1).ID = " Mail ";
  const std::string text = Save(doc);
  // The space after the closing quote is part of the search: it shows that further attributes
  // follow the name, and that the trimmed name ends exactly there.
  EXPECT_NE(text.find("<group name=\"A &amp; B\" "), std::string::npos);
  EXPECT_NE(text.find("<group name=\"Mail\" "), std::string::npos);
}

// Saves the same document twice, first without a handler and then with one. The handler also
// switches on the owner rule for the bin: items deleted by someone other than UserID are left out
// without a question.
TEST_F(DocumentXmlTest, ExportFilter) {
  TPassFile doc;
  doc.UserID = kUserFp;
  TInfo2Item& refused = doc.Passwords.Add();
  refused.IsGroup = true;
  refused.ID = "Secret";
  refused.SubItems().Add().ID = "inside";
  doc.Passwords.Add().ID = "visible";
  TInfo2Item& mine = doc.TrashCan.Add();
  mine.ID = "mine";
  // Identifiers are matched without regard to letter case, so this item still counts as deleted by
  // the document's own user.
  mine.DeletedBy = "bbbbbbbb-0000-0000-0000-000000000001";  // other letter case
  TInfo2Item& theirs = doc.TrashCan.Add();
  theirs.ID = "theirs";
  theirs.DeletedBy = "EEEEEEEE-0000-0000-0000-000000000001";
  TInfo2Item& binned_refused = doc.TrashCan.Add();
  binned_refused.ID = "binned secret";
  binned_refused.DeletedBy = kUserFp;

  const std::string unfiltered = Save(doc);
  // The first save proves that these names do reach the text when nothing filters them, so their
  // absence later is due to the handler.
  for (const char* id : {"Secret", "inside", "theirs", "binned secret"}) EXPECT_NE(unfiltered.find(id), std::string::npos);

  std::vector<std::string> asked;
  doc.OnExportItemEvent = [&](TPassFile& sender, const TInfo2Item& item, bool& allow) {
    EXPECT_EQ(&sender, &doc);
    asked.push_back(item.ID);
    // The flag arrives as true: "visible" is written although the handler leaves it untouched.
    // Refusing a folder drops its whole content.
    if (item.ID == "Secret" || item.ID == "binned secret") allow = false;
  };
  const std::string text = Save(doc);
  EXPECT_EQ(text.find("Secret"), std::string::npos);
  EXPECT_EQ(text.find("inside"), std::string::npos);
  EXPECT_NE(text.find("visible"), std::string::npos);
  EXPECT_NE(text.find("<description>mine</description>"), std::string::npos);
  EXPECT_EQ(text.find("theirs"), std::string::npos);
  EXPECT_EQ(text.find("binned secret"), std::string::npos);
  // Pins the order, main tree before bin, and who is asked about. "inside" is missing because its
  // folder was refused, and "theirs" because the owner rule drops it before the handler is called.
  EXPECT_EQ(asked, (std::vector<std::string>{"Secret", "visible", "mine", "binned secret"}));
}

// A document in clear with the given header and data content.
std::string Clear(const std::string& header, const std::string& data) {
  // The encrypted element has to be present, because a header without it is read as encrypted. The
  // arguments go in as raw markup, so a caller can also pass text that is badly formed.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><passwordfile><header><encrypted>0</encrypted>" + header +
         "</header><data>" + data + "</data></passwordfile>";
}

TEST_F(DocumentXmlTest, MissingElementsReadAsDefaults) {
  auto doc = Load(Clear("", "<passwords><item><description>x</description></item></passwords>"));
  EXPECT_EQ(doc->KDFIterations, 4096);
  EXPECT_EQ(doc->LastModified, 0);
  // A missing sync time reads as the present moment, while a missing modification time reads as 0.
  // The two defaults differ, and so do those for dates inside an entry, which also take the
  // present moment.
  EXPECT_EQ(doc->LastSyncTime, Now());
  EXPECT_EQ(doc->MaxHistory, 7);
  EXPECT_EQ(doc->RecycleKeepNumber, 1000);
  EXPECT_EQ(doc->ImageIndex, -1);
  EXPECT_EQ(doc->InfoClasses, kAllInfoClasses);
  EXPECT_EQ(doc->FingerPrint.size(), 36u);  // Loaded gave one
  const TInfo2Item& e = doc->Passwords.Items(0);
  EXPECT_EQ(e.CDate(), Now());
  EXPECT_EQ(e.Created, Now());
  EXPECT_EQ(e.LastAccessed, Now());
  EXPECT_EQ(e.EDate, kNeverExpires);
  EXPECT_EQ(e.Importance, 1);
  EXPECT_EQ(e.RndType, 1);
  EXPECT_EQ(e.KeepHistory, 2);
  EXPECT_EQ(e.FingerPrint.size(), 36u);
}

TEST_F(DocumentXmlTest, HeaderValuesThatDoNotParseGiveDefaults) {
  auto doc = Load(Clear("<lastbackup>45000.5</lastbackup><lastmodified>45000,5</lastmodified>"
                        "<maxhistory>0</maxhistory><recyclekeepnumber>-4</recyclekeepnumber>"
                        "<imagecustom>TRUE</imagecustom><kdfiterations>abc</kdfiterations>",
                        "<passwords/><infoclasses>x</infoclasses>"));
  // The point is not the format's separator, so 45000.5 is rejected as a whole and gives 0, not
  // 45000. The same date with a comma is accepted on the next line.
  EXPECT_EQ(doc->LastBackup, 0);
  EXPECT_EQ(doc->LastModified, 45000.5);
  // Numbers that parse but are out of range also fall back to the default: 0 gives 7 here, and -4
  // gives 1000 below.
  EXPECT_EQ(doc->MaxHistory, 7);
  EXPECT_EQ(doc->RecycleKeepNumber, 1000);
  EXPECT_TRUE(doc->ImageCustom);
  EXPECT_EQ(doc->KDFIterations, 4096);
  EXPECT_EQ(doc->InfoClasses, kAllInfoClasses);
}

TEST_F(DocumentXmlTest, HugeIterationCountIsRefused) {
  // Unlike text that is no number, which gives 4096, an excessive count stops the load. Key
  // derivation takes time in proportion to this number, so a tiny file could otherwise keep a
  // program busy for very long.
  EXPECT_THROW(Load(Clear("<kdfiterations>2000000000</kdfiterations>", "<passwords/>")), EInvalidFileFormat);
}

TEST_F(DocumentXmlTest, NameAttributeMakesAFolder) {
  // The name attribute decides, not the element's own name: an item with a name is a folder, a
  // group without one is an ordinary entry, and an empty name still makes a folder.
  auto doc = Load(Clear("", "<passwords><item name=\"F\" fingerprint=\"" + std::string(kFolderFp) +
                                "\"><group><description>in</description></group></item>"
                                "<entry name=\"\"/><group/></passwords>"));
  ASSERT_EQ(doc->Passwords.Count(), 3u);
  EXPECT_TRUE(doc->Passwords.Items(0).IsGroup);
  EXPECT_EQ(doc->Passwords.Items(0).FingerPrint, kFolderFp);
  ASSERT_EQ(doc->Passwords.Items(0).SubItems().Count(), 1u);
  EXPECT_FALSE(doc->Passwords.Items(0).SubItems().Items(0).IsGroup);
  EXPECT_TRUE(doc->Passwords.Items(1).IsGroup);
  EXPECT_TRUE(doc->Passwords.Items(1).FingerPrint.empty());  // a folder without one keeps it empty
  EXPECT_FALSE(doc->Passwords.Items(2).IsGroup);
}

TEST_F(DocumentXmlTest, StructuralErrors) {
  // One malformed document and which of the two exception types it must raise.
  struct ErrorCase {
    const char* name;
    std::string text;
    bool format_error;  // else invalid password
  };
  // The last row has no encrypted element, so its body counts as encrypted. An encryption type
  // that is not known is then reported as a wrong password, not as a format error.
  const std::vector<ErrorCase> cases = {
      {"not xml", "hello", true},
      {"root without children", "<passwordfile/>", true},
      {"no header", "<passwordfile><data/></passwordfile>", true},
      {"no data", "<passwordfile><header/></passwordfile>", true},
      {"clear without passwords", Clear("", "<favorites/>"), true},
      {"enctype 2", "<passwordfile><header><enctype>2</enctype></header><data>AAAA</data></passwordfile>", false},
  };
  for (const auto& c : cases) {
    // The expected type varies by row, so both are caught and checked against the flag. An
    // exception of another type leaves the loop and fails the test.
    try {
      Load(c.text);
      ADD_FAILURE() << c.name;
    } catch (const EInvalidFileFormat&) {
      EXPECT_TRUE(c.format_error) << c.name;
    } catch (const EInvalidPassword& e) {
      EXPECT_FALSE(c.format_error) << c.name;
      EXPECT_STREQ(e.what(), "Invalid password.");
    }
  }
}

TEST_F(DocumentXmlTest, EncryptedRoundTripsAndWrongKeys) {
  // Runs four combinations, two cipher framings with and without compression, and checks that both
  // settings are restored from the clear header.
  for (const auto type : {TEncryptionType::etAES_ECB, TEncryptionType::etAES_CBC}) {
    for (const bool compressed : {false, true}) {
      TPassFile doc;
      FillFixture(doc);
      doc.EncType = type;
      doc.Compressed = compressed;
      const std::string text = Save(doc, true);
      EXPECT_EQ(text.find("Router"), std::string::npos);
      EXPECT_NE(text.find(compressed ? "<compressed>1</compressed>" : "<compressed>0</compressed>"), std::string::npos);
      auto back = Load(text);
      EXPECT_EQ(back->EncType, type);
      EXPECT_EQ(back->Compressed, compressed);
      EXPECT_EQ(back->FindItem(kEntryFp)->GetPass(), "s3cret");
      // Starts at 1 because XOR with 0 would leave the key as it was. With b = 1 the second byte
      // changes from 8 to 9, so each wrong key differs from kKey in a single byte.
      for (Byte b = 1; b < 20; ++b) {
        TKey256 wrong = kKey;
        wrong[b] ^= b;
        // A wrong key yields noise, and where that is noticed depends on the bytes: in the cipher
        // layer, in the decompressor or when the plain text is examined. The decompressor can
        // complain only if the body was compressed.
        try {
          Load(text, wrong);
          ADD_FAILURE() << "a wrong key gave a document";
        } catch (const EInvalidPassword& e) {
          EXPECT_STREQ(e.what(), "Invalid password.");
        } catch (const ECipherException& e) {
          EXPECT_STREQ(e.what(), "Invalid file format.");
        } catch (const EDecompressionError&) {
          EXPECT_TRUE(compressed);
        }
      }
    }
  }
}

TEST_F(DocumentXmlTest, HeaderWithoutEncryptedIsEncrypted) {
  TPassFile doc;
  FillFixture(doc);
  std::string text = Save(doc, true);
  const std::string flag = "<encrypted>1</encrypted>";
  // If the writer stopped putting the flag in this form, find would return npos and erase would
  // throw, so the test cannot pass without having removed it.
  text.erase(text.find(flag), flag.size());
  EXPECT_EQ(Load(text)->FindItem(kEntryFp)->ID, "Router");
}

TEST_F(DocumentXmlTest, ClearDocumentReadsWithAnyKey) {
  TPassFile doc;
  FillFixture(doc);
  doc.Compressed = true;
  const std::string text = Save(doc, false);
  // In a clear document the body follows the data tag directly, neither compressed nor
  // Base64-encoded, even though Compressed is set.
  EXPECT_NE(text.find("<data><passwords>"), std::string::npos);
  TKey256 other{};
  EXPECT_EQ(Load(text, other)->FindItem(kEntryFp)->GetLogin(), "admin");
}

TEST_F(DocumentXmlTest, InflatedBodyIsCapped) {
  TPassFile doc;
  doc.Compressed = true;
  // 200 names of 100 letters make at least 20000 bytes of body, well over the cap of 4096 set
  // below, while the repeated letter keeps the compressed form small.
  for (int i = 0; i < 200; ++i) doc.Passwords.Add().ID = std::string(100, 'x');
  const std::string text = Save(doc, true);
  SetMaxDocumentBodySize(4096);
  EXPECT_THROW(Load(text), EDecompressionError);
  // Restores the default, as the cap outlives this test. Loading the same text again then shows
  // that the cap alone caused the refusal.
  SetMaxDocumentBodySize(std::uint64_t{1} << 30);
  EXPECT_EQ(Load(text)->Passwords.Count(), 200u);
}

TEST_F(DocumentXmlTest, DeepNestingIsRefused) {
  std::string items;
  // The groups sit inside three further elements (passwordfile, data, passwords), so the nesting
  // goes three levels past kMaxXmlDepth.
  for (std::size_t i = 0; i < kMaxXmlDepth; ++i) items += "<group name=\"g\">";
  for (std::size_t i = 0; i < kMaxXmlDepth; ++i) items += "</group>";
  EXPECT_THROW(Load(Clear("", "<passwords>" + items + "</passwords>")), EInvalidFileFormat);
}

// Puts markup into identifier fields. The first half checks that the writer escapes it, and the
// second that the reader, which sees the unescaped text again, rejects what is not an identifier.
TEST_F(DocumentXmlTest, HostileIdentifiersCannotChangeTheStructure) {
  std::vector<std::string> log;
  SetDocumentLogSink([&](std::string_view m) { log.emplace_back(m); });
  TPassFile doc;
  TInfo2Item& hostile = doc.Passwords.Add();
  hostile.ID = "hostile";
  hostile.FingerPrint = "a\"><x";
  hostile.OwnerID = "</ownerid><x>";
  doc.Passwords.Add().ID = "next";
  doc.UserID = "</userid><passwords>";
  doc.Favorites.Add("a\"><x");
  TKVLAccessRights& p = doc.AccessPermissions.Add();
  // Unescaped, this would close the attribute and add a second attr with the value -1. The check
  // on Attr below shows that the permission keeps its own rights.
  p.UserID = "u\" attr=\"-1";
  p.ItemAllowRights.Add(std::string("</iar><x>=1"));
  p.ItemAllowRights.Add(std::string(kFolderFp) + "=1");
  const std::string text = Save(doc);
  EXPECT_EQ(text.find("<x>"), std::string::npos);
  EXPECT_NE(text.find("a&quot;&gt;&lt;x"), std::string::npos);

  auto back = Load(text);
  ASSERT_EQ(back->Passwords.Count(), 2u);
  EXPECT_EQ(back->Passwords.Items(0).ID, "hostile");
  // The fingerprint of an entry is replaced by a valid one because entries need one, whereas the
  // other bad identifiers are emptied or dropped.
  EXPECT_TRUE(IsIdentifierText(back->Passwords.Items(0).FingerPrint));
  EXPECT_TRUE(back->Passwords.Items(0).OwnerID.empty());
  EXPECT_EQ(back->Passwords.Items(1).ID, "next");
  EXPECT_TRUE(back->UserID.empty());
  EXPECT_EQ(back->Favorites.Count(), 0u);
  ASSERT_EQ(back->AccessPermissions.Count(), 1u);
  EXPECT_TRUE(back->AccessPermissions.Items(0).UserID.empty());
  EXPECT_EQ(back->AccessPermissions.Items(0).Attr, p.Attr);
  EXPECT_EQ(back->AccessPermissions.Items(0).ItemAllowRights.Lines,
            std::vector<std::string>{std::string(kFolderFp) + "=1"});
  EXPECT_FALSE(log.empty());
  // Written again, the repaired document reads back the same.
  const std::string again = Save(*back);
  // Saving, loading and saving again must give identical text, so the repair settles after one
  // pass.
  EXPECT_EQ(Save(*Load(again)), again);
  // The sink refers to the local log, so it must be removed before this function returns.
  SetDocumentLogSink(nullptr);
}

TEST_F(DocumentXmlTest, DuplicateFingerprintsAreRepairedOnLoad) {
  // The repair writes to the log; an empty sink keeps those messages out of the test output.
  SetDocumentLogSink([](std::string_view) {});
  const std::string item = "<item><description>d</description><fingerprint>" + std::string(kEntryFp) +
                           "</fingerprint></item>";
  // The same item appears at the top level and again inside a folder. The first in document order
  // keeps its fingerprint, and the later one gets a new one, under which the index must find it.
  // The document counts as modified, since it no longer matches its file.
  auto doc = Load(Clear("", "<passwords>" + item + "<group name=\"f\">" + item + "</group></passwords>"));
  const TInfo2Item& first = doc->Passwords.Items(0);
  const TInfo2Item& second = doc->Passwords.Items(1).SubItems().Items(0);
  EXPECT_EQ(first.FingerPrint, kEntryFp);
  EXPECT_NE(second.FingerPrint, kEntryFp);
  EXPECT_EQ(doc->FindItem(second.FingerPrint), &second);
  EXPECT_TRUE(doc->Modified);
  SetDocumentLogSink(nullptr);
}

TEST_F(DocumentXmlTest, GeneratorTemplates) {
  TPassFile doc;
  doc.GenTemplates.Add().TemplateName = "new";
  TGenTemplate& changed = doc.GenTemplates.Add();
  changed.TemplateName = "changed";
  changed.LowerPos = 10;
  changed.Rounds = 20;
  changed.ExcludeChars.clear();
  const std::string text = Save(doc);
  // An untouched template still writes its excluded characters, with both quote signs escaped. A
  // list that was cleared must come back empty and not as the default, which the last line checks.
  EXPECT_NE(text.find("<gentemplate name=\"new\"><excludechars>oO0LlI1,\u00B4`&apos;&quot;</excludechars></gentemplate>"),
            std::string::npos);
  EXPECT_NE(text.find("<lowerpos>10</lowerpos>"), std::string::npos);
  EXPECT_NE(text.find("<rounds>20</rounds>"), std::string::npos);
  auto back = Load(text);
  EXPECT_EQ(back->GenTemplates.Items(0).ExcludeChars, kDefaultExcludeChars);
  EXPECT_EQ(back->GenTemplates.Items(1).LowerPos, 10);
  EXPECT_EQ(back->GenTemplates.Items(1).Rounds, 20);
  EXPECT_TRUE(back->GenTemplates.Items(1).ExcludeChars.empty());
}

TEST_F(DocumentXmlTest, DateForms) {
  EXPECT_EQ(DocumentDateText(45000.25), "45000,25");
  EXPECT_EQ(DocumentDateText(45000), "45000");
  // General number formatting switches to an exponent for values this small, which the reader's
  // number format does not know.
  EXPECT_EQ(DocumentDateText(0.000001).find('E'), std::string::npos);
  EXPECT_EQ(DocumentDateText(1e300), DocumentDateText(kMaxDateTime));
  // Values below the range end at day -693593, the first day of year 1. No number at all becomes
  // 0.
  EXPECT_EQ(DocumentDateText(-std::numeric_limits<double>::infinity()), "-693593");
  EXPECT_EQ(DocumentDateText(std::numeric_limits<double>::quiet_NaN()), "0");
}

// Every date a document holds set to one value: the header's, an entry's, its history's, a
// TAN's, an attachment's, a folder's, a permission's and a master-password history item's.
void SetEveryDate(TPassFile& doc, TDateTime value) {
  // Needs a document filled by FillFixture: the lookups are dereferenced and item 0 of several
  // lists is used without a check. Each call also adds another master-password history item.
  doc.ServerTime = doc.LastSyncTime = doc.LastExpiryCheck = doc.LastModified = doc.LastBackup = value;
  doc.AccessLimitDate = value;
  TInfo2Item& folder = *doc.FindItem(kFolderFp);
  folder.SetCDate(value);
  TInfo2Item& entry = *doc.FindItem(kEntryFp);
  entry.SetCDate(value);
  entry.EDate = value;
  entry.Created = entry.LastAccessed = value;
  entry.TANs().Items(0).Used = value;
  entry.Attachments().Items(0).LastModified = value;
  entry.HistoryItems().Items(0).SetCDate(value);
  doc.AccessPermissions.Items(0).ValidFrom = doc.AccessPermissions.Items(0).ExpiryDate = value;
  doc.MPHistoryItems.AddNew("old master", 5)->Created = value;
}

// The texts of every date element and attribute of a document's XML.
std::vector<std::string> DateTexts(const std::string& xml) {
  // Groups 1 and 2 hold an element's name and text, groups 3 and 4 an attribute's name and value.
  // The expression is static because compiling it for each document would be slow.
  static const std::regex kDate(
      "<(servertime|lastsynctime|lastexpirycheck|lastmodified|lastbackup|datetime|expirydate|created|"
      "lastaccessed|used|validfrom)>([^<]*)<|(lastmod|created|limitdate)=\"([^\"]*)\"");
  std::vector<std::string> texts;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kDate); it != std::sregex_iterator(); ++it) {
    // An element with empty text still counts as matched and yields an empty string, which the
    // caller's digit pattern then rejects.
    texts.push_back((*it)[2].matched ? (*it)[2].str() : (*it)[4].str());
  }
  return texts;
}

// Dates that the format cannot write as they are (beyond years 1 to 9999, or no number at all)
// are written as the nearest date it holds, never as stray bytes; what it can hold comes back.
TEST_F(DocumentXmlTest, ExtremeDatesAreWrittenAsDigitsAndReadBack) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    TDateTime value;
    TDateTime read_back;  // of an entry's Created, which is written only when above 1
  };
  // A read_back of -1 marks dates that end up at 1 or below and are not written for the entry.
  // Thus -1e300 is limited to -693593 and left out, while 3e6 lies past the last day of year 9999
  // and comes back as kMaxDateTime.
  const Case cases[] = {{1e300, kMaxDateTime}, {-1e300, -1},      {nan, -1},          {inf, kMaxDateTime},
                        {-inf, -1},            {1e43, kMaxDateTime}, {-1e43, -1},      {3e6, kMaxDateTime},
                        {45000.25, 45000.25},  {kMaxDateTime, kMaxDateTime}};
  static const std::regex kAllowed("-?[0-9]+(,[0-9]+)?");
  for (const Case& c : cases) {
    TPassFile doc;
    FillFixture(doc);
    SetEveryDate(doc, c.value);
    const std::string xml = Save(doc);
    EXPECT_TRUE(IsValidUtf8(xml)) << c.value;
    const auto texts = DateTexts(xml);
    // Guards the loop below: if the search pattern stopped matching, there would be no texts to
    // check and the test would pass without testing anything.
    EXPECT_GE(texts.size(), 6u) << c.value;
    for (const std::string& text : texts) EXPECT_TRUE(std::regex_match(text, kAllowed)) << c.value << ": " << text;
    const std::string encrypted = Save(doc, true);
    const auto back = Load(encrypted);
    const TInfo2Item& entry = *back->FindItem(kEntryFp);
    if (c.read_back > 1) {
      EXPECT_EQ(entry.Created, c.read_back) << c.value;
      EXPECT_EQ(entry.TANs().Items(0).Used, c.read_back) << c.value;
      EXPECT_EQ(back->LastBackup, c.read_back) << c.value;
    } else {
      EXPECT_EQ(entry.Created, Now()) << c.value;  // not written: the time of reading
      EXPECT_EQ(back->LastBackup, 0) << c.value;
    }
  }
}

// A small file whose body inflates past the (lowered) cap is refused by the inflater, which
// never holds more than the cap while it finds out.
TEST_F(DocumentXmlTest, BodyPastTheCapIsRefusedWithoutHoldingIt) {
  TPassFile doc;
  doc.Compressed = true;
  doc.EncType = TEncryptionType::etAES_CBC;
  // 16 MiB of one letter shrinks to under 1 MiB, as the assertion below requires, yet inflates to
  // four times the cap of 4 MiB.
  doc.Passwords.Add().ID = std::string(16 << 20, 'x');
  const std::string text = Save(doc, true);
  ASSERT_LT(text.size(), 1u << 20);
  constexpr std::uint64_t kCap = 4 << 20;
  SetMaxDocumentBodySize(kCap);
  {
    MemoryStream in(text);
    // Counting starts after the input stream exists, so the file text itself is not included. The
    // bound is the cap plus 1 MiB for working buffers.
    const test::HeapPeak peak;
    EXPECT_THROW(LoadPassFileFromStream(in, kKey), EDecompressionError);
    EXPECT_LT(peak.PeakAboveStart(), static_cast<std::int64_t>(kCap) + (1 << 20));
  }
  SetMaxDocumentBodySize(std::uint64_t{1} << 30);
}

// An encrypted document built by hand around an inner text, as the writer builds one.
std::string EncryptedDocument(const std::string& inner, bool compressed) {
  MemoryStream plain(inner), packed, cipher, base64;
  Stream* source = &plain;
  if (compressed) {
    CompressStream(plain, packed, {}, TCompressionLevel::clFastest);
    // Writing leaves the position at the end, so without a rewind the next stage would read
    // nothing. The cipher stream needs the same before Base64.
    packed.Rewind();
    source = &packed;
  }
  EncryptStreamCBC(*source, cipher, kKey.data(), kKey.size(), true);
  cipher.Rewind();
  Base64EncodeStream(cipher, base64);
  // The enctype of 1 has to agree with the CBC call above, and the compressed flag with the branch
  // taken, or the reader would undo the wrong steps.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><passwordfile><header><encrypted>1</encrypted><compressed>" +
         std::string(compressed ? "1" : "0") + "</compressed><enctype>1</enctype></header><data>" + base64.ToString() +
         "</data></passwordfile>";
}

// The plain body goes into the parser where it lies, and the parsed views point into it: loading
// holds the body once, and for a body stored without compression its cipher text while that is
// deciphered; not the further copies on the way into the parser, nor a copy in the tree.
TEST_F(DocumentXmlTest, LoadingHoldsOneCopyOfTheBodyBesidesTheTree) {
  constexpr std::int64_t kBody = 8 << 20;
  // The filler is an element the reader passes over, and the password list is empty. The loaded
  // tree is therefore tiny, and the measured peak is almost entirely buffers for the body.
  const std::string inner = "<encrypted><passwords></passwords><filler>" + std::string(kBody, 'f') +
                            "</filler></encrypted>";
  struct Case {
    bool compressed;
    double bound;  // in bodies
  };
  // With compression the cipher text is tiny, so one body plus a quarter must do, 10 MiB. Without
  // it the cipher text is as large as the body, so the bound is 18 MiB.
  for (const Case c : {Case{true, 1.25}, Case{false, 2.25}}) {
    MemoryStream in(EncryptedDocument(inner, c.compressed));
    const test::HeapPeak peak;
    const auto doc = LoadPassFileFromStream(in, kKey);
    EXPECT_EQ(doc->Passwords.Count(), 0u);
    EXPECT_LT(peak.PeakAboveStart(), static_cast<std::int64_t>(c.bound * kBody)) << c.compressed;
    // The lower bound shows that the measurement works: the plain body has to be in memory at some
    // point, so a smaller peak would mean that the allocations were not counted.
    EXPECT_GT(peak.PeakAboveStart(), kBody) << c.compressed;
  }
}

TEST_F(DocumentXmlTest, SaveToFileIsReadBack) {
  test::TempDir dir;
  TPassFile doc;
  FillFixture(doc);
  // Takes the route through a real file, encrypted, where the other round trips use memory
  // streams.
  doc.SaveToFile(dir / "db.kvbd", true, kKey);
  EXPECT_EQ(LoadPassFileFromFile(dir / "db.kvbd", kKey)->FindItem(kEntryFp)->GetPass(), "s3cret");
}

}  // namespace
}  // namespace kx
