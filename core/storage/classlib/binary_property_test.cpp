/*
 * Checks the byte layout of a binary property, the round trip, and how bad counts are refused.
 */
#include "core/storage/classlib/binary_property.h"

#include <gtest/gtest.h>

#include "core/base/exceptions.h"

namespace kx {
namespace {

TEST(BinaryPropertyTest, CountIsEightBytesLittleEndianThenTheBytes) {
  MemoryStream data("abc");
  data.SetPosition(2);  // the whole stream is written, whatever its position
  MemoryStream out;
  WriteBinaryProperty(out, data);
  // The explicit length 11 is needed because the text contains zero bytes.
  EXPECT_EQ(out.ToString(), std::string("\x03\0\0\0\0\0\0\0abc", 11));

  out.Rewind();
  MemoryStream back("longer old content");
  ReadBinaryProperty(out, back);
  EXPECT_EQ(back.ToString(), "abc");
  EXPECT_EQ(back.Position(), 0u);
  EXPECT_EQ(out.Position(), out.Size());
}

TEST(BinaryPropertyTest, EmptyPayloadAndCountBeyondTheStream) {
  // Eight zero bytes are a count of 0 with no payload, which empties data.
  MemoryStream empty_payload(std::string(8, '\0'));
  MemoryStream data("old");
  ReadBinaryProperty(empty_payload, data);
  EXPECT_EQ(data.Size(), 0u);

  // The count is the largest signed 64-bit number while 3 bytes follow. The literal is split so
  // that "abc" does not extend the hex escape.
  MemoryStream huge(std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F" "abc", 11));
  MemoryStream kept("kept");
  EXPECT_THROW(ReadBinaryProperty(huge, kept), EReadError);
  EXPECT_EQ(kept.ToString(), "kept");
  MemoryStream short_count("\x01\x02");
  EXPECT_THROW(ReadBinaryProperty(short_count, kept), EReadError);
}

}  // namespace
}  // namespace kx
