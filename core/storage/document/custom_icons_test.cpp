/*
 * Exercises a document's icons from raw bytes up to whole files: the checksum and the image
 * signatures first, then one icon's images through compression, the XML form, assignment and a
 * component stream. The tests go through the public calls only and compare pictures by inflating
 * them again, so they hold whatever bytes zlib produces. Several start from an icon that already
 * holds other data, because a replaced image must leave nothing of the old one behind. Errors
 * follow two rules that are checked apart: damaged image data is swallowed, malformed Base64 in
 * the XML form raises.
 */
#include "core/storage/document/custom_icons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/base64.h"
#include "core/base/exceptions.h"
#include "core/storage/classlib/component_stream.h"
#include "core/storage/document/pass_file.h"

namespace kx {
namespace {

std::vector<Byte> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// SaveToStream swallows errors, so empty or damaged data gives an empty string here instead of an
// exception.
std::string Inflated(const TIconItem& icon, bool small) {
  MemoryStream out;
  icon.SaveToStream(out, small);
  return out.ToString();
}

// The overload without the small flag writes the XML form; the one with it writes a bare image.
std::string IconXml(const TIconItem& icon) {
  MemoryStream out;
  icon.SaveToStream(out);
  return out.ToString();
}

void ReadIconXml(TIconItem& icon, const std::string& xml) {
  MemoryStream in(xml);
  icon.LoadFromStream(in);
}

TEST(IconCRCTest, IsTheUninvertedCrc32WithBits24To30Cleared) {
  // The usual CRC-32 of these nine digits is 0xCBF43926. Without the final inversion that is
  // 0x340BC6D9, and AND 0x80FFFFFF turns the top byte 0x34 into 0x00.
  EXPECT_EQ(IconCRC(Bytes("123456789")), 0x000BC6D9u);
  // With no bytes the initial value 0xFFFFFFFF is only masked, which leaves 0x80FFFFFF.
  EXPECT_EQ(IconCRC(Bytes("")), 0x80FFFFFFu);
  MemoryStream stream("123456789");
  stream.SetPosition(5);  // the whole stream counts, whatever the position
  EXPECT_EQ(IconCRC(stream), 0x000BC6D9u);
  MemoryStream empty;
  EXPECT_EQ(IconCRC(empty), 0x80FFFFFFu);
}

struct KindCase {
  // A std::string can hold zero bytes, but one built from a bare literal ends at the first zero;
  // cases whose zeros matter therefore pass an explicit length.
  std::string head;
  TImageKind kind;
};

class DetectImageKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(DetectImageKindTest, RecognisesTheSignatureAndRewinds) {
  MemoryStream stream(GetParam().head);
  // Standing at the end, a detector that read from the current position would see no bytes; the
  // kind proves the seek to 0 and the position check proves the rewind.
  stream.SetPosition(stream.Size());
  EXPECT_EQ(DetectImageKind(stream), GetParam().kind);
  EXPECT_EQ(stream.Position(), 0u);
}

// The pairs mark the borders of each signature: "BM" is enough for a bitmap while "B" is not, a
// PNG needs all eight bytes so seven give ikUnknown, and an icon needs 1 in its third byte, where
// 2 gives ikUnknown.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DetectImageKindTest,
    testing::Values(KindCase{"BM\x36\x03\0\0\0\0", TImageKind::ikBitmap},
                    KindCase{"BM", TImageKind::ikBitmap},
                    KindCase{std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), TImageKind::ikPNG},
                    KindCase{std::string("\x89PNG\r\n\x1A", 7), TImageKind::ikUnknown},
                    KindCase{"GIF89a\x10\0", TImageKind::ikGIF},
                    KindCase{"GIF87a", TImageKind::ikGIF},
                    KindCase{"\xFF\xD8\xFF\xE0", TImageKind::ikJPEG},
                    KindCase{std::string("\0\0\x01\0\x01\0\x10\x10", 8), TImageKind::ikIcon},
                    KindCase{std::string("\0\0\x02\0", 4), TImageKind::ikUnknown},
                    KindCase{"B", TImageKind::ikUnknown},
                    KindCase{"", TImageKind::ikUnknown},
                    KindCase{"<svg", TImageKind::ikUnknown}));

TEST(IconItemTest, SetBitmapCompressesAndSetsTheCrcOfTheSmallImage) {
  TIconItems icons;
  TIconItem& icon = icons.Add();
  // Long runs of one letter make sure that the compressed data is smaller than the picture, which
  // the size check below relies on; a picture of a few bytes could grow through the zlib header
  // and checksum.
  const std::string small = "BM" + std::string(300, 'a');
  const std::string large = "BM" + std::string(1200, 'b');
  icon.SetBitmap(Bytes(small), true);
  icon.SetBitmap(Bytes(large), false);
  // The large image was set last, so this also shows that it leaves CRC alone.
  EXPECT_EQ(icon.CRC, IconCRC(Bytes(small)));
  EXPECT_LT(icon.SmallData.Size(), small.size());
  EXPECT_EQ(Inflated(icon, true), small);
  EXPECT_EQ(Inflated(icon, false), large);
  EXPECT_EQ(icons.FindIcon(icon.CRC), 0);
  // Flipping the lowest bit gives a CRC that no icon in the list has.
  EXPECT_EQ(icons.FindIcon(icon.CRC ^ 1), -1);
}

TEST(IconItemTest, LoadFromStreamTakesTheRestOfTheStreamAndEmptyClears) {
  TIconItem icon;
  MemoryStream source("skipIMAGE");
  // Position 4 is just past "skip", so only "IMAGE" may be compressed.
  source.SetPosition(4);
  icon.LoadFromStream(source, false);
  EXPECT_EQ(Inflated(icon, false), "IMAGE");
  MemoryStream empty;
  // An empty source must leave no bytes at all, not the few bytes of a zlib stream with empty
  // content.
  icon.LoadFromStream(empty, false);
  EXPECT_EQ(icon.LargeData.Size(), 0u);
}

TEST(IconItemTest, XmlFormWritesTheCrcSignedAndReadsItBack) {
  TIconItem icon;
  icon.SetIcon(Bytes(std::string("\0\0\x01\0small", 9)), true);
  icon.SetIcon(Bytes(std::string("\0\0\x01\0large", 9)), false);
  // Overrides the CRC that SetIcon computed, to get a value with the top bit set: 0x80001234 is
  // 2147488308, and minus 4294967296 that is -2147478988, the text expected below. Getting it back
  // also shows that reading does not recompute it from the image.
  icon.CRC = 0x80001234u;
  icon.Hidden = true;
  const std::string xml = IconXml(icon);
  EXPECT_EQ(xml, "<?xml version=\"1.0\" encoding=\"utf-8\"?><icon crc=\"-2147478988\" hidden=\"1\"><small>" +
                     Base64Encode(icon.SmallData.Bytes()) + "</small><large>" + Base64Encode(icon.LargeData.Bytes()) +
                     "</large></icon>");
  TIconItem copy;
  ReadIconXml(copy, xml);
  EXPECT_EQ(copy.CRC, 0x80001234u);
  EXPECT_TRUE(copy.Hidden);
  EXPECT_EQ(Inflated(copy, true), std::string("\0\0\x01\0small", 9));
  EXPECT_EQ(Inflated(copy, false), std::string("\0\0\x01\0large", 9));
}

TEST(IconItemTest, XmlCrcTakesSignedAndUnsignedTextAsTheSameBits) {
  TIconItem a, b;
  // -1 and 4294967295 have the same low 32 bits, 0xFFFFFFFF. For hidden, "TRUE" counts in capitals
  // too, while "yes" does not count as true.
  ReadIconXml(a, "<icon crc=\"-1\" hidden=\"TRUE\"/>");
  ReadIconXml(b, "<icon crc=\"4294967295\" hidden=\"yes\"/>");
  EXPECT_EQ(a.CRC, 0xFFFFFFFFu);
  EXPECT_EQ(b.CRC, 0xFFFFFFFFu);
  EXPECT_TRUE(a.Hidden);
  EXPECT_FALSE(b.Hidden);
  // Reuses the icon that holds 0xFFFFFFFF: a missing crc attribute sets 0 and does not keep the
  // old value. Hidden accepts a number other than 1.
  ReadIconXml(a, "<icon hidden=\"2\"></icon>");
  EXPECT_EQ(a.CRC, 0u);
  EXPECT_TRUE(a.Hidden);
}

TEST(IconItemTest, XmlWithoutRootChangesNothing) {
  TIconItem icon;
  icon.SetBitmap(Bytes("BMpicture"), true);
  const auto crc = icon.CRC;
  ReadIconXml(icon, "");
  // The crc of 5 would show up in the check below if the reader skipped the leading blanks.
  ReadIconXml(icon, "  <icon crc=\"5\"/>");  // the reader needs '<' first
  EXPECT_EQ(icon.CRC, crc);
  EXPECT_EQ(Inflated(icon, true), "BMpicture");
}

TEST(IconItemTest, ReadingShorterDataIntoAnExistingIconLeavesNoOldTail) {
  TIconItem icon;
  icon.SetBitmap(Bytes("BM" + std::string(5000, 'x')), true);
  icon.SetBitmap(Bytes("BM" + std::string(5000, 'y')), false);
  TIconItem shorter;
  shorter.SetBitmap(Bytes("BMs"), true);
  shorter.SetBitmap(Bytes("BMl"), false);
  // Without this the test would prove nothing: only data shorter than the old can leave a tail.
  ASSERT_LT(shorter.SmallData.Size(), icon.SmallData.Size());
  icon.SmallData.SetPosition(3);  // wherever the streams happen to stand
  ReadIconXml(icon, IconXml(shorter));
  EXPECT_EQ(icon.SmallData.ToString(), shorter.SmallData.ToString());
  EXPECT_EQ(icon.LargeData.ToString(), shorter.LargeData.ToString());
  EXPECT_EQ(icon.SmallData.Position(), 0u);
  EXPECT_EQ(Inflated(icon, true), "BMs");
}

TEST(IconItemTest, MalformedBase64RaisesAndLeavesTheIconAsItWas) {
  TIconItem icon;
  icon.SetBitmap(Bytes("BMold"), true);
  const auto before = icon.SmallData.ToString();
  const auto crc = icon.CRC;
  try {
    // The small child is valid ("QUJD" is "ABC") and comes before the bad one, so the reader has
    // to decode both before it stores anything, the crc included.
    ReadIconXml(icon, "<icon crc=\"9\"><small>QUJD</small><large>!!!!</large></icon>");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid Base64 Character");
  }
  EXPECT_EQ(icon.SmallData.ToString(), before);
  EXPECT_EQ(icon.CRC, crc);
}

TEST(IconItemTest, DamagedDataIsSwallowed) {
  TIconItem icon;
  // Goes straight into the data stream, past the compression, so that inflating must fail.
  icon.SmallData.WriteBuffer("not zlib", 8);
  EXPECT_EQ(Inflated(icon, true), "");
  MemoryStream encoded;
  icon.EncodeToStream(encoded, false);  // empty data writes nothing
  EXPECT_EQ(encoded.Size(), 0u);
  // Encoding does not inflate, so even damaged data comes out as its Base64 text.
  icon.EncodeToStream(encoded, true);
  EXPECT_EQ(encoded.ToString(), Base64Encode(icon.SmallData.Bytes()));
  icon.LoadFromFile("/nonexistent/icon.png", true);  // swallowed; the data stays
  EXPECT_EQ(icon.SmallData.Size(), 8u);
}

TEST(IconItemTest, AssignCopiesImagesCrcHiddenAndData) {
  TIconItems icons;
  TIconItem& source = icons.Add();
  source.SetBitmap(Bytes("BMsmall"), true);
  source.SetBitmap(Bytes("BMlarge"), false);
  source.Hidden = true;
  TIconItem& dest = icons.Add();
  // The target already has another, longer picture and its own CRC, so the equal values below can
  // only come from replacing them.
  dest.SetBitmap(Bytes("BM" + std::string(900, 'z')), true);
  source.AssignTo(dest);
  EXPECT_EQ(dest.CRC, source.CRC);
  EXPECT_TRUE(dest.Hidden);
  EXPECT_EQ(dest.Small, source.Small);
  EXPECT_EQ(dest.Large, source.Large);
  EXPECT_EQ(dest.SmallData.ToString(), source.SmallData.ToString());
  EXPECT_EQ(dest.LargeData.ToString(), source.LargeData.ToString());
}

// In a component stream (the legacy files) an icon carries its pictures as "Small.Data" and
// "Large.Data" and its compressed images as the blocks "SmallData" and "LargeData".
TEST(IconItemTest, ImagesTravelInComponentStreams) {
  TPassFile doc;
  TIconItem& icon = doc.IconItems.Add();
  icon.SetBitmap(Bytes("BMsmall"), true);
  icon.SetBitmap(Bytes("BMlarge picture"), false);
  icon.Hidden = true;
  doc.IconItems.Add();  // without pictures: nothing of them is written
  MemoryStream stream;
  WriteComponentStream(stream, doc);
  const std::string bytes = stream.ToString();
  // Each name is searched with its length byte in front, 10 for "Small.Data" and 9 for
  // "SmallData". Exactly one hit per name shows that the second, empty icon wrote none of them.
  for (const char* name : {"\x0aSmall.Data", "\x0aLarge.Data", "\x09SmallData", "\x09LargeData"}) {
    const auto first = bytes.find(name);
    EXPECT_NE(first, std::string::npos) << name;
    EXPECT_EQ(bytes.find(name, first + 1), std::string::npos) << name;
  }

  TPassFile back;
  stream.Rewind();
  ReadComponentStream(stream, back);
  ASSERT_EQ(back.IconItems.Count(), 2u);
  const TIconItem& read = back.IconItems.Items(0);
  EXPECT_EQ(read.Small, icon.Small);
  EXPECT_EQ(read.Large, icon.Large);
  EXPECT_EQ(read.SmallData.ToString(), icon.SmallData.ToString());
  EXPECT_EQ(read.LargeData.ToString(), icon.LargeData.ToString());
  EXPECT_EQ(read.CRC, icon.CRC);
  EXPECT_TRUE(read.Hidden);
  EXPECT_EQ(back.IconItems.Items(1).SmallData.Size(), 0u);
  EXPECT_TRUE(back.IconItems.Items(1).Small.empty());
}

}  // namespace
}  // namespace kx
