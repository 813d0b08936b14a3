#pragma once
// Small text routines shared by the storage formats: identifiers in braces, XML text escaping
// for the writers that build their XML themselves, and the URL comparison of entry matching.

#include <string>
#include <string_view>

namespace kx {

// Without its first and last character when it has 3 or more (counted in UTF-16 units, as the
// formats count characters); a shorter text unchanged. "{GUID}" gives "GUID".
std::string StripBraces(std::string_view s);

// Trims blanks and control characters from both ends, then escapes "&" (first, so an existing
// entity is escaped again), "<", ">", "'" and the double quote.
std::string EscapeXmlText(std::string_view s);
// The escaping of EscapeXmlText without the trimming, appended to out.
void AppendXmlEscaped(std::string& out, std::string_view text);

// The part of a URL that entry matching compares: everything up to and including the first
// "://www." (letter case significant) or, when that is absent, the first "://" is removed; the
// rest is cut before the first "#", "&", ";" or "?".
std::string StripURL(std::string_view s);

// True when StripURL of both are equal ignoring (ASCII) letter case; two empty results are equal.
bool SameURL(std::string_view a, std::string_view b);

}  // namespace kx
