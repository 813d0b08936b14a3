/*
 * Maps database names to paths below the storage folder, writes and converts documents there, and
 * gives each save a temporary file to rename over its target. The folder and single-file paths are
 * built only after the name check, so a refused name yields no path. A save keeps an exclusive
 * flock on its temporary file while it lives, and the kernel drops that lock when the process
 * dies. The clean-up depends on this to tell a killed save from a running one, and on both sides
 * using the same name pattern.
 */
#include "server/core/databases/database_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/atomic_file.h"
#include "core/base/stream.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/container/document_container.h"
#include "core/storage/container/file_kind.h"
#include "core/storage/document/pass_file.h"
#include "platform/home_folder.h"
#include "server/core/stores/folder_archive.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSavePrefix = "kx";
constexpr std::string_view kSaveSuffix = ".tmp";
// Must equal the number of X in the mkostemps template below, or the clean-up no longer recognises
// the files that saves create.
constexpr std::size_t kSaveRandomLength = 6;

bool IsSaveFileName(std::string_view name) {
  // The length is exact, 2 + 6 + 4 = 12: "kxAbC123.tmp" fits and "kxAbC12.tmp" does not. It also
  // keeps the substr below in range.
  if (name.size() != kSavePrefix.size() + kSaveRandomLength + kSaveSuffix.size()) return false;
  if (!name.starts_with(kSavePrefix) || !name.ends_with(kSaveSuffix)) return false;
  for (const char c : name.substr(kSavePrefix.size(), kSaveRandomLength)) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace

EInvalidDatabaseName::EInvalidDatabaseName(std::string_view name)
    : Exception("The database name \"" + std::string(name) + "\" cannot be the name of a file.") {}

void CheckDatabaseName(std::string_view name) {
  if (!IsValidDatabaseName(name)) throw EInvalidDatabaseName(name);
}

std::string DatabaseFolderName(std::string_view name) {
  // Only the last extension goes: "Team.v2.kvbe" gives "Team.v2.dbp". Names that differ only in
  // it, such as "Team" and "Team.kvbe", share one folder.
  const auto dot = name.rfind('.');
  std::string folder(dot == std::string_view::npos ? name : name.substr(0, dot));
  folder += kDatabaseFolderExtension;
  return folder;
}

fs::path DatabaseFolder(const fs::path& storage_dir, std::string_view name) {
  CheckDatabaseName(name);
  return storage_dir / DatabaseFolderName(name);
}

fs::path DatabaseSingleFile(const fs::path& storage_dir, std::string_view name) {
  CheckDatabaseName(name);
  return storage_dir / std::string(name);
}

fs::path DatabaseDocument(const fs::path& folder) { return folder / std::string(kDatabaseEntryName); }

std::string StoredRelativeName(const fs::path& storage_dir, const fs::path& path) {
  // Works on the text of the paths alone, so a folder that is already deleted can still be named.
  return NativeToStored(path.lexically_normal().lexically_relative(storage_dir.lexically_normal()));
}

void SavePassFileToStream(Stream& stream, TPassFile& document, const TKey256& key) {
  document.SaveToStream(stream, true, key);
}

void SavePassFileToFile(const fs::path& file_name, const TKey256& key, TPassFile& document) {
  AtomicWriteFile(file_name, [&](Stream& stream) { SavePassFileToStream(stream, document, key); }, 0600);
}

void ConvertSingleDatabaseFile(const fs::path& single, const fs::path& folder, std::string_view unsupported) {
  const TFileType kind = DetectFileTypeOfFile(single);
  // Refused before the folder is created, so an unsupported file leaves no empty folder behind.
  if (kind != ftKVBD && kind != ftKVBE) throw Exception(std::string(unsupported));
  fs::create_directories(folder);
  if (kind == ftKVBD) {
    AtomicWriteFile(DatabaseDocument(folder), [&](Stream& out) {
      FileStream in(single, FileStream::Mode::OpenRead);
      CopyStreamWiped(out, in, 0);
    });
  } else {
    UnzipChangedFiles(single, folder);
  }
  // Comes last: when copying or unpacking raises, the single file is still there.
  fs::remove(single);
}

std::uint64_t FolderFilesSize(const fs::path& folder) {
  std::uint64_t size = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    // The link test is needed because is_regular_file follows links and would count the target's
    // size.
    if (it->is_symlink(entry_ec) || !it->is_regular_file(entry_ec)) continue;
    const auto bytes = it->file_size(entry_ec);
    // On failure file_size returns the largest value of its type, which would spoil the sum, so a
    // file that vanished meanwhile is left out.
    if (!entry_ec) size += bytes;
  }
  return size;
}

// ---- saves -----------------------------------------------------------------------------------

DatabaseSaveFile::DatabaseSaveFile(const fs::path& storage_dir) {
  // The file lies in the databases folder itself because a rename cannot cross file systems.
  std::string name = (storage_dir / (std::string(kSavePrefix) + "XXXXXX" + std::string(kSaveSuffix))).string();
  fd_ = ::mkostemps(name.data(), static_cast<int>(kSaveSuffix.size()), O_CLOEXEC);
  if (fd_ < 0) {
    throw EFileError("Cannot create a temporary file in \"" + storage_dir.string() + "\": " + std::strerror(errno));
  }
  path_ = name;
  if (::fchmod(fd_, 0600) != 0 || ::flock(fd_, LOCK_EX) != 0) {
    // Kept first, since close and unlink may overwrite errno. The clean-up is done by hand because
    // no destructor runs for an object whose constructor raises.
    const int error = errno;
    ::close(fd_);
    ::unlink(path_.c_str());
    fd_ = -1;
    throw EFileError("Cannot prepare \"" + path_.string() + "\": " + std::strerror(error));
  }
}

DatabaseSaveFile::~DatabaseSaveFile() {
  // The name goes before the descriptor closes, so the file is never seen there unlocked.
  if (!committed_) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

void DatabaseSaveFile::CommitAs(const fs::path& target) {
  // Without the flush before the rename, a crash could leave the target's name on incomplete
  // content. fsync covers the whole file, including what was written through another descriptor.
  if (::fsync(fd_) != 0) throw EFileError("Cannot flush \"" + path_.string() + "\": " + std::strerror(errno));
  DurableRename(path_, target);
  // Set only after the rename succeeded; if either step raises, the destructor still removes the
  // temporary file.
  committed_ = true;
}

std::size_t RemoveKilledDatabaseSaves(const fs::path& storage_dir) noexcept {
  DIR* dir = ::opendir(storage_dir.c_str());
  if (dir == nullptr) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsSaveFileName(entry->d_name)) continue;
    if (RemoveUnlockedFile(::dirfd(dir), entry->d_name)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace kx
