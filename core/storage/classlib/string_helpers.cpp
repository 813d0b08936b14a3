/*
 * Plain functions without shared state that take a text view and either return a new string or
 * append to one. EscapeXmlText trims and leaves the replacing to AppendXmlEscaped, and SameURL
 * compares two results of StripURL.
 */
#include "core/storage/classlib/string_helpers.h"

#include <algorithm>

#include "core/base/code_page.h"
#include "core/base/text_case.h"

namespace kx {

std::string StripBraces(std::string_view s) {
  // Find where the first code point ends and where the last one starts, counting UTF-16 units.
  std::size_t units = 0;
  std::size_t first_end = 0;
  std::size_t last_start = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    // DecodeUtf8 advances pos past the code point, so start keeps where it began.
    const char32_t cp = DecodeUtf8(s, pos);
    units += cp > 0xFFFF ? 2 : 1;
    if (start == 0) first_end = pos;
    last_start = start;
  }
  // Three units need at least two code points, so last_start is never before first_end and the
  // length below can't wrap.
  if (units < 3) return std::string(s);
  return std::string(s.substr(first_end, last_start - first_end));
}

std::string EscapeXmlText(std::string_view s) {
  // Without the cast, UTF-8 bytes from 0x80 up could be negative as char and be trimmed as blanks.
  const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  AppendXmlEscaped(out, s);
  return out;
}

void AppendXmlEscaped(std::string& out, std::string_view text) {
  // One pass gives the same text as replacing "&" first and then the other four.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

std::string StripURL(std::string_view s) {
  if (const auto www = s.find("://www."); www != std::string_view::npos) {
    s.remove_prefix(www + 7);
  } else if (const auto scheme = s.find("://"); scheme != std::string_view::npos) {
    s.remove_prefix(scheme + 3);
  }
  if (const auto cut = s.find_first_of("#&;?"); cut != std::string_view::npos) s = s.substr(0, cut);
  return std::string(s);
}

bool SameURL(std::string_view a, std::string_view b) {
  const std::string x = StripURL(a);
  const std::string y = StripURL(b);
  // Passing both ends makes texts of different length unequal and keeps the comparison inside the
  // shorter one.
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](char p, char q) { return AsciiLowerChar(p) == AsciiLowerChar(q); });
}

}  // namespace kx
