/*
 * Checks the probe that tells database files apart by their first 64 bytes. A table of byte
 * strings runs through DetectFileType on memory streams, covering the order of the checks, the
 * edge of the probed window and inputs too short to decide. Two further tests cover a stream whose
 * reads fail and the variant that opens a file by name.
 */
#include "core/storage/container/file_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/exceptions.h"
#include "core/base/stream.h"
#include "tests/support/stream_doubles.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

const std::string kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

struct ProbeCase {
  // Becomes the test's name, so it must be unique in the table and hold only letters, digits or
  // underscores.
  const char* label;
  std::string bytes;
  TFileType expected;
};

class FileKindProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(FileKindProbe, DetectsKindAndRewinds) {
  MemoryStream stream(GetParam().bytes);
  // Starts the longer inputs in the middle, so the probe has to go back to the start by itself to
  // see the marker.
  stream.SetPosition(stream.Size() / 2);
  EXPECT_EQ(DetectFileType(stream), GetParam().expected);
  EXPECT_EQ(stream.Position(), 0u);
}

// The root marker "<passwordfile" is 13 bytes long: after 51 spaces it ends exactly at byte 64 and
// is found, after 52 its last letter falls outside. The legacy case passes its length, 15, for the
// length byte and the 14 characters of the magic text.
INSTANTIATE_TEST_SUITE_P(
    Table, FileKindProbe,
    ::testing::Values(
        ProbeCase{"ZipWinsOverXmlText", "PK\x03\x04<passwordfile xmlns=\"x\">", ftKVBE},
        ProbeCase{"BarePK", "PK", ftKVBE},
        ProbeCase{"Legacy", std::string("\x0EKVB File v.8.0", 15) + std::string(10, '\0'), ftKVB},
        ProbeCase{"WritersOwnOutputIsPlainDocument", kXmlDeclaration + "<passwordfile xmlns=\"urn:x\"><header>", ftKVBD},
        ProbeCase{"UpperCaseRoot", kXmlDeclaration + "<PASSWORDFILE><HEADER>", ftKVBX},
        ProbeCase{"RootEndingAtByte64", std::string(51, ' ') + "<passwordfile", ftKVBD},
        ProbeCase{"RootCutByByte64", std::string(52, ' ') + "<passwordfile", ftUnknown},
        ProbeCase{"MixedCaseRoot", kXmlDeclaration + "<PasswordFile>", ftUnknown},
        ProbeCase{"Empty", "", ftUnknown},
        ProbeCase{"OneByte", "P", ftUnknown},
        ProbeCase{"LegacyLengthAlone", "\x0E", ftUnknown},
        ProbeCase{"LegacyLengthWrongLetter", "\x0EXVB File v.8.0", ftUnknown}),
    [](const ::testing::TestParamInfo<ProbeCase>& param_info) { return std::string(param_info.param.label); });

TEST(FileKind, UnreadableStreamIsUnknown) {
  // 100 bytes whose reads fail: the probe answers ftUnknown instead of raising.
  test::FailingStream stream(std::string(100, 'x'), {.read = 0});
  EXPECT_EQ(DetectFileType(stream), ftUnknown);
}

TEST(FileKind, FileProbeAndMissingFile) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "doc.kvbd", kXmlDeclaration + "<passwordfile><header></header></passwordfile>");
  EXPECT_EQ(DetectFileTypeOfFile(dir / "doc.kvbd"), ftKVBD);
  // Opening happens before the probe that turns errors into ftUnknown, so a missing file raises
  // instead.
  EXPECT_THROW(DetectFileTypeOfFile(dir / "missing.kvbd"), EFileError);
}

}  // namespace
}  // namespace kx
