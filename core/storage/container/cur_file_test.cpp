/*
 * Checks how TCurFile reads a document's clear header, derives the key from it and clears itself.
 * The documents are put together from text pieces, so a test decides what stands in the header,
 * where it ends and how large the body behind it is. Stream tests pass such text to
 * GetInfoFromStream; file tests write into a temporary folder, set FileType and call
 * GetInfoFromFile, which goes by that type. Key tests compare KeyFromPassword with a direct call
 * of DeriveFileKey on the same values.
 */
#include "core/storage/container/cur_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/exceptions.h"
#include "core/storage/container/zip_container.h"
#include "tests/support/stream_doubles.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
const std::string kSalt = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

// The start of a document as the writer lays it out, up to and including the header
// elements given.
std::string DocumentStart(const std::string& elements) {
  // The header element is left open, so that a caller can go on inside it, close it as Document
  // does, or stop halfway to make a damaged file.
  return kDeclaration + "<passwordfile xmlns=\"urn:kelvane:database:15.0\"><header><application>Kelvane</application>" +
         "<encrypted>1</encrypted><compressed>0</compressed>" + elements;
}

// A whole document: header elements, then a Base64-like body of body_size characters.
std::string Document(const std::string& elements, std::size_t body_size) {
  // The body gives a reader that runs past the header something to be caught on: 100 * 1024
  // characters are far more than the 32,768 bytes allowed below.
  std::string body(body_size, 'Q');
  return DocumentStart(elements) + "</header><data>" + body + "</data></passwordfile>";
}

// Kept apart from the fingerprint so that a test can put a long comment between the two. Finding
// the right salt then shows that the header was read to its end.
const std::string kPbkdf2Values = "<authtype>1</authtype><enctype>1</enctype><kdftype>1</kdftype>"
                                  "<kdfiterations>20000</kdfiterations>";
const std::string kFingerprint = "<fingerprint>" + kSalt + "</fingerprint>";
const std::string kPbkdf2Header = kPbkdf2Values + kFingerprint;

// Counts the bytes read through it, to prove that only the header is read.
using CountingStream = test::ForwardingStream;

TEST(CurFileHeader, ReadsEveryHeaderValue) {
  const std::string doc = Document(
      "<kxserver>vault.example.com</kxserver><servertime>45000,25</servertime><serverport>15100</serverport>"
      "<serveruser>alice</serveruser><offline>True</offline><authtype>2</authtype><enctype>1</enctype>"
      "<kdftype>1</kdftype><kdfiterations>50000</kdfiterations><comments>Team &amp; friends</comments>"
      "<dataformat>16</dataformat><hint>Gr\xC3\xBC\xC3\x9F" "e</hint><fingerprint>" + kSalt + "</fingerprint>",
      100);
  MemoryStream stream(doc);
  TCurFile info;
  info.LocalFileName = "kept.kvbd";
  info.GetInfoFromStream(stream);
  EXPECT_EQ(info.KXServer, "vault.example.com");
  // The header writes the fraction with a comma, 45000,25.
  EXPECT_DOUBLE_EQ(info.ServerTime, 45000.25);
  EXPECT_EQ(info.ServerPort, 15100);
  EXPECT_EQ(info.ServerUser, "alice");
  EXPECT_TRUE(info.Offline);
  EXPECT_EQ(info.AuthType, atExtKeyOnly);
  EXPECT_EQ(info.EncType, TEncryptionType::etAES_CBC);
  EXPECT_EQ(info.KDFType, kdfPBKDF2);
  EXPECT_EQ(info.KDFIterations, 50000);
  EXPECT_EQ(info.Comments, "Team & friends");
  // The literal is in two pieces because e is a hex digit and would otherwise be taken into the
  // escape before it.
  EXPECT_EQ(info.Hint, "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(info.KDFSalt, kSalt);
  EXPECT_EQ(info.LocalFileName, "kept.kvbd") << "fields outside the header stay";
  EXPECT_EQ(stream.Position(), 0u);
}

TEST(CurFileHeader, MissingOrUnparsableValuesGiveDefaults) {
  MemoryStream stream(Document("<servertime>45000.25</servertime><serverport>many</serverport>"
                               "<offline>maybe</offline><fingerprint>" + kSalt + "</fingerprint>", 10));
  TCurFile info;
  // A stale value shows that a missing element resets its field and does not leave the old text
  // there.
  info.Comments = "old";
  info.GetInfoFromStream(stream);
  EXPECT_EQ(info.KDFIterations, 4096);
  EXPECT_EQ(info.KDFType, kdfLMD);
  EXPECT_DOUBLE_EQ(info.ServerTime, 0) << "a point is no decimal separator here";
  EXPECT_EQ(info.ServerPort, 0);
  EXPECT_FALSE(info.Offline);
  EXPECT_EQ(info.Comments, "") << "missing texts give empty strings";
}

// 20,000 characters in 25,000 bytes: 15,000 letters and 5,000 two-byte characters.
std::string LongComment() {
  std::string comment(15000, 'c');
  for (int i = 0; i < 5000; ++i) comment += "\xC3\xBC";
  return comment;
}

TEST(CurFileHeader, ReadsOnlyTheHeaderOfALargeDocument) {
  struct Case {
    const char* label;
    std::string comment;
    std::uint64_t max_read;
  };
  // A short header must be found in the first window. The comment of 25,000 bytes needs two
  // doublings, 8,192 to 16,384 to 32,768. The bound of 4 * 8,192 = 32,768 counts each byte once:
  // starting over for each window would read 57,344 bytes and fail.
  const Case cases[] = {
      {"short header", "", kHeaderWindowStart},
      {"20,000-character comment", LongComment(), 4 * kHeaderWindowStart},
  };
  for (const Case& c : cases) {
    const std::string elements =
        kPbkdf2Values + (c.comment.empty() ? "" : "<comments>" + c.comment + "</comments>") + kFingerprint;
    const std::string doc = Document(elements, 100 * 1024);
    CountingStream stream(doc);
    TCurFile info;
    info.GetInfoFromStream(stream);
    EXPECT_EQ(info.KDFSalt, kSalt) << c.label;
    EXPECT_EQ(info.KDFIterations, 20000) << c.label;
    EXPECT_EQ(info.Comments, c.comment) << c.label;
    EXPECT_LE(stream.bytes_read, c.max_read) << c.label;
  }
}

TEST(CurFileHeader, MultiByteCharacterAtTheWindowEdge) {
  // The euro sign's three bytes straddle the end of the first window.
  const std::string before = DocumentStart(kPbkdf2Header + "<comments>");
  // Start and letters fill 8,190 bytes, so 0xE2 and 0x82 are the last two bytes of the first
  // window and 0xAC is the first one behind it. The header has not ended there, so the window must
  // grow and the character must come out whole.
  const std::string comment = std::string(kHeaderWindowStart - 2 - before.size(), 'a') + "\xE2\x82\xAC" + "end";
  const std::string doc = before + comment + "</comments><hint>\xC3\xA4</hint></header><data>QQQQ</data></passwordfile>";
  // Stops the test when the character is not on the edge, since the checks below would then pass
  // without proving anything.
  ASSERT_EQ(static_cast<unsigned char>(doc[kHeaderWindowStart - 2]), 0xE2);
  MemoryStream stream(doc);
  TCurFile info;
  info.GetInfoFromStream(stream);
  EXPECT_EQ(info.Comments, comment);
  EXPECT_EQ(info.Hint, "\xC3\xA4") << "decoded as UTF-8, not as the ANSI fallback";
  EXPECT_EQ(info.KDFSalt, kSalt);
}

TEST(CurFileHeader, DocumentEndingInsideACharacterStaysUtf8) {
  // A damaged file that ends in the middle of its header and of a two-byte character.
  const std::string doc = DocumentStart(kPbkdf2Header + "<hint>Gr\xC3\xBC\xC3\x9F" "e</hint><comments>x\xC3");
  MemoryStream stream(doc);
  TCurFile info;
  // Input that ends before the header does is not refused for that alone. The trailing 0xC3 has to
  // be dropped: with it the text is not valid UTF-8, and the two-byte characters of the hint would
  // be misread.
  info.GetInfoFromStream(stream);
  EXPECT_EQ(info.Hint, "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(info.KDFSalt, kSalt);
}

TEST(CurFileHeader, RefusesTextWithoutAHeader) {
  const std::string cases[] = {
      "",
      "not xml at all",
      kDeclaration + "<passwordfile></passwordfile>",
      kDeclaration + "<passwordfile><data>QQ</data></passwordfile>",
  };
  // The missing header end is not what refuses these texts, as the truncated document above shows;
  // they have no root or no header in it.
  for (const std::string& text : cases) {
    MemoryStream stream(text);
    TCurFile info;
    EXPECT_THROW(info.GetInfoFromStream(stream), EInvalidFileFormat) << text;
  }
}

TEST(CurFileHeader, HeaderThatDoesNotEndWithinTheLargestWindowIsRefused) {
  const std::string doc = Document("<comments>" + std::string(kHeaderWindowMax, 'c') + "</comments>", 10);
  CountingStream stream(doc);
  TCurFile info;
  EXPECT_THROW(info.GetInfoFromStream(stream), EInvalidFileFormat);
  // The comment alone fills the largest window of 1,048,576 bytes. A probe that read on to the end
  // of the file before giving up would still raise, but fail here.
  EXPECT_LE(stream.bytes_read, kHeaderWindowMax);
}

TEST(CurFileInfoFromFile, ReadsDocumentAndContainerHeaders) {
  test::TempDir dir;
  const std::string doc = Document(kPbkdf2Values + "<comments>" + LongComment() + "</comments>" + kFingerprint, 100 * 1024);
  test::WriteFileBytes(dir / "plain.kvbd", doc);
  // The container's main entry gets the same bytes as the plain file, so one set of expectations
  // serves both.
  WriteZipDatabaseEntry(dir / "box.kvbe", [&](Stream& s) { s.WriteBuffer(doc.data(), doc.size()); });

  for (const auto& [name, type] : {std::pair{"plain.kvbd", ftKVBD}, std::pair{"box.kvbe", ftKVBE}}) {
    TCurFile info;
    // The type must be set before GetInfoFromFile, which chooses by it between the file itself and
    // the container's main entry.
    info.FileType = DetectFileTypeOfFile(dir / name);
    ASSERT_EQ(info.FileType, type);
    info.GetInfoFromFile(dir / name);
    EXPECT_EQ(info.KDFSalt, kSalt) << name;
    EXPECT_EQ(info.KDFIterations, 20000) << name;
    EXPECT_EQ(info.EncType, TEncryptionType::etAES_CBC) << name;
  }
}

TEST(CurFileInfoFromFile, ContainerWithoutDocumentIsNotFound) {
  test::TempDir dir;
  TCurFile docs;
  docs.LocalFileName = dir / "box.kvbe";
  MemoryStream content(std::string("file"));
  // Saving an entry's document creates the container, which then has this one entry and no main
  // document.
  docs.SaveDocumentToDB("0123456789abcdef0123456789abcdef", content);
  TCurFile info;
  info.FileType = ftKVBE;
  try {
    info.GetInfoFromFile(dir / "box.kvbe");
    // Needed because the text is checked in the handler only: a call that raised nothing would
    // otherwise pass.
    FAIL() << "no error";
  } catch (const EZipException& e) {
    EXPECT_EQ(std::string(e.what()), kFileNotFoundText);
  }
}

TEST(CurFileInfoFromFile, LegacyKindLeavesTheRecordSoTheKeyIsTheLegacyHash) {
  test::TempDir dir;
  // The length 15 covers the leading byte 0x0E and the 14 characters after it, without the
  // terminating zero.
  test::WriteFileBytes(dir / "old.kvb", std::string("\x0EKVB File v.8.0", 15) + std::string(100, 'x'));
  TCurFile info;
  info.FileType = DetectFileTypeOfFile(dir / "old.kvb");
  ASSERT_EQ(info.FileType, ftKVB);
  info.GetInfoFromFile(dir / "old.kvb");
  EXPECT_EQ(info.KDFType, kdfLMD);
  // A header without a count would have given 4096, so 0 shows that no header was read.
  EXPECT_EQ(info.KDFIterations, 0);
  EXPECT_TRUE(SameKey(info.KeyFromPassword("secret", nullptr), DeriveFileKey("secret", nullptr, kdfLMD, "", 0)));
}

TEST(CurFileKey, DerivesByTheHeadersValues) {
  MemoryStream stream(Document(kPbkdf2Header, 10));
  TCurFile info;
  info.GetInfoFromStream(stream);
  const TKey256 expected = DeriveFileKey("secret", nullptr, kdfPBKDF2, kSalt, 20000);
  EXPECT_TRUE(SameKey(info.KeyFromPassword("secret", nullptr), expected));

  TKey256 external{};
  external.fill(0x5A);
  const TKey256 combined = info.KeyFromPassword("secret", &external);
  // The external key is combined byte by byte with XOR.
  for (std::size_t i = 0; i < combined.size(); ++i) EXPECT_EQ(combined[i], expected[i] ^ 0x5A);

  EXPECT_TRUE(SameKey(info.KeyFromPassword("", nullptr), DeriveFileKey("", nullptr, kdfPBKDF2, kSalt, 20000)))
      << "the empty password gives the built-in key";
}

TEST(CurFileKey, RefusesCraftedIterationCountsAndUnknownKdf) {
  TCurFile info;
  info.KDFType = kdfPBKDF2;
  // This still fits a signed 32-bit number (at most 2,147,483,647), so the range check refuses it
  // and not an overflow.
  info.KDFIterations = 2'000'000'000;
  EXPECT_THROW(info.KeyFromPassword("secret", nullptr), EInvalidFileFormat);
  info.KDFIterations = -1;
  EXPECT_THROW(info.KeyFromPassword("secret", nullptr), EInvalidFileFormat);

  MemoryStream stream(Document("<kdftype>300</kdftype>", 10));
  // The header has no count, so 4096 replaces the -1 and the error below can only come from the
  // KDF type. The value 300 passes the reading and raises once a key is derived.
  info.GetInfoFromStream(stream);
  try {
    info.KeyFromPassword("secret", nullptr);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Unknown KDF type.");
  }
}

TEST(CurFile, ClearGivesTheEmptyRecord) {
  TCurFile info;
  // The fields checked below first get values that differ from the cleared ones, so an untouched
  // record cannot pass.
  info.LocalFileName = "x";
  info.Key.fill(7);
  info.KDFIterations = 5;
  info.FileType = ftKVBE;
  info.Clear();
  EXPECT_EQ(info.LocalFileName, "");
  EXPECT_EQ(info.Key, TKey256{});
  EXPECT_EQ(info.KDFIterations, 0);
  EXPECT_EQ(info.FileType, ftKVBD);
}

}  // namespace
}  // namespace kx
