/*
 * Checks settings containers from the byte layout of the header to saves on disk. One XML text and
 * one filled object describe the same settings, so saving is compared with the text and loading
 * with the object. The helpers encrypt and derive keys apart from the container class, which lets
 * tests build files a container would not write itself, such as headerless bodies or unknown
 * header codes. Damaged input runs through one parameterised test that demands an exception and an
 * unchanged object. The last tests save and load in a temporary folder, one of them killing the
 * process in mid-save.
 */
#include "core/storage/container/settings_container.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/base/deployment.h"
#include "core/base/exceptions.h"
#include "core/base/stream.h"
#include "core/storage/classlib/xml_parser.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/crypto/stream_cipher.h"
#include "tests/support/settings_test_classes.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using test::TTestContainer;
using test::TTestItem;

// Compared as one string with the writer's output, so property order, attribute order and the
// missing line breaks all count. The second item has no Value element because FillFixture gives it
// 0, which is left out as the default.
constexpr std::string_view kFixtureBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><kxsettings>"
    "<property name=\"Count\" type=\"Integer\" kind=\"1\">3</property>"
    "<property name=\"Mode\" type=\"TTestMode\" kind=\"3\">tmAuto</property>"
    "<property name=\"Flags\" type=\"TTestFlags\" kind=\"6\">a,b</property>"
    "<property name=\"Ratio\" type=\"Double\" kind=\"4\">1,5</property>"
    "<property name=\"Title\" type=\"string\" kind=\"18\">Tom &amp; &quot;Jerry&quot;</property>"
    "<property name=\"Big\" type=\"Int64\" kind=\"16\">-5000000000</property>"
    "<property name=\"Lines\" type=\"TStrings\" kind=\"7\">"
    "<line>&lt;b&gt; &amp; c</line><line>plain</line></property>"
    "<property name=\"Items\" type=\"TTestItems\" kind=\"7\">"
    "<item type=\"TTestItem\"><property name=\"Caption\" type=\"string\" kind=\"18\">one</property>"
    "<property name=\"Value\" type=\"Integer\" kind=\"1\">1</property></item>"
    "<item type=\"TTestItem\"><property name=\"Caption\" type=\"string\" kind=\"18\">two</property></item>"
    "</property>"
    "<property name=\"Sub\" type=\"TTestSub\" kind=\"7\">"
    "<property name=\"Label\" type=\"string\" kind=\"18\">inner</property></property>"
    "</kxsettings>";

// The object the fixture describes. Enabled stays at its default and so is not written.
void FillFixture(TTestContainer& c) {
  c.Count = 3;
  c.Mode = test::TTestMode::tmAuto;
  // Bits 0 and 1 are set, which the fixture shows as the names "a,b".
  c.Flags = 0b011;
  c.Ratio = 1.5;
  // The outer blanks are trimmed on writing, so the fixture holds the title without them.
  c.Title = " Tom & \"Jerry\" ";
  c.Big = -5000000000LL;
  c.Lines.Add("<b> & c");
  c.Lines.Add("plain");
  c.AddItem("one", 1);
  c.AddItem("two", 0);
  c.Sub.Label = "inner";
}

// The last argument of the cipher calls selects the direction: true encrypts, false decrypts.
std::string Encrypt(std::string_view plain, const TKey256& key, bool cbc) {
  MemoryStream in(plain), out;
  if (cbc) {
    EncryptStreamCBC(in, out, key.data(), key.size(), true);
  } else {
    EncryptStreamECB(in, out, key.data(), key.size(), true);
  }
  return out.ToString();
}

// Needs only the key and the bytes: whatever CBC chaining starts from travels inside the cipher
// text.
std::string Decrypt(std::string_view cipher, const TKey256& key, bool cbc) {
  MemoryStream in(cipher), out;
  if (cbc) {
    EncryptStreamCBC(in, out, key.data(), key.size(), false);
  } else {
    EncryptStreamECB(in, out, key.data(), key.size(), false);
  }
  return out.ToString();
}

// This is a full save, so the first call on an object also gives it a header and a key.
std::string SaveToString(TCustomSettingsContainer& c) {
  MemoryStream out;
  c.SaveToStream(out);
  return out.ToString();
}

// Copies 48 bytes without a length check, so the caller must pass at least a whole header.
TEncryptHeader HeaderOf(std::string_view file) {
  std::array<Byte, kEncryptHeaderSize> bytes{};
  std::memcpy(bytes.data(), file.data(), bytes.size());
  return TEncryptHeader::FromBytes(bytes);
}

// The iteration count is a separate argument because the header's own field may be 0, which stands
// for 4096.
TKey256 Pbkdf2Key(const TEncryptHeader& h, std::int32_t iterations) {
  TKey256 key{};
  DeriveKeyPBKDF2(key.data(), key.size(), Deployment().empty_password_key, h.KDFSalt, iterations);
  return key;
}

// EncType 1 gives a CBC body and any other value an ECB one, so a header with the unknown type 2
// still gets a properly encrypted body.
std::string HeaderFile(TEncryptHeader h, std::string_view body, const TKey256& key) {
  const auto bytes = h.ToBytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) + Encrypt(body, key, h.EncType == 1);
}

// ---- header --------------------------------------------------------------------------------

TEST(EncryptHeader, LayoutIsLittleEndianFieldByField) {
  // The bytes within each number differ, so a swapped order shows: 0x0201 must be stored as 01 02,
  // and 0x0C0B0A09 as 09 0A 0B 0C.
  TEncryptHeader h;
  h.Signature = kEncryptHeaderSignature;
  h.EncType = 0x0201;
  h.KDFType = 0x0403;
  for (std::size_t i = 0; i < h.KDFSalt.size(); ++i) h.KDFSalt[i] = static_cast<Byte>(0xA0 + i);
  h.Compression = 0x0605;
  h.ReservedWord = 0x0807;
  h.Iterations = 0x0C0B0A09;
  const auto b = h.ToBytes();
  ASSERT_EQ(b.size(), 48u);
  // Pairs of offset and expected bytes. The last field starts at 44 and takes 4 bytes, which ends
  // the header at 48.
  const std::vector<std::pair<std::size_t, std::vector<Byte>>> fields = {
      {0, {0x19, 0x20, 0xD5, 0xB7}}, {4, {0x01, 0x02}},  {6, {0x03, 0x04}},
      {40, {0x05, 0x06}},            {42, {0x07, 0x08}}, {44, {0x09, 0x0A, 0x0B, 0x0C}}};
  for (const auto& [offset, expected] : fields) {
    EXPECT_EQ(std::vector<Byte>(b.begin() + offset, b.begin() + offset + expected.size()), expected) << offset;
  }
  // The 32 salt bytes lie between KDFType and Compression, at offsets 8 to 39. Checking both ends
  // fixes their place: 0xA0 first and 0xBF last.
  EXPECT_EQ(b[8], 0xA0);
  EXPECT_EQ(b[39], 0xA0 + 31);
  const auto back = TEncryptHeader::FromBytes(b);
  EXPECT_EQ(back.ToBytes(), b);
  EXPECT_EQ(back.Iterations, h.Iterations);
}

// ---- saving --------------------------------------------------------------------------------

TEST(SettingsContainer, BodyFixture) {
  TTestContainer c;
  FillFixture(c);
  // Looks at the plain body alone, so a failure here lies in the XML writing and not in the
  // encryption.
  EXPECT_EQ(WriteSettingsXml(c), kFixtureBody);
}

TEST(SettingsContainer, FirstSaveMakesPbkdf2HeaderAndCbcBody) {
  TTestContainer c;
  FillFixture(c);
  const std::string file = SaveToString(c);
  // The helpers below slice at offset 48, so a shorter file has to stop the test here.
  ASSERT_GT(file.size(), 48u);
  const auto h = HeaderOf(file);
  EXPECT_EQ(h.Signature, kEncryptHeaderSignature);
  EXPECT_EQ(h.EncType, 1);
  EXPECT_EQ(h.KDFType, 1);
  // Zero is stored although the key takes 4096 rounds; the key comparison below shows that 0 is
  // read as that default.
  EXPECT_EQ(h.Iterations, 0u);
  EXPECT_EQ(h.Compression, 0);
  EXPECT_EQ(h.ReservedWord, 0);
  EXPECT_NE(h.KDFSalt, (std::array<Byte, 32>{}));
  const auto key = Pbkdf2Key(h, 4096);
  EXPECT_EQ(c.Key(), key);
  EXPECT_EQ(Decrypt(std::string_view(file).substr(48), key, true), kFixtureBody);

  TTestContainer other;
  EXPECT_NE(HeaderOf(SaveToString(other)).KDFSalt, h.KDFSalt) << "every new header gets its own salt";
}

// The header is made once and reused, while the body is encrypted afresh. Equal settings therefore
// give files that agree in their first 48 bytes only.
TEST(SettingsContainer, SecondSaveKeepsHeaderAndKeyButNotTheCipherText) {
  TTestContainer c;
  FillFixture(c);
  const std::string first = SaveToString(c);
  const TKey256 key = c.Key();
  const std::string second = SaveToString(c);
  EXPECT_EQ(first.substr(0, 48), second.substr(0, 48));
  EXPECT_EQ(c.Key(), key);
  // The loop below cuts both strings at the same offsets, so their lengths must agree first.
  ASSERT_EQ(first.size(), second.size());
  // A new chaining value changes every block after it.
  for (std::size_t block = 48; block < first.size(); block += 16) {
    EXPECT_NE(first.substr(block, 16), second.substr(block, 16)) << "block at " << block;
  }
  EXPECT_EQ(Decrypt(first.substr(48), key, true), Decrypt(second.substr(48), key, true));
}

TEST(SettingsContainer, LoadedHeaderIsKeptForTheNextSave) {
  TEncryptHeader h;
  h.Signature = kEncryptHeaderSignature;
  h.EncType = 0;  // ECB
  h.KDFType = 1;
  h.KDFSalt.fill(0x5A);
  // Non-zero values in these two fields do not stop the load, and they must come back unchanged in
  // the saved header.
  h.Compression = 3;
  h.ReservedWord = 4;
  h.Iterations = 1000;
  // A count other than 0 is used as it stands, so this key takes 1000 rounds and not 4096.
  const auto key = Pbkdf2Key(h, 1000);
  MemoryStream in(HeaderFile(h, kFixtureBody, key));
  TTestContainer c;
  c.LoadFromStream(in);
  EXPECT_EQ(c.Count, 3);
  c.Count = 4;
  const std::string saved = SaveToString(c);
  // Only the first 48 bytes are compared, so the empty body given to HeaderFile plays no part.
  EXPECT_EQ(saved.substr(0, 48), HeaderFile(h, "", key).substr(0, 48));
  // Decrypting as ECB succeeds only if the save kept the loaded EncType. The new Count shows up as
  // ">4<" between its tags.
  EXPECT_NE(Decrypt(saved.substr(48), key, false).find(">4<"), std::string::npos);
}

// With KDFType 0 the deployment's key encrypts the body directly; with 1 it is only the input of
// the derivation, as in Pbkdf2Key.
TEST(SettingsContainer, KdfTypeZeroUsesTheBuiltInKey) {
  TEncryptHeader h;
  h.Signature = kEncryptHeaderSignature;
  h.EncType = 1;
  h.KDFType = 0;
  MemoryStream in(HeaderFile(h, kFixtureBody, Deployment().empty_password_key));
  TTestContainer c;
  c.LoadFromStream(in);
  EXPECT_EQ(c.Title, "Tom & \"Jerry\"");
  EXPECT_EQ(c.Key(), Deployment().empty_password_key);
}

// Without the signature the cipher text starts at offset 0 and is read as ECB under the built-in
// key. Such a load leaves no usable header, so the next save makes a new one and moves the
// settings to CBC with a derived key.
TEST(SettingsContainer, FileWithoutMagicIsReadAsEcbAndSavedWithAHeader) {
  MemoryStream in(Encrypt(kFixtureBody, Deployment().empty_password_key, false));
  TTestContainer c;
  c.LoadFromStream(in);
  EXPECT_EQ(c.Count, 3);
  EXPECT_EQ(c.Header().Signature, 0u);
  const std::string saved = SaveToString(c);
  const auto h = HeaderOf(saved);
  EXPECT_EQ(h.Signature, kEncryptHeaderSignature);
  EXPECT_EQ(h.EncType, 1);
  EXPECT_EQ(h.KDFType, 1);
  TTestContainer again;
  MemoryStream reread(saved);
  again.LoadFromStream(reread);
  EXPECT_EQ(WriteSettingsXml(again), kFixtureBody);
}

// ---- loading -------------------------------------------------------------------------------

TEST(SettingsContainer, RoundTripRestoresEveryKind) {
  TTestContainer c;
  FillFixture(c);
  // The values from here on replace defaults or fill the limits of their types, so that they are
  // written at all. Enabled is True by default, so only False reaches the file.
  c.Enabled = false;
  c.Visible = true;
  // The largest 32-bit unsigned value would come back wrong if it passed through a signed 32-bit
  // integer.
  c.Mask = 0xFFFFFFFF;
  c.Level = 200;
  // The fraction .25 is exact in binary, so the loaded value can be compared for equality.
  c.Stamp = 45000.25;
  c.Tag = 7;
  c.Secret = "shown";
  c.Lines.Add("  spaced line  ");
  MemoryStream file;
  c.SaveToStream(file);
  // Saving leaves the position at the end, and loading starts wherever the stream stands.
  file.Rewind();
  TTestContainer d;
  d.LoadFromStream(file);
  // The texts agree although c.Title still has its outer blanks, because writing trims them.
  EXPECT_EQ(WriteSettingsXml(d), WriteSettingsXml(c));
  EXPECT_EQ(d.Mask, 0xFFFFFFFFu);
  EXPECT_EQ(d.Stamp, 45000.25);
  EXPECT_EQ(d.Tag, 7);
  EXPECT_EQ(d.Title, "Tom & \"Jerry\"") << "leading and trailing blanks are lost";
  ASSERT_EQ(d.Lines.Count(), 3u);
  EXPECT_EQ(d.Lines.Lines[0], "<b> & c");
  EXPECT_EQ(d.Lines.Lines[2], "spaced line") << "blanks around a line are lost";
  ASSERT_EQ(d.Items.Count(), 2u);
  EXPECT_EQ(d.Items.ItemAs<TTestItem>(0).Caption, "one");
  EXPECT_EQ(d.Items.ItemAs<TTestItem>(1).Value, 0);
  EXPECT_EQ(d.Sub.Label, "inner");
  EXPECT_EQ(d.Header().ToBytes(), c.Header().ToBytes());
  EXPECT_EQ(d.Key(), c.Key());
}

TEST(SettingsContainer, AbsentPropertiesKeepTheirValuesAndCollectionsAreReplaced) {
  TTestContainer c;
  c.Enabled = false;  // True in a file means "not written"
  // The fixture does hold Sub, but only its Label, so Depth must survive inside a nested object
  // that is being read.
  c.Sub.Depth = 99;
  c.AddItem("old1", 1);
  c.AddItem("old2", 2);
  c.AddItem("old3", 3);
  MemoryStream in(Encrypt(kFixtureBody, Deployment().empty_password_key, false));
  c.LoadFromStream(in);
  EXPECT_FALSE(c.Enabled);
  EXPECT_EQ(c.Sub.Depth, 99);
  // The three old items make way for the two in the file; appending would give five.
  ASSERT_EQ(c.Items.Count(), 2u);
  EXPECT_EQ(c.Items.ItemAs<TTestItem>(0).Caption, "one");
}

TEST(SettingsContainer, UnknownPropertiesAndKindsAreSkipped) {
  // The root's name does not matter. The value "x" is no integer but belongs to an unknown name,
  // so it is never converted. "count" finds Count whatever the case, and the blanks around 42 are
  // dropped. The last two properties exist but carry kinds the reader does not know, so they are
  // skipped without an error.
  const std::string body =
      "<?xml version=\"1.0\"?><anyroot>"
      "<property name=\"NoSuch\" type=\"Integer\" kind=\"1\">x</property>"
      "<property name=\"count\" kind=\"1\"> 42 </property>"
      "<property name=\"Title\" kind=\"12\">ignored</property>"
      "<property name=\"Visible\" kind=\"bogus\">True</property>"
      "</anyroot>";
  TTestContainer c;
  MemoryStream in(Encrypt(body, Deployment().empty_password_key, false));
  c.LoadFromStream(in);
  EXPECT_EQ(c.Count, 42);
  EXPECT_EQ(c.Title, "");
  EXPECT_FALSE(c.Visible);
}

struct BadFile {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  std::string bytes;
};

// The body is valid and encrypted with a matching key, so only the header field under test, or a
// cut made by the caller, can cause the refusal.
std::string BadHeaderFile(std::uint16_t enc, std::uint16_t kdf, std::uint32_t iterations) {
  TEncryptHeader h;
  h.Signature = kEncryptHeaderSignature;
  h.EncType = enc;
  h.KDFType = kdf;
  h.Iterations = iterations;
  const auto key = kdf == 1 ? Pbkdf2Key(h, 4096) : Deployment().empty_password_key;
  return HeaderFile(h, kFixtureBody, key);
}

// Has no header, so the container reads it as ECB with the built-in key and the fault can only lie
// in the body.
std::string BodyFile(std::string_view body) { return Encrypt(body, Deployment().empty_password_key, false); }

// A valid Count of 77 comes before the property under test. A loader that wrote straight into the
// live object would have changed Count from 3 to 77 before failing, and the comparison would show
// it. The value is inserted without escaping.
std::string Property(std::string_view name, int kind, std::string_view value) {
  return "<?xml version=\"1.0\"?><kxsettings><property name=\"Count\" kind=\"1\">77</property>"
         "<property name=\"" +
         std::string(name) + "\" kind=\"" + std::to_string(kind) + "\">" + std::string(value) +
         "</property></kxsettings>";
}

// A property, an element nested to the parser's depth limit, then the property again: the
// parser stops at the limit, so the second value would be lost without a word.
std::string NestedPastTheLimit() {
  std::string body = "<?xml version=\"1.0\"?><kxsettings><property name=\"Count\" kind=\"1\">7</property>";
  // Together with the root this makes one element more than kMaxXmlDepth.
  for (std::size_t i = 0; i < kMaxXmlDepth; ++i) body += "<deep>";
  for (std::size_t i = 0; i < kMaxXmlDepth; ++i) body += "</deep>";
  return body + "<property name=\"Count\" kind=\"1\">42</property></kxsettings>";
}

class SettingsContainerBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(SettingsContainerBadFile, IsRefusedAndLeavesTheObjectUntouched) {
  TTestContainer c;
  FillFixture(c);
  MemoryStream first_save;
  c.SaveToStream(first_save);  // gives the object a header and key
  // Taken after the save, since that is what gives the object the header and key to be compared.
  const std::string before = WriteSettingsXml(c);
  const auto header = c.Header().ToBytes();
  const auto key = c.Key();
  MemoryStream in(GetParam().bytes);
  // Only the base class is asked for, because the cases fail with different exceptions: format,
  // cipher or conversion errors.
  EXPECT_THROW(c.LoadFromStream(in), Exception);
  EXPECT_EQ(WriteSettingsXml(c), before);
  EXPECT_EQ(c.Header().ToBytes(), header);
  EXPECT_EQ(c.Key(), key);
}

// TruncatedBody keeps 40 body bytes, two AES blocks and a half, so the last block is incomplete.
// 0x80000000 iterations are negative as a signed 32-bit number. Level takes 200 elsewhere but not
// 256, one more than a byte holds. Ratio refuses "1.5" because the decimal separator is a comma.
// The two kind cases use kinds the reader knows, which is why they raise instead of being skipped.
INSTANTIATE_TEST_SUITE_P(
    Container, SettingsContainerBadFile,
    ::testing::Values(
        BadFile{"Empty", ""}, BadFile{"Garbage", std::string(100, 'x')},
        BadFile{"EmptyBody", BodyFile("")}, BadFile{"NoRoot", BodyFile("no xml here")},
        BadFile{"RootWithoutChildren", BodyFile("<kxsettings></kxsettings>")},
        BadFile{"UnknownKdf", BadHeaderFile(1, 2, 0)}, BadFile{"UnknownEncType", BadHeaderFile(2, 1, 0)},
        BadFile{"NegativeIterations", BadHeaderFile(1, 1, 0x80000000U)},
        BadFile{"TruncatedBody", BadHeaderFile(1, 1, 0).substr(0, 48 + 40)},
        BadFile{"NotAnInteger", BodyFile(Property("Mask", 1, "12x"))},
        BadFile{"OutOfRange", BodyFile(Property("Level", 1, "256"))},
        BadFile{"UnknownEnumName", BodyFile(Property("Mode", 3, "tmNever"))},
        BadFile{"UnknownSetElement", BodyFile(Property("Flags", 6, "a,z"))},
        BadFile{"NotAFloat", BodyFile(Property("Ratio", 4, "1.5"))},
        BadFile{"KindNotSuitingProperty", BodyFile(Property("Title", 6, "a"))},
        BadFile{"StringKindForInteger", BodyFile(Property("Count", 18, "5"))},
        BadFile{"NestedPastTheDepthLimit", BodyFile(NestedPastTheLimit())}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- files ---------------------------------------------------------------------------------

TEST(SettingsContainer, FilesRoundTripWithPrivateMode) {
  test::TempDir dir;
  const auto path = dir / "certs.cfg";
  TTestContainer c;
  FillFixture(c);
  // Set by hand so that the save has a flag to clear.
  c.SetModified(true);
  c.SaveToFile(path);
  EXPECT_FALSE(c.Modified());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits; 0600 lets only the owner read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TTestContainer d;
  d.SetModified(true);
  EXPECT_TRUE(d.LoadFromFile(path));
  EXPECT_FALSE(d.Modified());
  EXPECT_EQ(d.FileName(), path);
  EXPECT_EQ(WriteSettingsXml(d), kFixtureBody);
}

TEST(SettingsContainer, LoadFromFileReportsFailureAsFalse) {
  test::TempDir dir;
  TTestContainer c;
  c.Count = 5;
  EXPECT_FALSE(c.LoadFromFile(dir / "missing.cfg"));
  // The name is remembered even though the load failed.
  EXPECT_EQ(c.FileName(), dir / "missing.cfg");
  test::WriteFileBytes(dir / "bad.cfg", "not a container at all");
  EXPECT_FALSE(c.LoadFromFile(dir / "bad.cfg"));
  EXPECT_EQ(c.Count, 5);
}

TEST(SettingsContainer, SaveFailureKeepsTheOldFileAndModified) {
  test::TempDir dir;
  const auto path = dir / "policy.cfg";
  TTestContainer c;
  c.Count = 1;
  c.SaveToFile(path);
  const std::string old = test::ReadFileBytes(path);
  c.Count = 2;
  c.SetModified(true);
  // Unlike LoadFromFile, a failed save raises, and Modified must stay set because the changes are
  // on no disk yet.
  EXPECT_THROW(c.SaveToFile(dir / "no-such-folder" / "policy.cfg"), Exception);
  EXPECT_TRUE(c.Modified());
  EXPECT_EQ(test::ReadFileBytes(path), old);
}

// Writes the whole new file, then dies before the save can rename it into place.
class TDyingContainer : public TTestContainer {
public:
  void SaveToStream(Stream& stream) override {
    // The base class writes first, so the new content is complete when the process dies. SIGKILL
    // cannot be caught, so no destructor or clean-up code runs after it.
    TTestContainer::SaveToStream(stream);
    ::raise(SIGKILL);
  }
};

TEST(SettingsContainerDeathTest, SaveKilledBeforeTheRenameKeepsTheOldFile) {
  // The threadsafe style starts the test program anew for the child instead of continuing from a
  // bare fork, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir dir;
  const auto path = dir / "default.localpolicy";
  TTestContainer c;
  c.Count = 1;
  c.SaveToFile(path);
  const std::string old = test::ReadFileBytes(path);
  EXPECT_EXIT(
      {
        TDyingContainer dying;
        dying.Count = 2;
        dying.SaveToFile(path);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(test::ReadFileBytes(path), old);
  TTestContainer d;
  // The old file must also still load, not just have the same bytes.
  ASSERT_TRUE(d.LoadFromFile(path));
  EXPECT_EQ(d.Count, 1);
}

}  // namespace
}  // namespace kx
