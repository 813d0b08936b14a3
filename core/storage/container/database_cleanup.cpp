/*
 * Deletes stored documents that no entry refers to, by taking the stored names and subtracting the
 * referenced ones. Both cleanups get the referenced names from one recursive walk over the two
 * root collections and compare in lower case. The container version swallows errors, while the
 * folder version lets them through.
 */
#include "core/storage/container/database_cleanup.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/container/file_kind.h"
#include "core/storage/container/zip_container.h"
#include "core/storage/document/entry_items.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

void CollectDocumentNames(const TInfo2Items& items, std::set<std::string>& names) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    const TInfo2Item& item = items.Items(i);
    if (item.InfoClass() == icDocument) {
      try {
        names.insert(AsciiLower(item.GetDocumentNameInDB()));
      } catch (const EKXException&) {
        // No valid name: nothing can be stored under it.
      }
    }
    // Done for items of every class, not just folders, so a document below any item counts as
    // referenced.
    CollectDocumentNames(item.SubItems(), names);
  }
}

}  // namespace

std::set<std::string> ReferencedDocumentNames(const TInfo2Items& passwords, const TInfo2Items& trash_can) {
  std::set<std::string> names;
  CollectDocumentNames(passwords, names);
  CollectDocumentNames(trash_can, names);
  return names;
}

void ValidateDatabase(const fs::path& file_name, const TInfo2Items& passwords, const TInfo2Items& trash_can) noexcept {
  try {
    std::error_code ec;
    if (!fs::is_regular_file(file_name, ec) || DetectFileTypeOfFile(file_name) != ftKVBE) return;
    // Sorted by lower-case name, one per name: the stored names of the container.
    std::set<std::string> stray;
    {
      // The inner block closes this reader before the container is opened again for writing.
      const TZipContainer zip(file_name, TZipContainer::Mode::Read);
      for (const std::string& name : zip.Names()) stray.insert(AsciiLower(name));
    }
    stray.erase(std::string(kDatabaseEntryName));
    stray.erase(std::string(kOfflineEntryName));
    for (const std::string& name : ReferencedDocumentNames(passwords, trash_can)) stray.erase(name);
    // Without strays the container is never opened for writing.
    if (stray.empty()) return;
    TZipContainer zip(file_name, TZipContainer::Mode::ReadWrite);
    // The names are in lower case here, which works because entry names compare ignoring letter
    // case.
    for (auto it = stray.rbegin(); it != stray.rend(); ++it) zip.DeleteZipEntry(*it);
    zip.Close();
  } catch (...) {
  }
}

void ValidateDatabaseOnDisk(const fs::path& folder_name, const TInfo2Items& passwords, const TInfo2Items& trash_can) {
  std::error_code ec;
  if (!fs::is_directory(folder_name, ec)) return;
  std::vector<std::pair<std::string, fs::path>> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_name)) {
    // The link itself is looked at, so a link to a folder counts as a file and is removed without
    // touching its target.
    if (entry.symlink_status().type() == fs::file_type::directory) continue;
    const std::string name = entry.path().filename().string();
    const std::string key = AsciiLower(name);
    if (key == kDatabaseEntryName) continue;
    // The lower-case key is for comparing; the path keeps the real spelling, which deleting needs
    // where letter case matters. Collecting first avoids deleting during the directory iteration.
    files.emplace_back(key, entry.path());
  }
  const std::set<std::string> referenced = ReferencedDocumentNames(passwords, trash_can);
  std::sort(files.begin(), files.end());
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    if (referenced.count(it->first) != 0) continue;
    fs::remove(it->second);
  }
}

}  // namespace kx
