// Custom fields by name, and the file list of an encrypted-file entry.

#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/storage/document/entry_fields.h"

namespace kx {

namespace {

// Stored paths are Windows paths; the drive colon ends a folder part too (C:x.txt).
constexpr std::string_view kPathDelimiters = "\\/:";

}  // namespace

TPswField& TPswFields::GetField(std::string_view name) const {
  TPswField* field = Find(name);
  if (field == nullptr) throw Exception("Field \"" + std::string(name) + "\" not found.");
  return *field;
}

void TPswFields::SetField(std::string_view name, const TPswField& value) {
  TPswField& field = GetField(name);
  if (&field != &value) value.AssignTo(field);
}

std::string TPswFields::FieldNames() const {
  std::string names;
  for (std::size_t i = 0; i < Count(); ++i) {
    names += Items(i).name;
    names += "\r\n";
  }
  return names;
}

std::string TPswFields::GetUniqueItemName(std::string_view base_name) const {
  std::string name(base_name);
  for (int n = 2; IndexOf(name) >= 0; ++n) name = std::string(base_name) + " (" + std::to_string(n) + ")";
  return name;
}

void TPswFields::AddFiles(std::string_view text) {
  Clear();
  text = TrimBlanksView(text);
  while (!text.empty()) {
    const auto end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    }
    // An empty line names no file.
    if (line.empty()) continue;
    const auto cut = line.find_last_of(kPathDelimiters);
    const std::size_t name_start = cut == std::string_view::npos ? 0 : cut + 1;
    TPswField& field = Add();
    field.name = std::string(line.substr(name_start));
    field.SetValue(line.substr(0, name_start));
  }
}

std::string TPswFields::GetFiles() const {
  std::string files;
  for (std::size_t i = 0; i < Count(); ++i) {
    const TPswField& field = Items(i);
    std::string folder = field.GetValue();
    // A file given without a folder stays relative: only a folder gets the delimiter.
    if (!folder.empty() && kPathDelimiters.find(folder.back()) == std::string_view::npos) {
      const bool forward = folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos;
      folder += forward ? '/' : '\\';
    }
    files += folder;
    files += field.name;
    files += "\r\n";
  }
  return files;
}

}  // namespace kx
