/*
 * Lists a folder's regular files by mask and prunes them by age. KeepLastFiles works on the order
 * List gives, newest first, and deletes from the far end, so a change to the sort changes which
 * files are lost. Both read the folder afresh on each call.
 */
#include "server/core/base/file_list.h"

#include <fnmatch.h>

#include <algorithm>

#include "core/base/exceptions.h"

namespace kx {

namespace fs = std::filesystem;

TFileListBuilder::TFileListBuilder(fs::path directory, std::string extension)
    : FDirectory(std::move(directory)), FMasks{std::move(extension)} {}

TFileListBuilder::TFileListBuilder(fs::path directory, std::vector<std::string> masks)
    : FDirectory(std::move(directory)), FMasks(std::move(masks)) {}

std::vector<TFileListBuilder::TFileRecord> TFileListBuilder::List() const {
  std::vector<TFileRecord> list;
  // Raises when the folder cannot be opened, so pruning a missing folder is an error and not an
  // empty result.
  for (const auto& entry : fs::directory_iterator(FDirectory)) {
    std::error_code ec;
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    const bool match = std::any_of(FMasks.begin(), FMasks.end(), [&](const std::string& mask) {
      // FNM_PERIOD makes a leading dot match only an explicit dot: "*" skips ".hidden".
      return ::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0;
    });
    if (!match) continue;
    const auto time = entry.last_write_time(ec);
    if (ec) continue;  // vanished meanwhile
    list.push_back({name, time});
  }
  std::sort(list.begin(), list.end(), [](const TFileRecord& a, const TFileRecord& b) {
    return a.FTime != b.FTime ? a.FTime > b.FTime : a.FName > b.FName;
  });
  return list;
}

void TFileListBuilder::KeepLastFiles(int count, const std::set<std::string>& keep) const {
  const std::vector<TFileRecord> list = List();
  const std::size_t kept = std::size_t(std::max(count, 0));
  // With 3 files and count 2, only index 2, the oldest, is visited. A spared name is not replaced
  // by a newer victim, so more than count files can remain.
  for (std::size_t i = list.size(); i > kept; --i) {
    const TFileRecord& record = list[i - 1];
    if (keep.count(record.FName) != 0) continue;
    std::error_code ec;
    fs::remove(FDirectory / record.FName, ec);
    if (ec) throw EFileError("Cannot delete \"" + record.FName + "\": " + ec.message());
  }
}

}  // namespace kx
