#pragma once
// Comparisons that ignore letter case for the texts people type: entry and folder names,
// template names, attachment file names and URL masks. They use simple Unicode case folding
// (one code point to one code point, ICU), so "ÄRGER" equals "ärger" whatever the process
// locale. Identifiers made by machines (fingerprints, hashes) compare with SameTextAscii.

#include <string_view>

namespace kx {

// Equal ignoring letter case; two empty texts are equal.
bool AnsiSameText(std::string_view a, std::string_view b);
// Orders two texts ignoring letter case (by folded code point): negative, zero or positive.
int AnsiCompareText(std::string_view a, std::string_view b);

// The class library's file-mask match, ignoring letter case: "*" matches any run of characters,
// "?" exactly one, "[abc]" and "[a-z]" one of a set, "[!a-z]" one outside it. Every other
// character matches itself. A "[" without its "]" makes the mask match nothing.
bool MatchesMask(std::string_view text, std::string_view mask);

}  // namespace kx
