/*
 * Checks the Base64 codec through its stream functions and, in part, through the in-memory ones.
 * Small helpers run a text through a pair of memory streams, so most cases compare plain strings.
 * Encoded output is held against fixed vectors or OpenSSL's encoder, and decoding must then give
 * back the original bytes. Malformed texts must raise the one expected message.
 */
#include "core/base/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base/stream.h"
#include "tests/support/stream_doubles.h"

namespace kx {
namespace {

std::string EncodeViaStream(std::string_view bytes) {
  MemoryStream source(bytes), dest;
  Base64EncodeStream(source, dest);
  return dest.ToString();
}

std::string DecodeViaStream(std::string_view text) {
  MemoryStream source(text), dest;
  Base64DecodeStream(source, dest);
  return dest.ToString();
}

// OpenSSL's encoder as the reference: standard Base64 of the whole input in one piece.
std::string ReferenceBase64(const std::string& bytes) {
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte; its return value leaves
  // the NUL out, so the resize drops it. For 46 bytes: 65 allocated, 64 kept.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string PatternBytes(std::size_t n) {
  std::string bytes(n, '\0');
  // 131 is odd, so any 256 consecutive bytes hold every value once, zero and high-bit bytes
  // included.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return bytes;
}

TEST(Base64Test, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(EncodeViaStream(plain), encoded) << plain;
    EXPECT_EQ(DecodeViaStream(encoded), plain) << encoded;
    EXPECT_EQ(Base64Encode({reinterpret_cast<const Byte*>(plain), std::strlen(plain)}), encoded);
  }
}

TEST(Base64Test, LongInputsEqualStandardBase64OfTheWholeInput) {
  // 45/46 straddle the original chunking; 3072/3073 and 4096*3/4 our own read sizes.
  for (const std::size_t n : {45u, 46u, 47u, 3072u, 3073u, 3074u, 10000u}) {
    // 3072 bytes fill one encoder read exactly; 3073 and 3074 leave one or two bytes for a second
    // read, which alone may pad.
    const std::string bytes = PatternBytes(n);
    const std::string text = EncodeViaStream(bytes);
    EXPECT_EQ(text, ReferenceBase64(bytes)) << n;
    EXPECT_EQ(DecodeViaStream(text), bytes) << n;
  }
}

// Streams that hand out at most 7 bytes per read, as a pipe or socket might.
TEST(Base64Test, ShortReadsDoNotPadInTheMiddle) {
  const std::string bytes = PatternBytes(100);
  test::ForwardingStream source(bytes);
  // 7 is a multiple of neither 3 nor 4: without refilling the buffer, the encoder would pad after
  // 7 bytes and the decoder would reject a cut group.
  source.read_chunk = 7;
  MemoryStream dest;
  Base64EncodeStream(source, dest);
  EXPECT_EQ(dest.ToString(), ReferenceBase64(bytes));

  test::ForwardingStream text(dest.ToString());
  text.read_chunk = 7;
  MemoryStream decoded;
  Base64DecodeStream(text, decoded);
  EXPECT_EQ(decoded.ToString(), bytes);
}

TEST(Base64Test, PaddingGivesFewerBytes) {
  EXPECT_EQ(DecodeViaStream("QQ=="), "A");
  EXPECT_EQ(DecodeViaStream("QUI="), "AB");
  EXPECT_EQ(DecodeViaStream("QUJD"), "ABC");
}

TEST(Base64Test, BadInputRaisesInvalidBase64Character) {
  // Several entries are four characters long, so they fail on the character itself and not on the
  // length check.
  const char* bad[] = {
      "QQ",          // group cut short
      "QUJDQ",       // second group cut short
      "QU JD",       // blank
      "QUJD\r\nQUJD",  // line break
      "QUJD\nQUJD",
      "=QUJ",        // "=" first
      "Q=UJ",        // "=" second
      "QUJ!",        // not in the alphabet
      "QU-D",        // URL-safe alphabet is not accepted
      "Q\xC3\xA4J",  // non-ASCII
  };
  for (const char* text : bad) {
    try {
      DecodeViaStream(text);
      ADD_FAILURE() << "no exception for " << text;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid Base64 Character") << text;
    }
    EXPECT_THROW(Base64Decode(text), Exception) << text;
  }
}

TEST(Base64Test, BytesDecodedBeforeABadCharacterStayInDest) {
  // The first two groups decode to six bytes, which are written before the third group's "!"
  // raises.
  MemoryStream source(std::string_view("QUJDREVG!AAA")), dest;
  EXPECT_THROW(Base64DecodeStream(source, dest), Exception);
  EXPECT_EQ(dest.ToString(), "ABCDEF");
}

}  // namespace
}  // namespace kx
