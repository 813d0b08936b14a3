#pragma once
// How the system compares texts without regard to letter case. Two rules, kept in this one place
// so that every lookup agrees:
//   - Identifiers (fingerprints, hashes, directory GUIDs, Azure object and tenant ids, device
//     tokens, permission and file identifiers, XML names and keywords) fold ASCII letters only.
//     They are machine-made, and a wider folding could let two different identifiers match.
//   - Texts people type (entry, folder, template and attachment names, URL masks, user names,
//     user principal names, e-mail addresses and directory paths) use simple Unicode case
//     folding (ICU, one code point to one code point), so "STRASSE" and "strasse" match and
//     "Ärger" and "ärger" match whatever the process locale, while "Straße" and "STRASSE" do
//     not (that needs full folding).
// Under both rules two empty texts are equal and an empty text never equals a non-empty one.

#include <string>
#include <string_view>

namespace kx {

// ---- identifiers: ASCII letters only ----

bool SameIdentifier(std::string_view a, std::string_view b);
// The same test under the name the storage formats use for keywords and XML names.
inline bool SameTextAscii(std::string_view a, std::string_view b) { return SameIdentifier(a, b); }
// Orders identifiers ignoring ASCII case: negative, zero or positive.
int CompareIdentifiers(std::string_view a, std::string_view b);

char AsciiLowerChar(char c);
char AsciiUpperChar(char c);
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);

// ---- names: simple Unicode case folding ----

// Bytes that are not valid UTF-8 are compared as they are, so two different ill-formed bytes
// never match.
bool SameName(std::string_view a, std::string_view b);
// The simple case folding of a name, for use as a key.
std::string FoldName(std::string_view s);

// The document layer's comparisons of the names in entries; ill-formed UTF-8 reads as U+FFFD.
// Equal ignoring letter case.
bool AnsiSameText(std::string_view a, std::string_view b);
// Orders two texts ignoring letter case (by folded code point): negative, zero or positive.
int AnsiCompareText(std::string_view a, std::string_view b);

// The class library's file-mask match, ignoring letter case: "*" matches any run of characters,
// "?" exactly one, "[abc]" and "[a-z]" one of a set, "[!a-z]" one outside it. Every other
// character matches itself. A "[" without its "]" makes the mask match nothing.
bool MatchesMask(std::string_view text, std::string_view mask);

// The class library's Trim: removes characters up to and including the blank (control
// characters and ' ') at both ends.
std::string_view TrimBlanksView(std::string_view s);
std::string TrimBlanks(std::string_view s);

}  // namespace kx
