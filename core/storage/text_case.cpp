/*
 * Compares and matches UTF-8 texts by folded code points, not by bytes. The two comparisons decode
 * both texts in step and stop at the first difference. The mask match first folds text and mask
 * into arrays, because it must return to earlier positions; as the mask is folded too, [A-Z] works
 * like [a-z].
 */
#include "core/storage/text_case.h"

#include <unicode/uchar.h>

#include <cstddef>
#include <vector>

#include "core/base/code_page.h"

namespace kx {

namespace {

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
          // A range needs an end other than the closing bracket, so in [a-] the dash is an
          // ordinary member.
          if (k + 2 < mask.size() && mask[k + 1] == U'-' && mask[k + 2] != U']') {
            if (text[t] >= mask[k] && text[t] <= mask[k + 2]) in_set = true;
            k += 3;
          } else {
            if (text[t] == mask[k]) in_set = true;
            ++k;
          }
        }
        if (!closed) return false;
        // An empty set closes at once: [] matches no character, [!] matches any one.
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
      // Let the last star take one more character and retry. With "aab" against "*ab", a matches,
      // then a fails against b; the star takes the first a, and "ab" matches from position 1.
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
  // Each text has its own byte position, as equal characters may differ in length: the Kelvin sign
  // takes three bytes, the k it folds to one.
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
  // The text that ran out first sorts first: "ab" comes before "ABC".
  return i == a.size() ? -1 : 1;
}

bool MatchesMask(std::string_view text, std::string_view mask) {
  return MatchFrom(FoldedCodePoints(text), FoldedCodePoints(mask));
}

}  // namespace kx
