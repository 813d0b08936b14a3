/*
 * Sets the two case rules side by side: identifiers, where only ASCII letters fold, and names,
 * where simple Unicode folding applies. It also checks the folded key and the trimming of blanks.
 * Non-ASCII text is mostly written as byte escapes, so the exact input is visible.
 */
#include "core/base/text_case.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

struct Pair {
  const char* a;
  const char* b;
  bool same;
};

TEST(TextCompareTest, IdentifiersFoldAsciiOnly) {
  const Pair cases[] = {
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {"9a6dbc50-b8ff-487f", "9A6DBC50-B8FF-487F", true},
      {"abc", "abcd", false},
      {"\xC3\xA4", "\xC3\x84", false},  // ä and Ä are not identifier characters: no folding
  };
  for (const auto& c : cases) EXPECT_EQ(SameIdentifier(c.a, c.b), c.same) << c.a << " / " << c.b;
  EXPECT_LT(CompareIdentifiers("abc", "ABD"), 0);
  EXPECT_GT(CompareIdentifiers("b", "A"), 0);
  EXPECT_EQ(CompareIdentifiers("Ab", "aB"), 0);
}

TEST(TextCompareTest, NamesUseSimpleUnicodeFolding) {
  // The literal for "Straße" is split in two because "e" is a hex digit and would otherwise be
  // read as part of the escape before it.
  const Pair cases[] = {
      {"", "", true},
      {"", "Sales", false},
      {"Sales", "", false},
      {"SALES", "Sales", true},
      {"\xC3\x84rger", "\xC3\xA4RGER", true},                     // Ärger / äRGER
      {"\xCE\xA3\xCE\xB9\xCF\x83", "\xCF\x83\xCE\xB9\xCF\x82", true},  // Σισ / σις (final sigma)
      {"Stra\xC3\x9F" "e", "STRASSE", false},                     // ß needs full folding
      {"Sales", "Sale", false},
      {"a\xFF", "A\xFF", true},                                   // ill-formed bytes compare as they are
      {"a\xFF", "a\xFE", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameName(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(TextCompareTest, FoldNameGivesTheKeyThatSameNameCompares) {
  EXPECT_EQ(FoldName("\xC3\x84rger SALES"), "\xC3\xA4rger sales");
  // The ill-formed byte must pass through unchanged, so that the key still tells it from "a\xFE".
  EXPECT_EQ(FoldName("a\xFF"), "a\xFF");
  EXPECT_EQ(FoldName(""), "");
}

TEST(TextCompareTest, TrimBlanksRemovesControlCharactersAndBlanks) {
  // The blank between the words stays; only the ends are trimmed.
  EXPECT_EQ(TrimBlanks(" \t one two\r\n"), "one two");
  EXPECT_EQ(TrimBlanks("   "), "");
}

}  // namespace
}  // namespace kx
