#pragma once
// How the object model compares texts without regard to letter case. Two rules, kept here so
// that every lookup agrees:
//   - Identifiers (fingerprints, directory GUIDs, Azure object and tenant ids, device tokens,
//     permission and file identifiers) fold ASCII letters only. They are machine-made, and a
//     wider folding could let two different identifiers match.
//   - Names, user principal names, e-mail addresses and directory paths use simple Unicode case
//     folding (ICU, one code point to one code point), so "STRASSE" and "strasse" match and
//     "Ärger" and "ärger" match, while "Straße" and "STRASSE" do not (that needs full folding).
// Under both rules two empty texts are equal and an empty text never equals a non-empty one.
// Bytes that are not valid UTF-8 are compared as they are.

#include <string>
#include <string_view>

namespace kx {

bool SameIdentifier(std::string_view a, std::string_view b);
// Orders identifiers ignoring ASCII case: negative, zero or positive.
int CompareIdentifiers(std::string_view a, std::string_view b);

bool SameName(std::string_view a, std::string_view b);
// The simple case folding of a name, for use as a key.
std::string FoldName(std::string_view s);

std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);

// Removes characters up to and including the blank (control characters and ' ') at both ends.
std::string TrimBlanks(std::string_view s);

}  // namespace kx
