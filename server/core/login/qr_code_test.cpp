/*
 * Checks the QR code generator from the outside. One test reads fixed offsets of the PNG header
 * and then has the zbarimg tool read the image back to the text that went in; the other feeds
 * texts that must raise kx::Exception.
 */
#include "server/core/login/qr_code.h"

#include <gtest/gtest.h>

#include "core/base/exceptions.h"
#include "tests/support/qr_decode.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Joins four bytes with the most significant first, the byte order of PNG integers: 0, 0, 1, 0
// gives 256. The caller makes sure that at + 3 is inside the vector.
std::uint32_t BigEndian(const std::vector<Byte>& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

TEST(QRCode, AGreyImageOf256PixelsThatDecodesToTheText) {
  if (!test::HaveZbarimg()) GTEST_SKIP() << "zbarimg (zbar-tools) is missing";
  const std::string texts[] = {
      "otpauth://totp/Kelvane%20Server:J%C3%BCrgen%20M%C3%BCller?secret=JBFHX9CSUMMI2IFV&issuer=Kelvane%20Server",
      "otpauth://totp/Kelvane Server:Jürgen Müller?secret=JBFHX9CSUMMI2IFV&issuer=Kelvane Server",
      "12345678",
  };
  test::TempDir dir;
  for (const std::string& text : texts) {
    const std::vector<Byte> png = GenerateQRCode(text);
    // The PNG signature (8 bytes) and the IHDR chunk (4 length, 4 type, 13 data, 4 checksum) make
    // 33 bytes, so the fixed offsets below stay in range.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(BigEndian(png, 16), 256u);  // width
    EXPECT_EQ(BigEndian(png, 20), 256u);  // height
    EXPECT_EQ(png[24], 8);                // bits per sample
    EXPECT_EQ(png[25], 0);                // grey
    const fs::path file = dir / "code.png";
    test::WriteFileBytes(file, std::string(png.begin(), png.end()));
    EXPECT_EQ(test::DecodeQRImage(file), text);
  }
}

TEST(QRCode, RefusesWhatCannotBeEncoded) {
  EXPECT_THROW(GenerateQRCode(""), Exception);
  // The explicit length keeps the zero byte inside the text; without it the string would end after
  // "a" and could be encoded.
  EXPECT_THROW(GenerateQRCode(std::string("a\0b", 3)), Exception);
  // Lower-case letters need byte mode, which holds at most 2,953 bytes at level L, far below
  // 8,000.
  EXPECT_THROW(GenerateQRCode(std::string(8000, 'x')), Exception);
}

}  // namespace
}  // namespace kx
