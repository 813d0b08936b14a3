#pragma once
// Ini-style text files: "[Section]" lines and "key=value" lines. Section and key names compare
// without regard to case, as the Windows profile functions do. The reader accepts LF and CRLF
// line ends; the writer writes LF. Lines it does not understand (comments, blank lines) and keys
// nobody asked for are kept in place, so a rewrite never loses what an administrator added.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class IniFile {
public:
  IniFile() = default;

  static IniFile Parse(std::string_view text);
  // A missing file reads as an empty one; any other read failure raises EFileError.
  static IniFile Load(const std::filesystem::path& path);

  // The value of the first key of that name in the section; empty when absent.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // Replaces the value in place, or appends the key to the section (the section to the file).
  void Set(std::string_view section, std::string_view key, std::string_view value);
  bool HasSection(std::string_view section) const;

  std::string Text() const;
  // Writes the file atomically with the given permission bits.
  void Save(const std::filesystem::path& path, unsigned permissions = 0644) const;

private:
  struct Line {
    std::string key;    // empty for lines kept verbatim
    std::string value;  // the value, or the verbatim text
  };
  struct Section {
    std::string name;  // empty for the lines before the first section header
    std::vector<Line> lines;
  };

  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;

  std::vector<Section> sections_;
};


}  // namespace kx
