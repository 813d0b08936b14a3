/*
 * Checks the stream contract at its edges, in memory and on a real file: gaps, truncation, short
 * reads, byte order, whole-source copies and moves. The file tests work in a temporary directory
 * of their own.
 */
#include "core/base/stream.h"

#include <gtest/gtest.h>

#include "core/base/exceptions.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

TEST(MemoryStream, WritePastEndZeroFillsTheGapAndGrows) {
  MemoryStream s;
  s.SetPosition(4);
  s.WriteBuffer("ab", 2);
  EXPECT_EQ(s.Size(), 6u);
  // The explicit length is needed because a plain C string would end at the first zero.
  EXPECT_EQ(s.ToString(), std::string("\0\0\0\0ab", 6));
  EXPECT_GE(s.Capacity(), 6u);
}

TEST(MemoryStream, SetSizeTruncatesAndClampsThePosition) {
  MemoryStream s(std::string_view("abcdef"));
  s.SetPosition(6);
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2u);
  EXPECT_EQ(s.ToString(), "ab");
  // "cd" was cut off above, so growing again must show zeros and not the old letters.
  s.SetSize(4);
  EXPECT_EQ(s.ToString(), std::string("ab\0\0", 4));
}

TEST(MemoryStream, ReadBufferRaisesOnShortRead) {
  MemoryStream s(std::string_view("abc"));
  char buf[4];
  EXPECT_THROW(s.ReadBuffer(buf, 4), EReadError);
}

TEST(MemoryStream, LittleEndianWords) {
  MemoryStream s;
  s.WriteUInt32(0xB7D50014);
  EXPECT_EQ(s.ToString(), std::string("\x14\x00\xD5\xB7", 4));
  s.Rewind();
  EXPECT_EQ(s.ReadUInt32(), 0xB7D50014u);
}

TEST(MemoryStream, CopyFromZeroCopiesTheWholeSourceFromTheStart) {
  MemoryStream src(std::string_view("hello")), dst;
  // A count of 0 must override this position; copying from here would give just "lo".
  src.SetPosition(3);
  EXPECT_EQ(dst.CopyFrom(src, 0), 5u);
  EXPECT_EQ(dst.ToString(), "hello");
}

TEST(MemoryStream, MoveLeavesTheSourceEmpty) {
  MemoryStream a(std::string_view("xyz"));
  MemoryStream b(std::move(a));
  EXPECT_EQ(b.ToString(), "xyz");
  EXPECT_EQ(a.Size(), 0u);  // NOLINT(bugprone-use-after-move): documents the moved-from state
}

TEST(FileStream, ReadsWritesAndResizes) {
  test::TempDir dir;
  {
    // The inner scope closes this descriptor before the file is reopened for reading.
    FileStream f(dir / "f.bin", FileStream::Mode::Create);
    f.WriteBuffer("0123456789", 10);
    f.SetSize(4);
    EXPECT_EQ(f.Size(), 4u);
    f.Sync();
  }
  FileStream f(dir / "f.bin", FileStream::Mode::OpenRead);
  char buf[8] = {};
  // Asking for 8 bytes of a 4-byte file is a short read, not an error.
  EXPECT_EQ(f.Read(buf, 8), 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
}

TEST(FileStream, MissingFileRaisesWithItsName) {
  test::TempDir dir;
  try {
    FileStream f(dir / "missing", FileStream::Mode::OpenRead);
    FAIL();
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
  }
}

}  // namespace
}  // namespace kx
