/*
 * Helpers over the IDirectory interface: they look up attribute values in an entry, read single
 * entries and long multi-valued attributes, and prepare text for filters and distinguished names.
 * The readers build a base-scope search and pass it to the directory. ReadAllValues calls
 * ReadEntry repeatedly, using ParseRange to learn from each answer where the next request must
 * start. The escaping functions are independent of any connection, and filter and name escaping
 * are not interchangeable.
 */
#include "platform/directory/directory.h"

#include <charconv>

namespace kx {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes a backslash and two hex digits: '*' (0x2A) becomes \2a.
void AppendEscaped(std::string& out, unsigned char c) {
  out += '\\';
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0x0F];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "member;range=1500-2999" -> (1500, 2999); "member;range=3000-*" -> (3000, nothing).
struct Range {
  std::uint64_t low = 0;
  std::optional<std::uint64_t> high;
};

std::optional<Range> ParseRange(std::string_view name, std::string_view attribute) {
  constexpr std::string_view kOption = ";range=";
  // At least one character must follow the option, which also keeps the substr calls below within
  // the name.
  if (name.size() <= attribute.size() + kOption.size()) return std::nullopt;
  if (!SameIdentifier(name.substr(0, attribute.size()), attribute)) return std::nullopt;
  if (!SameIdentifier(name.substr(attribute.size(), kOption.size()), kOption)) return std::nullopt;
  std::string_view rest = name.substr(attribute.size() + kOption.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  Range range;
  const auto low = rest.substr(0, dash);
  // Comparing the end pointer rejects trailing characters, so "15x-20" is no range.
  if (std::from_chars(low.data(), low.data() + low.size(), range.low).ptr != low.data() + low.size()) {
    return std::nullopt;
  }
  const auto high = rest.substr(dash + 1);
  if (high != "*") {
    std::uint64_t value = 0;
    if (high.empty() ||
        std::from_chars(high.data(), high.data() + high.size(), value).ptr != high.data() + high.size()) {
      return std::nullopt;
    }
    range.high = value;
  }
  return range;
}

}  // namespace

std::optional<std::string> DirectoryEntry::First(std::string_view name) const {
  const auto it = attributes.find(name);
  if (it == attributes.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

const std::vector<std::string>& DirectoryEntry::Values(std::string_view name) const {
  // A static empty list lets a missing attribute be returned by reference. For a present one the
  // reference points into the entry and is valid only as long as it is.
  static const std::vector<std::string> kNone;
  const auto it = attributes.find(name);
  return it == attributes.end() ? kNone : it->second;
}

bool DirectoryEntry::HasValue(std::string_view name, std::string_view value_ignoring_case) const {
  for (const auto& value : Values(name)) {
    if (SameIdentifier(value, value_ignoring_case)) return true;
  }
  return false;
}

std::string ReadDefaultNamingContext(IDirectory& directory) {
  DirectorySearch search;
  search.base = "";
  search.scope = DirectoryScope::Base;
  search.attributes = {"defaultNamingContext"};
  const auto entries = directory.Search(search);
  for (const auto& entry : entries) {
    // An empty value is passed over like a missing one.
    if (auto context = entry.First("defaultNamingContext"); context && !context->empty()) return *context;
  }
  throw EDirectoryError(kLdapNoSuchObject, "The directory names no default naming context.");
}

std::optional<DirectoryEntry> ReadEntry(IDirectory& directory, std::string_view dn,
                                        const std::vector<std::string>& attributes) {
  DirectorySearch search;
  search.base = std::string(dn);
  search.scope = DirectoryScope::Base;
  search.attributes = attributes;
  try {
    auto entries = directory.Search(search);
    if (entries.empty()) return std::nullopt;
    return std::move(entries.front());
  } catch (const EDirectoryError& e) {
    // Only a missing object becomes an empty result; other directory errors reach the caller, who
    // can then tell absence from failure.
    if (e.ResultCode() == kLdapNoSuchObject) return std::nullopt;
    throw;
  }
}

// Asks for the plain attribute first. If the answer is named "member;range=0-1499", its values are
// kept, expected_low becomes 1500 and the next request is "member;range=1500-*". An answer ending
// in "*", or one without a range, is the last. If the entry is gone midway, the values gathered so
// far are returned.
std::vector<std::string> ReadAllValues(IDirectory& directory, std::string_view dn, std::string_view attribute) {
  std::vector<std::string> values;
  std::string asked(attribute);
  // Each part starts where the last ended; a directory that hands out no part, or a part that
  // does not move on, ends the walk rather than loop.
  for (std::uint64_t expected_low = 0;;) {
    auto entry = ReadEntry(directory, dn, {asked});
    if (!entry) return values;
    const std::vector<std::string>* part = nullptr;
    std::optional<Range> range;
    // A directory may return the plain name beside the ranged one; the ranged part wins in
    // whichever order they come.
    for (const auto& [name, attribute_values] : entry->attributes) {
      if (SameIdentifier(name, attribute)) {
        part = &attribute_values;
      } else if (auto parsed = ParseRange(name, attribute)) {
        part = &attribute_values;
        range = parsed;
        break;
      }
    }
    if (part == nullptr) return values;
    values.insert(values.end(), part->begin(), part->end());
    if (!range || !range->high || range->low != expected_low || *range->high < range->low) return values;
    expected_low = *range->high + 1;
    asked = std::string(attribute) + ";range=" + std::to_string(expected_low) + "-*";
  }
}

std::string EscapeFilterValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable: "a(b" becomes "a\28b".
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == 0 || c < 0x20 || c == 0x7F) {
      AppendEscaped(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

// Escapes every byte, for binary values: the bytes 01 FF become \01\ff.
std::string EscapeFilterBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char ch : bytes) AppendEscaped(out, static_cast<unsigned char>(ch));
  return out;
}

std::string EscapeDNValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    const bool first = i == 0;
    const bool last = i + 1 == value.size();
    if (c == 0) {
      out += "\\00";
    } else if (c == '"' || c == '+' || c == ',' || c == ';' || c == '<' || c == '>' || c == '\\' || c == '=' ||
               (first && (c == '#' || c == ' ')) || (last && c == ' ')) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Odd length or a non-hex character gives no result, while empty input gives an empty string.
// "4a6F" yields the bytes 4A 6F.
std::optional<std::string> HexToBytes(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>((high << 4) | low);
  }
  return bytes;
}

}  // namespace kx
