#include "server/core/base/server_utils.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/base/exceptions.h"

#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Digits and dots only, in the given number of parts.
bool IsNumberedVersion(const std::string& text, int parts) {
  if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != std::string::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
         std::count(text.begin(), text.end(), '.') == parts - 1;
}

TEST(ServerUtils, VersionIsTheProjectVersion) {
  const std::string version = GetExeVersion();
  EXPECT_TRUE(version.starts_with("16.") && IsNumberedVersion(version, 3)) << version;
}

struct SameCase {
  const char* a;
  const char* b;
  bool same;
};

class SameAddress : public testing::TestWithParam<SameCase> {};

TEST_P(SameAddress, ComparesParsedAddresses) {
  const SameCase c = GetParam();
  EXPECT_EQ(SameIPAddress(c.a, c.b), c.same) << c.a << " / " << c.b;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameAddress,
    testing::Values(SameCase{"192.168.001.010", "192.168.1.10", true}, SameCase{"192.168.1.10", "192.168.1.11", false},
                    SameCase{"10.0.0.1", "::ffff:10.0.0.1", false},  // the family is that of the first
                    SameCase{"0:0:0:0:0:0:0:1", "::1", true},        // the session layer's form
                    SameCase{"fe80:0:0:0:0:0:0:150", "FE80::150", true}, SameCase{"::ffff:10.0.0.1", "::ffff:a00:1", true},
                    SameCase{"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0", true}, SameCase{"fe80::1", "fe80::2", false},
                    SameCase{"256.1.1.1", "256.1.1.1", false}, SameCase{"1.2.3", "1.2.3", false},
                    SameCase{"1.2.3.4.5", "1.2.3.4.5", false}, SameCase{"1.2.3.0004", "1.2.3.4", false},
                    SameCase{" 1.2.3.4", "1.2.3.4", false}, SameCase{"1::2::3", "1::2::3", false},
                    SameCase{"1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8:9", false},
                    SameCase{"1:2:3:4:5:6:7:8::", "1:2:3:4:5:6:7:8::", false},
                    SameCase{"fe80::1%eth0", "fe80::1%eth0", false}, SameCase{"[::1]", "[::1]", false},
                    SameCase{"12345::", "12345::", false}, SameCase{":1:2:3:4:5:6:7", ":1:2:3:4:5:6:7", false},
                    SameCase{"garbage", "garbage", false}, SameCase{"", "", false}));

struct RangeCase {
  const char* ip;
  const char* low;
  const char* high;
  bool inside;
};

class AddressRange : public testing::TestWithParam<RangeCase> {};

TEST_P(AddressRange, TestsPartByPart) {
  const RangeCase c = GetParam();
  EXPECT_EQ(IPInRange(c.ip, c.low, c.high), c.inside) << c.ip << " in " << c.low << " - " << c.high;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressRange,
    testing::Values(RangeCase{"10.0.5.7", "10.0.5.0", "10.0.5.255", true},
                    RangeCase{"10.0.6.1", "10.0.5.0", "10.1.0.255", false},  // 6 is not between 5 and 0
                    RangeCase{"192.168.001.050", "192.168.1.1", "192.168.1.100", true},
                    RangeCase{"fe80::150", "fe80::100", "fe80::1ff", true},
                    RangeCase{"fe80::200", "fe80::100", "fe80::1ff", false},
                    RangeCase{"fe80:0:0:0:0:0:0:150", "fe80::100", "fe80::1ff", true},
                    RangeCase{"10.0.5.7", "fe80::100", "fe80::1ff", false},  // the family of the low end
                    RangeCase{"fe80::150", "10.0.5.0", "10.0.5.255", false},
                    RangeCase{"10.0.5.7", "10.0.5.0", "garbage", false}, RangeCase{"x", "10.0.5.0", "10.0.5.255", false},
                    RangeCase{"10.0.5.7", "", "", false}));

struct MaskCase {
  const char* text;
  const char* masked;
};

class Masking : public testing::TestWithParam<MaskCase> {};

TEST_P(Masking, HidesTheMiddle) { EXPECT_EQ(MaskText(GetParam().text), GetParam().masked); }

INSTANTIATE_TEST_SUITE_P(Table, Masking,
                         testing::Values(MaskCase{"abcdefg", "abcdefg"}, MaskCase{"abcdefgh", "abc*efgh"},
                                         MaskCase{"abcdefghij", "abc***ghij"},
                                         MaskCase{"john.doe@example.com", "joh*****@*******.com"},
                                         MaskCase{"ab@@@@@@@cd", "ab@@@@@@@cd"}, MaskCase{"", ""},
                                         // 8 units: "ä" is one unit, "😀" two; the emoji covers units 4-5
                                         MaskCase{"äbc😀fgh", "äbc**fgh"},
                                         MaskCase{"abc\xff\xfe" "fghi", "abc**fghi"}));

TEST(ServerUtils, MakeValidFileNameReplacesTheNineCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b:c", "a_b_c"}, {R"(\/:*?"<>|)", "_________"}, {"plain name.txt", "plain name.txt"}, {"", ""}};
  for (const auto& [name, valid] : cases) EXPECT_EQ(MakeValidFileName(name), valid) << name;
}

TEST(ServerUtils, LocalHostIsOneOfThreeLiterals) {
  const std::pair<const char*, bool> cases[] = {{"localhost", true}, {"LocalHost", true},         {"127.0.0.1", true},
                                                {"0:0:0:0:0:0:0:1", true}, {"::1", false}, {"127.0.0.2", false},
                                                {"localhost.", false},    {"", false}};
  for (const auto& [host, local] : cases) EXPECT_EQ(IsLocalHost(host), local) << host;
}

struct DosCase {
  std::uint32_t dos;
  bool valid;
  DateParts parts;
};

std::uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::uint32_t>((year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 |
                                    second / 2);
}

TEST(ServerUtils, DosDateTimesDecodeOrAreRefused) {
  const DosCase cases[] = {
      {Dos(2024, 2, 29, 23, 59, 58), true, {2024, 2, 29, 23, 59, 58, 0}},
      {Dos(1980, 1, 1, 0, 0, 0), true, {1980, 1, 1, 0, 0, 0, 0}},
      {Dos(2107, 12, 31, 12, 30, 2), true, {2107, 12, 31, 12, 30, 2, 0}},
      {Dos(2023, 2, 29, 0, 0, 0), false, {}},   // no leap year
      {Dos(2023, 13, 1, 0, 0, 0), false, {}},   // month 13
      {Dos(2023, 0, 1, 0, 0, 0), false, {}},    // month 0
      {Dos(2023, 1, 0, 0, 0, 0), false, {}},    // day 0
      {Dos(2023, 1, 1, 24, 0, 0), false, {}},   // hour 24
      {Dos(2023, 1, 1, 0, 60, 0), false, {}},   // minute 60
      {Dos(2023, 1, 1, 0, 0, 60), false, {}},   // seconds field 30 gives 60
  };
  for (const auto& c : cases) {
    TDateTime value = -1;
    EXPECT_EQ(DosDateTimeToDateTime(c.dos, value), c.valid) << std::hex << c.dos;
    if (c.valid) {
      EXPECT_EQ(value, EncodeDateTime(c.parts)) << std::hex << c.dos;
    } else {
      EXPECT_EQ(value, -1) << "unchanged";
    }
  }
}

TEST(ServerUtils, TemporaryFilesAreNewEmptyAndPrivate) {
  test::TempDir dir;
  const fs::path a = CreateTempFileName(dir.Path());
  const fs::path b = CreateTempFileName(dir.Path());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), dir.Path());
  EXPECT_TRUE(a.filename().string().starts_with("kx"));
  EXPECT_EQ(fs::file_size(a), 0u);
  EXPECT_EQ(fs::status(a).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THROW(CreateTempFileName(dir / "missing"), EFileError);
}

TEST(ServerUtils, FileSizeOfFilesOnly) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "f", std::string(1234, 'x'));
  EXPECT_EQ(FileSizeByName(dir / "f"), 1234u);
  EXPECT_EQ(FileSizeByName(dir / "missing"), 0u);
  EXPECT_EQ(FileSizeByName(dir.Path()), 0u);
}

}  // namespace
}  // namespace kx
