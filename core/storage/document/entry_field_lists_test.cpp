/*
 * Checks the lists that belong to an entry: custom fields found by name, file paths split into
 * folder and name and joined again, and transaction numbers with their numbering and their amounts
 * as text. A further test fixes which key protects a field's value, by comparing the stored text
 * with what the protecting functions give directly. That test has to put its key into the second
 * key cache before it writes a value. Tables of cases carry the borders, such as ties in rounding
 * and the ends of the 64-bit range.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/base/exceptions.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/crypto/second_key_cache.h"
#include "core/storage/document/entry_fields.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/tan_amount.h"

namespace kx {
namespace {

// ---- fields by name ------------------------------------------------------------------------

TEST(FieldListsTest, GetUniqueItemName) {
  TPswFields fields;
  EXPECT_EQ(fields.GetUniqueItemName("Note"), "Note");
  // Names compare without regard to case, so "note" takes "Note", and "Note (2)" takes the first
  // candidate, because counting starts at 2. The result is "Note (3)".
  fields.Add().name = "note";
  fields.Add().name = "Note (2)";
  EXPECT_EQ(fields.GetUniqueItemName("Note"), "Note (3)");
  EXPECT_EQ(fields.GetUniqueItemName("Other"), "Other");
}

TEST(FieldListsTest, GetAndSetFieldByName) {
  TPswFields fields;
  // This reference is used after a further Add and after SetField, so the list has to keep its
  // items in place and SetField has to fill the existing item.
  TPswField& pin = fields.Add();
  pin.name = "PIN";
  pin.SetValue("1234");
  fields.Add().name = "Bank";
  EXPECT_EQ(&fields.GetField("pin"), &pin);
  EXPECT_EQ(fields.FieldNames(), "PIN\r\nBank\r\n");

  TPswFields other;
  TPswField& source = other.Add();
  source.name = "PIN";
  source.SetValue("9999");
  source.InputId = "pin-input";
  source.Visible = false;
  fields.SetField("Pin", source);
  // SetField copies the protected text, and it reads back here because neither field has an owning
  // entry, so both use the string key.
  EXPECT_EQ(pin.GetValue(), "9999");
  EXPECT_EQ(pin.InputId, "pin-input");
  EXPECT_FALSE(pin.Visible);
}

TEST(FieldListsTest, AnUnknownNameRaisesAndChangesNothing) {
  TPswFields fields;
  TPswField& pin = fields.Add();
  pin.name = "PIN";
  pin.SetValue("1234");
  TPswField replacement;
  // The different name would show in the checks below if SetField assigned before it looked up the
  // target.
  replacement.name = "X";
  try {
    fields.GetField("TAN");
    ADD_FAILURE() << "GetField did not raise";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Field \"TAN\" not found.");
  }
  EXPECT_THROW(fields.SetField("TAN", replacement), Exception);
  ASSERT_EQ(fields.Count(), 1u);
  EXPECT_EQ(pin.name, "PIN");
  EXPECT_EQ(pin.GetValue(), "1234");
  EXPECT_EQ(TPswFields().FieldNames(), "");
}

// ---- file lists ----------------------------------------------------------------------------

struct FilesCase {
  const char* text;
  std::vector<std::pair<std::string, std::string>> fields;  // name, folder
  // Kept apart from text, since joining ends every line with CR LF and drops empty lines.
  const char* files;
};

class FileListTest : public ::testing::TestWithParam<FilesCase> {};

TEST_P(FileListTest, AddFilesSplitsAndGetFilesJoins) {
  const FilesCase& c = GetParam();
  TPswFields fields;
  // Must be gone afterwards: AddFiles replaces the list and does not append.
  fields.Add().name = "left over";
  fields.AddFiles(c.text);
  // Stops the test before the loop could index past the end of the list.
  ASSERT_EQ(fields.Count(), c.fields.size());
  for (std::size_t i = 0; i < c.fields.size(); ++i) {
    EXPECT_EQ(fields.Items(i).name, c.fields[i].first) << i;
    EXPECT_EQ(fields.Items(i).GetValue(), c.fields[i].second) << i;
  }
  EXPECT_EQ(fields.GetFiles(), c.files);
}

// The second case mixes CR LF, a lone LF, an empty line and outer blanks, and still gives two
// files. In the third, "C:x.txt" is cut after the colon into "C:" and "x.txt", and joining adds no
// backslash because the colon already ends the folder; "plain.txt" has no folder and stays
// relative.
INSTANTIATE_TEST_SUITE_P(
    Paths, FileListTest,
    ::testing::Values(
        FilesCase{"C:\\a\\x.txt\r\nC:\\b\\y.doc", {{"x.txt", "C:\\a\\"}, {"y.doc", "C:\\b\\"}},
                  "C:\\a\\x.txt\r\nC:\\b\\y.doc\r\n"},
        FilesCase{"  \r\n\\\\server\\share\\report.pdf\n\n/home/u/notes.md\r\n  ",
                  {{"report.pdf", "\\\\server\\share\\"}, {"notes.md", "/home/u/"}},
                  "\\\\server\\share\\report.pdf\r\n/home/u/notes.md\r\n"},
        FilesCase{"C:x.txt\r\nplain.txt", {{"x.txt", "C:"}, {"plain.txt", ""}}, "C:x.txt\r\nplain.txt\r\n"},
        FilesCase{"", {}, ""}));

TEST(FieldListsTest, GetFilesAddsTheMissingDelimiter) {
  TPswFields fields;
  TPswField& a = fields.Add();
  a.name = "x.txt";
  a.SetValue("C:\\a");
  TPswField& b = fields.Add();
  b.name = "y.txt";
  b.SetValue("/srv/files");
  // "C:\a" gets a backslash; "/srv/files" contains only forward slashes and so gets one of those.
  EXPECT_EQ(fields.GetFiles(), "C:\\a\\x.txt\r\n/srv/files/y.txt\r\n");
}

// ---- the key each field is protected with --------------------------------------------------

TEST(FieldListsTest, KeyChoicePerKindOfEntry) {
  std::string hash;
  TKey128 key{};
  HashSecondPassword("field-key-choice", hash, key);
  // An entry finds its second key through this cache by its Hash; without the entry the first case
  // would fall back to the string key.
  SecondKeyCache().Add(hash, key);

  struct Case {
    TInfoClass kind;
    bool with_hash;
    bool second_key;
  };
  // Only a password entry with a hash uses the second key. The other kinds have the same hash set
  // and still use the string key.
  const Case cases[] = {
      {icPassword, true, true},      {icPassword, false, false}, {icCreditCard, true, false},
      {icLicense, true, false},      {icIdentity, true, false},  {icEncryptedFile, true, false},
  };
  for (const Case& c : cases) {
    TInfo2Item entry;
    entry.SetInfoClass(c.kind);
    // Has to come before SetValue, which picks the key at the moment of writing.
    if (c.with_hash) entry.Hash = hash;
    TPswField& field = entry.Fields().Add();
    field.SetValue("4111 1111");
    const std::string expected =
        c.second_key ? ProtectStringWithKey("4111 1111", &key) : ProtectString("4111 1111");
    EXPECT_EQ(field.Value, expected) << "kind " << int{c.kind};
    EXPECT_EQ(field.GetValue(), "4111 1111") << "kind " << int{c.kind};
  }

  // A hash whose key was never verified falls back to the string key.
  TInfo2Item unverified;
  std::string other_hash;
  TKey128 other_key{};
  HashSecondPassword("never-cached", other_hash, other_key);
  unverified.Hash = other_hash;
  TPswField& field = unverified.Fields().Add();
  field.SetValue("v");
  EXPECT_EQ(field.Value, ProtectString("v"));
}

// ---- transaction numbers -------------------------------------------------------------------

TEST(TanNumberingTest, NumbersFollowTheCountAndTheHighestNumber) {
  struct Case {
    std::vector<std::string> numbers;
    const char* next;
  };
  // The next number is one above the larger of the count and the highest number: three times "1"
  // gives 3 + 1 = 4, "x" and "12" give 13, and "-5" and "abc" give 2 + 1 = 3.
  const Case cases[] = {
      {{}, "1"},
      {{"1", "2", "7"}, "8"},
      {{"1", "1", "1"}, "4"},
      {{"x", "12"}, "13"},
      {{"-5", "abc"}, "3"},
  };
  for (const Case& c : cases) {
    TTANItems tans;
    for (const auto& number : c.numbers) tans.Add().sNumber = number;
    EXPECT_EQ(tans.GetLastNumber(), c.next) << c.numbers.size();
    // Add must work out the number before the list grows; otherwise an empty list would start with
    // "2".
    EXPECT_EQ(tans.Add().sNumber, c.next);
  }
  TTANItems tans;
  tans.Add();
  tans.Add();
  tans.Delete(0);
  // One item, "2", is left, so the highest number decides and not the count.
  EXPECT_EQ(tans.Add().sNumber, "3") << "after deleting \"1\" of \"1\", \"2\"";
}

// ---- TAN amounts as text -------------------------------------------------------------------

TEST(TanAmountTest, WritingRoundsTheExactValueHalfAwayFromZero) {
  struct Case {
    // In ten-thousandths of a unit; the digit separators below stand where the decimal comma
    // would.
    std::int64_t amount;
    const char* text;
  };
  // Results are padded to eight characters, and longer ones are not cut. 12'3450 is a tie and goes
  // up to 12,35, while 12'3449 stays at 12,34; -49 rounds to zero and loses its sign, but -50 is a
  // tie and becomes -0,01.
  const Case cases[] = {
      {12'5000, "   12,50"},
      {12'3450, "   12,35"},
      {12'3449, "   12,34"},
      {-12'3450, "  -12,35"},
      {-49, "    0,00"},
      {-50, "   -0,01"},
      {50, "    0,01"},
      {1'0050, "    1,01"},  // 1.005 is below the tie in binary floating point
      {1234567'8900, "1234567,89"},
      {INT64_MIN, "-922337203685477,58"},
  };
  for (const Case& c : cases) EXPECT_EQ(TANAmountToText(c.amount), c.text) << c.amount;
}

TEST(TanAmountTest, ReadingRoundsTiesToEven) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> amount;
  };
  // Digits past the fourth are rounded: 0,00005 is half a step and goes to the even 0, 0,00015 is
  // one and a half and goes to 2, and 0,000050001 is just above the tie and gives 1. The value
  // ending in 5808 fits only with a minus sign.
  const Case cases[] = {
      {"   12,50", 12'5000},
      {"12", 12'0000},
      {"-0,5", -5000},
      {"+3,1234", 3'1234},
      {"0,00005", 0},
      {"0,00015", 2},
      {"0,000050001", 1},
      {"-0,00025", -2},
      {"922337203685477,5807", INT64_MAX},
      {"-922337203685477,5808", INT64_MIN},
      {"922337203685477,5808", std::nullopt},
      {"1.5", std::nullopt},
      {"1,2,3", std::nullopt},
      {"", std::nullopt},
      {" , ", std::nullopt},
      {"12 34", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TANAmountFromText(c.text), c.amount) << c.text;
  // Multiples of 100 only, as the text has two decimals: 12'3450 would come back as 12'3500.
  for (const std::int64_t amount : {0LL, 1'0000LL, 12'3400LL, -99'9900LL}) {
    EXPECT_EQ(TANAmountFromText(TANAmountToText(amount)), amount) << "whole cents survive a round trip";
  }
}

}  // namespace
}  // namespace kx
