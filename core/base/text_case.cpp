/*
 * Compares, folds, matches and trims text under several case rules. The identifier functions work
 * byte by byte on ASCII letters. The Ansi functions and the mask match decode UTF-8 and fold each
 * code point with Fold, while SameName and FoldName go through NextFolded, which keeps ill-formed
 * bytes distinct. Nothing is shared between calls, and no function depends on the process locale.
 */
#include "core/base/text_case.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/code_page.h"

namespace kx {

namespace {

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
    // U8_NEXT may have skipped several bytes of a broken sequence. Stepping back to one byte makes
    // each count by itself: a lone E2 82 gives 0x1100E2 and then 0x110082.
    i = start + 1;
    return kIllFormedBase + bytes[start];
  }
  return u_foldCase(c, U_FOLD_CASE_DEFAULT);
}

char32_t Fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::vector<char32_t> FoldedCodePoints(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(Fold(DecodeUtf8(text, pos)));
  return out;
}

// Matches text[t..] against mask[m..]; "*" backtracks to its last position only, which is
// enough because a later "*" can absorb whatever an earlier one would have taken.
bool MatchFrom(const std::vector<char32_t>& text, const std::vector<char32_t>& mask) {
  std::size_t t = 0, m = 0;
  std::size_t star_mask = SIZE_MAX, star_text = 0;
  while (t < text.size()) {
    if (m < mask.size() && mask[m] == U'*') {
      // Remembers the mask just after the star and the text where its run ends, so the star starts
      // out matching nothing.
      star_mask = ++m;
      star_text = t;
      continue;
    }
    bool matched = false;
    std::size_t next = m;
    if (m < mask.size()) {
      if (mask[m] == U'?') {
        matched = true;
        next = m + 1;
      } else if (mask[m] == U'[') {
        std::size_t k = m + 1;
        bool negate = false;
        if (k < mask.size() && mask[k] == U'!') {
          negate = true;
          ++k;
        }
        bool in_set = false;
        bool closed = false;
        while (k < mask.size()) {
          if (mask[k] == U']') {
            closed = true;
            break;
          }
          // A range needs an end other than "]", so "[a-]" holds the two characters "a" and "-".
          // Both bounds are already folded, which lets "[A-C]" match "b".
          if (k + 2 < mask.size() && mask[k + 1] == U'-' && mask[k + 2] != U']') {
            if (text[t] >= mask[k] && text[t] <= mask[k + 2]) in_set = true;
            k += 3;
          } else {
            if (text[t] == mask[k]) in_set = true;
            ++k;
          }
        }
        if (!closed) return false;
        matched = in_set != negate;
        next = k + 1;
      } else {
        matched = mask[m] == text[t];
        next = m + 1;
      }
    }
    if (matched) {
      ++t;
      m = next;
    } else if (star_mask != SIZE_MAX) {
      // The last star takes one more character and the rest is retried. For "aaab" and "*a*ab",
      // "b" fails against the third "a", so the second star takes the second "a" and "ab" then
      // matches the end.
      m = star_mask;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == U'*') ++m;
  return m == mask.size();
}

}  // namespace

bool AnsiSameText(std::string_view a, std::string_view b) {
  // Each side keeps its own index because characters that fold alike can differ in length: the
  // Kelvin sign U+212A takes three bytes and folds to the one-byte "k". Comparing sizes first
  // would be wrong.
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (Fold(DecodeUtf8(a, i)) != Fold(DecodeUtf8(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = Fold(DecodeUtf8(a, i));
    const char32_t y = Fold(DecodeUtf8(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i == a.size() && j == b.size()) return 0;
  // The text that ran out is a prefix of the other and sorts first, as "ab" does before "ABC".
  return i == a.size() ? -1 : 1;
}

bool MatchesMask(std::string_view text, std::string_view mask) {
  return MatchFrom(FoldedCodePoints(text), FoldedCodePoints(mask));
}

char AsciiLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIdentifier(std::string_view a, std::string_view b) { return CompareIdentifiers(a, b) == 0; }

int CompareIdentifiers(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned values put bytes from 0x80 up after ASCII whether or not char is signed.
    const auto ca = static_cast<unsigned char>(AsciiLowerChar(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiLowerChar(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameName(std::string_view a, std::string_view b) {
  // ICU's macros index with 32-bit signed integers.
  if (a.size() > INT32_MAX || b.size() > INT32_MAX) return false;
  std::int32_t i = 0, j = 0;
  const auto la = static_cast<std::int32_t>(a.size());
  const auto lb = static_cast<std::int32_t>(b.size());
  while (i < la && j < lb) {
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
    // Folding can change the encoded length, so the character is encoded afresh; the macro checks
    // no bounds, and U8_MAX_LENGTH leaves room for any code point.
    char buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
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

std::string_view TrimBlanksView(std::string_view s) {
  // The casts below keep UTF-8 bytes from 0x80 up from turning negative and being trimmed as
  // blanks. An all-blank text ends with begin equal to end, giving an empty view.
  std::size_t begin = 0, end = s.size();
  while (begin < end && static_cast<unsigned char>(s[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= ' ') --end;
  return s.substr(begin, end - begin);
}

std::string TrimBlanks(std::string_view s) { return std::string(TrimBlanksView(s)); }

}  // namespace kx
