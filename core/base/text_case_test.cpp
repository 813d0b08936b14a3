/*
 * Tests the comparisons that decode UTF-8 and fold code points, together with the file-mask match.
 * The mask cases are a table run through one parameterized test, so a new rule needs just another
 * row.
 */
#include "core/base/text_case.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(TextCaseTest, SameTextFoldsLettersOfAllScripts) {
  EXPECT_TRUE(AnsiSameText("Mail", "mAIL"));
  EXPECT_TRUE(AnsiSameText("ÄRGER", "ärger"));
  EXPECT_TRUE(AnsiSameText("ПРИВЕТ", "привет"));
  EXPECT_TRUE(AnsiSameText("", ""));
  EXPECT_FALSE(AnsiSameText("", "a"));
  // One text is a prefix of the other here, which checks that leftover characters count as a
  // difference.
  EXPECT_FALSE(AnsiSameText("Mail", "Mails"));
  EXPECT_FALSE(AnsiSameText("Mail", "Mall"));
}

TEST(TextCaseTest, CompareOrdersIgnoringCase) {
  EXPECT_EQ(AnsiCompareText("abc", "ABC"), 0);
  EXPECT_LT(AnsiCompareText("abc", "ABD"), 0);
  EXPECT_GT(AnsiCompareText("b", "A"), 0);
  EXPECT_LT(AnsiCompareText("ab", "ABC"), 0);
}

struct MaskCase {
  const char* text;
  const char* mask;
  bool expected;
};

class MatchesMaskTest : public testing::TestWithParam<MaskCase> {};

TEST_P(MatchesMaskTest, Matches) {
  EXPECT_EQ(MatchesMask(GetParam().text, GetParam().mask), GetParam().expected)
      << GetParam().text << " ~ " << GetParam().mask;
}

// "aaab" against "*a*ab" passes only if the last star can back up. "x[y" fails even against itself
// because its bracket never closes, and "äx" against "Ä?" shows that matching goes by character,
// not by byte.
INSTANTIATE_TEST_SUITE_P(Cases, MatchesMaskTest,
                         testing::Values(MaskCase{"anything", "*", true}, MaskCase{"", "*", true},
                                         MaskCase{"", "?", false}, MaskCase{"abc", "a?c", true},
                                         MaskCase{"abc", "a?", false}, MaskCase{"ABC", "*b*", true},
                                         MaskCase{"a.b.c", "*.c", true}, MaskCase{"a.b.c", "*.b", false},
                                         MaskCase{"xay", "x[abc]y", true}, MaskCase{"xdy", "x[a-c]y", false},
                                         MaskCase{"xdy", "x[!a-c]y", true}, MaskCase{"xBy", "x[a-c]y", true},
                                         MaskCase{"x[y", "x[y", false}, MaskCase{"aaab", "*a*ab", true},
                                         MaskCase{"äx", "Ä?", true}));

}  // namespace
}  // namespace kx
