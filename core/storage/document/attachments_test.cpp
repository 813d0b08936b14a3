/*
 * Exercises attachments from loading through compression to restoring, by way of streams, files,
 * assignment and component streams. Most checks compare the inflated content, so they do not
 * depend on the exact bytes zlib produces. The last test builds the expected block byte by byte,
 * because that layout must stay readable, and then corrupts it.
 */
#include "core/storage/document/attachments.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/base/base64.h"
#include "core/base/exceptions.h"
#include "core/storage/classlib/component_stream.h"
#include "core/storage/document/entry_item.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

// Inflates into a fresh stream, so the result holds nothing but this attachment's content.
std::string Restored(const TAttachment& attachment) {
  MemoryStream out;
  attachment.SaveToStream(out);
  return out.ToString();
}

TEST(AttachmentTest, TenThousandRepeatedBytesCompressSmallAndRestoreExactly) {
  TAttachments attachments;
  TAttachment& a = attachments.Add();
  const std::string content(10'000, 'Q');
  MemoryStream source(content);
  a.LoadFromStream(source);
  EXPECT_GT(a.Data.Size(), 0u);
  EXPECT_LT(a.Data.Size(), 100u);
  EXPECT_EQ(Restored(a), content);
  EXPECT_EQ(attachments.TotalSize(), static_cast<std::int32_t>(a.Data.Size()));
}

TEST(AttachmentTest, LoadFromStreamReplacesDataAndStartsAtThePosition) {
  TAttachment a;
  MemoryStream first(std::string(5000, 'x'));
  a.LoadFromStream(first);
  MemoryStream second("headerBODY");
  // Position 6 is just behind "header", so only "BODY" may be taken, and none of the 5000 bytes
  // loaded before may remain.
  second.SetPosition(6);
  a.LoadFromStream(second);
  EXPECT_EQ(Restored(a), "BODY");
}

TEST(AttachmentTest, ConstructionTakesTheTimeAndEncodeOfEmptyWritesNothing) {
  // The fake clock has to be set before the attachment is constructed, since the constructor reads
  // the time.
  test::ScopedFakeClock clock;
  clock->SetLocal({2024, 5, 6, 7, 8, 9, 0});
  TAttachment a;
  EXPECT_DOUBLE_EQ(a.LastModified, EncodeDateTime({2024, 5, 6, 7, 8, 9, 0}));
  MemoryStream out;
  a.EncodeToStream(out);
  // out is still empty here, which lets the second encoding be compared as a whole.
  EXPECT_EQ(out.Size(), 0u);
  MemoryStream source("abc");
  a.LoadFromStream(source);
  a.EncodeToStream(out);
  EXPECT_EQ(out.ToString(), Base64Encode(a.Data.Bytes()));
}

TEST(AttachmentTest, AssignOntoALongerAttachmentLeavesExactlyTheSourceBytes) {
  TAttachments attachments;
  TAttachment& source = attachments.Add();
  source.FileName = "short.txt";
  source.OriginalPath = "C:\\docs\\";
  source.LastModified = 45000.5;
  MemoryStream small("tiny");
  source.LoadFromStream(small);
  TAttachment& dest = attachments.Add();
  // The varied tail helps keep the target's compressed data longer than the source's. Overwriting
  // without clearing first would leave old bytes at the end.
  MemoryStream big(std::string(20000, '\x01') + "random tail 1234567890");
  dest.LoadFromStream(big);
  ASSERT_GT(dest.Data.Size(), source.Data.Size());
  source.AssignTo(dest);
  EXPECT_EQ(dest.FileName, "short.txt");
  EXPECT_EQ(dest.OriginalPath, "C:\\docs\\");
  EXPECT_DOUBLE_EQ(dest.LastModified, 45000.5);
  EXPECT_EQ(dest.Data.ToString(), source.Data.ToString());
  EXPECT_EQ(Restored(dest), "tiny");
}

TEST(AttachmentTest, AssignToAnotherClassRaises) {
  TAttachment a;
  TStrings lines;
  EXPECT_THROW(a.AssignTo(lines), EConvertError);
}

TEST(AttachmentTest, DamagedDataRaisesTheDecompressorsError) {
  TAttachment a;
  // Writing to Data directly bypasses compression. A zlib header needs 8 in the low half of its
  // first byte; 'g' is 0x67 and has 7.
  a.Data.WriteBuffer("garbage!", 8);
  MemoryStream out;
  EXPECT_THROW(a.SaveToStream(out), EDecompressionError);
}

TEST(AttachmentTest, FilesRoundTripAndTakeTheFileTime) {
  test::TempDir dir;
  const std::string content = "line 1\nline 2\n" + std::string(3000, 'z');
  test::WriteFileBytes(dir / "in.txt", content);
  // A time 40 days back cannot be mistaken for the moment of loading. It is set after the write,
  // which would otherwise replace it.
  const auto when = std::chrono::file_clock::now() - std::chrono::hours(24 * 40);
  std::filesystem::last_write_time(dir / "in.txt", when);

  TAttachment a;
  a.FileName = "kept.txt";
  a.LoadFromFile(dir / "in.txt");
  EXPECT_EQ(a.FileName, "kept.txt");
  const TDateTime expected = LocalFromSystem(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(when)));
  // TDateTime counts days, so 1/86400 allows a difference of one second.
  EXPECT_NEAR(a.LastModified, expected, 1.0 / 86400.0);
  a.SaveToFile(dir / "out.txt");
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), content);
  EXPECT_THROW(a.LoadFromFile(dir / "missing.txt"), Exception);
}

TEST(AttachmentsTest, FindAndIndexOfIgnoreLetterCase) {
  TAttachments attachments;
  attachments.Add().FileName = "Report.PDF";
  attachments.Add().FileName = "Übersicht.docx";
  EXPECT_EQ(attachments.Find("report.pdf"), &attachments.Items(0));
  // The umlaut needs case folding beyond ASCII.
  EXPECT_EQ(attachments.IndexOf("ÜBERSICHT.DOCX"), 1);
  // Only whole names match; a name without its extension finds nothing.
  EXPECT_EQ(attachments.Find("report"), nullptr);
  EXPECT_EQ(attachments.IndexOf("nothing"), -1);
}

TEST(AttachmentsTest, CollectionAssignCopiesTheData) {
  TAttachments source;
  MemoryStream content("payload");
  source.Add().LoadFromStream(content);
  source.Items(0).FileName = "p.bin";
  TAttachments copy;
  // Data is registered as a binary block and not among the plain properties, and must still arrive
  // in the copy.
  AssignPublished(source, copy);
  ASSERT_EQ(copy.Count(), 1u);
  EXPECT_EQ(copy.Items(0).FileName, "p.bin");
  EXPECT_EQ(Restored(copy.Items(0)), "payload");
}

// In a component stream (the legacy files) the content is the block "Data": kind 10, the block's
// length, then the content's 64-bit little-endian byte count and the content.
TEST(AttachmentTest, ContentTravelsInComponentStreamsAsTheDataBlock) {
  TInfo2Item entry;
  TAttachment& attachment = entry.Attachments().Add();
  attachment.FileName = "notes.txt";
  MemoryStream content(std::string_view("some notes"));
  attachment.LoadFromStream(content);
  entry.Attachments().Add().FileName = "empty.txt";
  MemoryStream stream;
  WriteComponentStream(stream, entry);
  const std::string bytes = stream.ToString();
  const auto n = static_cast<char>(attachment.Data.Size());
  // The name's length, the name and the kind take 6 bytes, the block length n + 8 takes 4, and the
  // 64-bit count follows. The literal is split after \x04 because the D and a of "Data" would be
  // read as further hex digits. Single bytes suffice for the numbers because the content is tiny.
  const std::string block = std::string("\x04" "Data\x0a") + static_cast<char>(n + 8) + std::string(3, '\0') + n +
                            std::string(7, '\0') + std::string(attachment.Data.ToString());
  EXPECT_NE(bytes.find(block), std::string::npos);
  // The search resumes behind the first block, so a hit could only come from the empty attachment.
  EXPECT_EQ(bytes.find("Data", bytes.find(block) + block.size()), std::string::npos) << "an empty content is not written";

  TInfo2Item back;
  stream.Rewind();
  ReadComponentStream(stream, back);
  ASSERT_EQ(back.Attachments().Count(), 2u);
  EXPECT_EQ(Restored(back.Attachments().Items(0)), "some notes");
  EXPECT_EQ(back.Attachments().Items(1).Data.Size(), 0u);

  // A byte count beyond the block is refused before anything is allocated for it.
  std::string lying = bytes;
  // Offset 10 is the lowest byte of the count, behind 6 bytes of name and kind and 4 of block
  // length. The count now claims one byte more than the block holds.
  lying[bytes.find(block) + 10] = static_cast<char>(n + 1);
  MemoryStream damaged(lying);
  TInfo2Item refused;
  EXPECT_THROW(ReadComponentStream(damaged, refused), EComponentStreamError);
}

}  // namespace
}  // namespace kx
