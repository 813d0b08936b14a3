/*
 * Implements two ways to match texts regardless of case. Identifiers run through an ASCII byte
 * mapping inside one ordering loop, and equality is that ordering returning zero. Names are
 * decoded one code point at a time by a shared helper that both the comparison and the key builder
 * call, so the two fold alike. Nothing here keeps state between calls.
 */
#include "core/model/text_compare.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kx {
namespace {

char AsciiLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Ill-formed bytes get values above the Unicode range, so they never fold onto a character and
// two different ill-formed bytes stay different.
constexpr std::int32_t kIllFormedBase = 0x110000;

// The next folded code point of s at i (advanced).
std::int32_t NextFolded(std::string_view s, std::int32_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  const std::int32_t start = i;
  UChar32 c;
  U8_NEXT(bytes, i, length, c);
  if (c < 0) {
    // U8_NEXT may have stepped over several bytes of a broken sequence. Going back to one past the
    // start makes each such byte count alone: 0xFF yields 0x1100FF.
    i = start + 1;
    return kIllFormedBase + bytes[start];
  }
  return u_foldCase(c, U_FOLD_CASE_DEFAULT);
}

}  // namespace

bool SameIdentifier(std::string_view a, std::string_view b) { return CompareIdentifiers(a, b) == 0; }

int CompareIdentifiers(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not plain char is
    // signed.
    const auto ca = static_cast<unsigned char>(AsciiLowerChar(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiLowerChar(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // The common part is equal here, so the shorter text sorts first: "AB" against "abc" gives -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameName(std::string_view a, std::string_view b) {
  // Offsets are 32-bit because the ICU macros work on them; a longer text would not survive the
  // casts below.
  if (a.size() > INT32_MAX || b.size() > INT32_MAX) return false;
  std::int32_t i = 0, j = 0;
  const auto la = static_cast<std::int32_t>(a.size());
  const auto lb = static_cast<std::int32_t>(b.size());
  while (i < la && j < lb) {
    // Each side advances by its own byte count, so characters of different lengths can match: the
    // three-byte Kelvin sign folds to the one-byte "k".
    if (NextFolded(a, i) != NextFolded(b, j)) return false;
  }
  return i == la && j == lb;
}

std::string FoldName(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(s.size());
  while (i < length) {
    const std::int32_t start = i;
    const std::int32_t c = NextFolded(s, i);
    if (c >= kIllFormedBase) {
      out.push_back(s[static_cast<std::size_t>(start)]);
      continue;
    }
    char buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
    // The macro checks no bounds; U8_MAX_LENGTH has room for any code point, and larger values
    // were handled above.
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), n, c);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpperChar(c);
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLowerChar(c);
  return out;
}

std::string TrimBlanks(std::string_view s) {
  // The bytes are tested as unsigned, otherwise UTF-8 bytes could count as negative and be
  // trimmed. An all-blank text ends with begin == end and gives "".
  std::size_t begin = 0, end = s.size();
  while (begin < end && static_cast<unsigned char>(s[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= ' ') --end;
  return std::string(s.substr(begin, end - begin));
}

}  // namespace kx
