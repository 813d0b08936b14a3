/*
 * Table tests for the text helpers: each row gives an input and the expected result, and a failing
 * row prints its input. The rows concentrate on edges such as empty text, multi-byte characters
 * and letter case.
 */
#include "core/storage/classlib/string_helpers.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

// "\xC3\xA4}" has three bytes but only two characters, so counting bytes would wrongly strip it.
TEST(StringHelpersTest, StripBraces) {
  const std::pair<const char*, const char*> cases[] = {
      {"{9A6DBC50-B8FF-487F-964A-96858296B8F5}", "9A6DBC50-B8FF-487F-964A-96858296B8F5"},
      {"abc", "b"}, {"ab", "ab"}, {"", ""},
      {"{\xC3\xA4}", "\xC3\xA4"},        // three characters, one of two bytes
      {"\xC3\xA4}", "\xC3\xA4}"},        // two characters stay
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StripBraces(in), out) << in;
}

// Trimming happens only at the ends; the blanks inside "Tom & Jerry" stay.
TEST(StringHelpersTest, EscapeXmlText) {
  const std::pair<const char*, const char*> cases[] = {
      {"a&lt;", "a&amp;lt;"},  // an existing entity's ampersand is escaped again
      {"  <'\"> \t\r\n", "&lt;&apos;&quot;&gt;"},
      {" \t ", ""},
      {"Tom & Jerry", "Tom &amp; Jerry"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapeXmlText(in), out) << in;
}

TEST(StringHelpersTest, StripURL) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://www.Intranet/login?x=1", "Intranet/login"},
      {"https://intranet/login#top", "intranet/login"},
      {"ftp://WWW.example.com/a", "WWW.example.com/a"},  // "www." is matched with its case
      {"intranet/a;b", "intranet/a"},
      {"http://a.example&x=1", "a.example"},
      {"no scheme", "no scheme"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StripURL(in), out) << in;
}

TEST(StringHelpersTest, SameURL) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The second row matches without a scheme on one side: both reduce to example.com/ once case is
  // ignored.
  const Case cases[] = {
      {"http://www.Intranet/login?x=1", "https://intranet/login#top", true},
      {"http://www.EXAMPLE.com/", "example.com/", true},
      {"", "?only=query", true},  // two empty results
      {"http://a/x", "http://a/y", false},
      {"http://a/x", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameURL(c.a, c.b), c.same) << c.a << " | " << c.b;
}

}  // namespace
}  // namespace kx
