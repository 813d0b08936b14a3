#include "core/base/code_page.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(CodePage1252, HighControlRangeRoundTripsIncludingUndefinedBytes) {
  for (int b = 0x80; b <= 0x9F; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = AnsiToUtf8(byte);
    EXPECT_EQ(Utf8ToAnsi(utf8), byte) << "byte " << b;
  }
}

TEST(CodePage1252, KnownMappings) {
  struct Case { std::string utf8; std::string ansi; };
  const Case cases[] = {
      {"\xE2\x82\xAC", "\x80"},          // euro sign
      {"\xC2\x81", "\x81"},              // undefined byte: C1 control of the same value
      {"\xC2\x9D", "\x9D"},
      {"\xC5\xB8", "\x9F"},              // Y with diaeresis
      {"\xC3\xA4\xC3\x9F", "\xE4\xDF"},  // a-umlaut, sharp s
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
    EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8) << c.utf8;
  }
}

TEST(CodePage1252, UnmappableAndMalformedBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToAnsi("\xD0\x96\xE4\xB8\xAD"), "??");   // Cyrillic Zhe, a CJK ideograph
  EXPECT_EQ(Utf8ToAnsi("\xF0\x9F\x98\x80"), "?");         // one code point outside the BMP
  EXPECT_EQ(Utf8ToAnsi("a\xFF" "b"), "a?b");              // malformed byte
  EXPECT_EQ(Utf8ToAnsi("\xC2\x80"), "?");                 // U+0080 is not in windows-1252
}

TEST(Utf8, ValidityTable) {
  struct Case { std::string bytes; bool valid; };
  const Case cases[] = {
      {"", true},
      {"plain ascii longer than eight bytes", true},
      {"M\xC3\xBCller", true},
      {"\xEF\xBF\xBD", true},            // U+FFFD itself
      {"\xF0\x9F\x98\x80", true},        // outside the BMP
      {"\xC0\xAF", false},                // overlong
      {"\xED\xA0\x80", false},            // surrogate
      {"\xF4\x90\x80\x80", false},        // past U+10FFFF
      {"abcdefgh\xE4\xB8", false},         // cut short after the ASCII fast path
      {"\x80", false},                     // stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(CodePage1252, OnlyThisCodePageIsAvailable) {
  EXPECT_EQ(AnsiCodePage(), 1252u);
  EXPECT_THROW(SetAnsiCodePage(1251), std::exception);
  EXPECT_EQ(AnsiCodePage(), 1252u);
}

}  // namespace
}  // namespace kx
