/*
 * Turns ini text into an ordered list of sections and lines, and back. Parse sorts each line into
 * a header, a key with its value, or verbatim text, which is marked by an empty key; lookups skip
 * those lines. Get and Set share FindSection, so they agree on which section a name means. Text
 * writes the list out in order, and Save passes that text to AtomicWriteFile.
 */
#include "core/base/ini_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/base/atomic_file.h"
#include "core/base/exceptions.h"
#include "core/base/text_case.h"

namespace kx {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The profile functions drop one pair of enclosing quotes.
std::string_view Unquote(std::string_view s) {
  // The length test keeps a lone quote character from counting as both ends of a pair.
  if (s.size() >= 2 && ((s.front() == '"' && s.back() == '"') || (s.front() == '\'' && s.back() == '\''))) {
    s = s.substr(1, s.size() - 2);
  }
  return s;
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  // The nameless section takes lines that come before the first header, and it makes
  // sections_.back() valid from the start.
  ini.sections_.push_back({});
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    // If the last line has no line feed, end is the text's size and this step goes past it, which
    // ends the loop.
    pos = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view line = Trim(raw);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      ini.sections_.push_back({std::string(Trim(line.substr(1, line.size() - 2))), {}});
      continue;
    }
    // Only the first equals sign separates; later ones belong to the value.
    const std::size_t eq = line.find('=');
    // A line starting with an equals sign is kept verbatim, because an empty key would be
    // indistinguishable from the verbatim mark.
    if (line.empty() || line.front() == ';' || eq == std::string_view::npos || eq == 0) {
      ini.sections_.back().lines.push_back({"", std::string(raw)});
      continue;
    }
    ini.sections_.back().lines.push_back(
        {std::string(Trim(line.substr(0, eq))), std::string(Unquote(Trim(line.substr(eq + 1))))});
  }
  return ini;
}

IniFile IniFile::Load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return {};
    throw EFileError("Cannot open \"" + path.string() + "\": " + std::strerror(errno));
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw EFileError("Cannot read \"" + path.string() + "\"");
  return Parse(text);
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
  for (auto& s : sections_) {
    // The nameless section is never found by name. When a header occurs twice, the first section
    // answers and keys in the second are not looked up.
    if (!s.name.empty() && SameTextAscii(s.name, name)) return &s;
  }
  return nullptr;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  return const_cast<IniFile*>(this)->FindSection(name);
}

bool IniFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return std::nullopt;
  for (const auto& line : s->lines) {
    if (!line.key.empty() && SameTextAscii(line.key, key)) return line.value;
  }
  return std::nullopt;
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  Section* s = FindSection(section);
  if (s == nullptr) {
    // A blank line keeps sections apart for the human reader.
    if (!sections_.empty() && !(sections_.back().name.empty() && sections_.back().lines.empty())) {
      sections_.back().lines.push_back({"", ""});
    }
    sections_.push_back({std::string(section), {}});
    // Taken after the push_back, which may move the sections; the list does not grow again in this
    // call.
    s = &sections_.back();
  }
  for (auto& line : s->lines) {
    if (!line.key.empty() && SameTextAscii(line.key, key)) {
      // Only the first match changes, the same line that Get reads.
      line.value = value;
      return;
    }
  }
  // New keys go after the last key, before trailing blank lines that separate sections.
  auto insert_at = s->lines.end();
  // For the lines Custom, PortNumber and a blank one, the new key lands before the blank. A
  // comment at the end stops the walk, so the key goes after it.
  while (insert_at != s->lines.begin() && std::prev(insert_at)->key.empty() &&
         Trim(std::prev(insert_at)->value).empty()) {
    --insert_at;
  }
  s->lines.insert(insert_at, {std::string(key), std::string(value)});
}

std::string IniFile::Text() const {
  std::string out;
  for (const auto& s : sections_) {
    if (!s.name.empty()) out += "[" + s.name + "]\n";
    for (const auto& line : s.lines) {
      // Key lines are rebuilt from their parts, so "PortNumber = 25017" comes back as
      // "PortNumber=25017" and enclosing quotes are gone. Verbatim lines keep their spacing.
      out += line.key.empty() ? line.value : line.key + "=" + line.value;
      out += '\n';
    }
  }
  return out;
}

void IniFile::Save(const std::filesystem::path& path, unsigned permissions) const {
  AtomicWriteFile(path, std::string_view(Text()), permissions);
}

}  // namespace kx
