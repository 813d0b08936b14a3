/*
 * Builds one backup zip in a private work folder and renames it into place when it is finished,
 * and does the housekeeping around it: naming, ageing and deleting backups, clearing abandoned
 * work folders and appending log lines. WriteBackupArchive copies first and compresses second:
 * databases are packed under their locks, settings and log are copied, and only after the
 * before_compress hook does libzip read those copies. The list gathered while copying fixes the
 * order of the zip's entries. Names made by BackupFileName are the ones IsBackupFileName accepts,
 * and DeleteOldBackupFiles leaves other names alone.
 */
#include "server/core/upkeep/server_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/base/atomic_file.h"
#include "core/base/exceptions.h"
#include "core/base/private_folder.h"
#include "core/storage/container/zip_container.h"
#include "platform/os_error_text.h"
#include "server/core/stores/folder_archive.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackupDatabaseFolderExtension = ".dbp";
constexpr std::string_view kInnerContainerExtension = ".kvbe";
constexpr std::string_view kLogCopyExtension = ".~log";
// 365.25 / 12, the mean length of a month.
constexpr double kDaysPerMonth = 30.4375;
// zlib's default level: libzip's own default (9) costs about three times the time for little gain.
constexpr zip_uint32_t kDeflateLevel = 6;

// zip_discard frees the archive without writing it, so an exception before zip_close produces no
// output. A successful zip_close frees the handle itself, and the owner must then let go of it.
struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

// True for empty text as well; the caller passes pieces of fixed length.
bool IsDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string TwoDigits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value % 100);
  return buffer;
}

void SyncPath(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFileError("Cannot open \"" + path.string() + "\": " + ErrnoText(errno));
  const int rc = ::fsync(fd);
  // Saved at once, because close may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw EFileError("Cannot flush \"" + path.string() + "\": " + ErrnoText(err));
}

// A copy (mode 0600) of a file that may change meanwhile: the archive then reads one fixed size.
// False when the source does not exist.
bool CopyIfExists(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // With an error code, a source that is missing or cannot be examined gives false instead of an
  // exception. Failures of the copy itself still throw.
  if (from.empty() || !fs::is_regular_file(from, ec)) return false;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
  return true;
}

// The database folders "*.dbp" of the databases folder, by name.
std::vector<std::string> DatabaseFolders(const fs::path& storage_dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(storage_dir)) {
    if (item.is_symlink() || !item.is_directory()) continue;
    const std::string name = item.path().filename().string();
    // The strict comparison skips a folder named just ".dbp", which would leave an empty base
    // name.
    if (name.size() > kBackupDatabaseFolderExtension.size() && name.ends_with(kBackupDatabaseFolderExtension)) {
      names.push_back(name);
    }
  }
  // Directory iteration has no defined order; sorting makes the order of locking and of the zip's
  // entries repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// libzip only notes the path here and reads the file during zip_close, so the file must stay in
// place and unchanged until then.
void AddFileEntry(zip_t* archive, const fs::path& file, const std::string& entry_name) {
  zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
  if (source == nullptr) throw EZipException("Cannot add \"" + entry_name + "\": " + zip_strerror(archive));
  const zip_int64_t index = zip_file_add(archive, entry_name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    // zip_file_add takes over the source only when it succeeds; after a failure it still belongs
    // to this function.
    zip_source_free(source);
    throw EZipException("Cannot add \"" + entry_name + "\": " + zip_strerror(archive));
  }
  if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel) != 0) {
    throw EZipException("Cannot add \"" + entry_name + "\": " + zip_strerror(archive));
  }
}

}  // namespace

// Fractions of a second are dropped, so two starts within one second give the same name.
std::string BackupFileName(TDateTime start) {
  const DateParts p = DecodeDateTime(start);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d_%02d%02d%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return std::string(buffer) + std::string(kBackupFileSuffix);
}

bool IsBackupFileName(std::string_view name) {
  // "YYYYMMDD_hhnnss" + suffix
  if (name.size() != 15 + kBackupFileSuffix.size() || !name.ends_with(kBackupFileSuffix)) return false;
  // The length test makes these offsets valid: digits at 0 to 7, "_" at 8, digits at 9 to 14. Only
  // the shape counts, so "99999999_999999" plus the suffix passes although it is no date.
  return IsDigits(name.substr(0, 8)) && name[8] == '_' && IsDigits(name.substr(9, 6));
}

fs::path WriteBackupArchive(const BackupSources& sources, const fs::path& backup_folder, const std::string& file_name) {
  const fs::path folder = fs::absolute(backup_folder);
  // Lies inside the backup folder so that the final rename stays within one file system.
  PrivateFolder work(folder, kBackupWorkFolderPrefix);

  // The databases: each copied into a stored container under its lock.
  std::vector<std::pair<fs::path, std::string>> entries;
  for (const std::string& name : DatabaseFolders(sources.storage_dir)) {
    const std::string entry_name =
        name.substr(0, name.size() - kBackupDatabaseFolderExtension.size()) + std::string(kInnerContainerExtension);
    const fs::path container = work.Path() / entry_name;
    auto copy = [&] { PackFolderToArchive(sources.storage_dir / name, container); };
    try {
      if (sources.under_database_lock) {
        // The hook has to run copy before it returns: copy refers to locals of this loop pass, and
        // the container is listed as an entry straight afterwards.
        sources.under_database_lock(name, copy);
      } else {
        copy();
      }
      entries.emplace_back(container, entry_name);
    } catch (const std::exception& e) {
      if (!sources.database_failed) throw;
      // The container may be half written. It was not listed, since emplace_back is the last step
      // of the try block, so removing the file leaves no trace of this database in the archive.
      std::error_code ec;
      fs::remove(container, ec);
      sources.database_failed(name, e.what());
    }
  }
  const fs::path settings_copy = work.Path() / std::string(kSettingsEntryName);
  if (CopyIfExists(sources.settings_file, settings_copy)) entries.emplace_back(settings_copy, kSettingsEntryName);
  if (!sources.log_file.empty()) {
    // "server.log" becomes "server.~log".
    const std::string log_entry = sources.log_file.stem().string() + std::string(kLogCopyExtension);
    const fs::path log_copy = work.Path() / log_entry;
    if (CopyIfExists(sources.log_file, log_copy)) entries.emplace_back(log_copy, log_entry);
  }
  if (sources.before_compress) sources.before_compress();

  // The archive, deflated, under a name that no reader takes for a backup.
  const fs::path partial = work.Path() / "backup.partial";
  int error = 0;
  ArchivePtr archive(zip_open(partial.c_str(), ZIP_CREATE | ZIP_EXCL, &error));
  if (!archive) {
    // Without an archive there is no handle to ask for a message, so the code goes through a
    // temporary zip_error_t. Its text is copied before zip_error_fini frees it.
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    const std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw EZipException("Cannot create \"" + partial.string() + "\": " + text);
  }
  for (const auto& [file, name] : entries) AddFileEntry(archive.get(), file, name);
  // Reading and deflating the files happens in this call. On failure the handle stays valid, which
  // the message needs, and ArchivePtr then discards it.
  if (zip_close(archive.get()) != 0) {
    throw EZipException("Cannot write \"" + file_name + "\": " + zip_strerror(archive.get()));
  }
  archive.release();  // closed
  if (entries.empty()) {
    // libzip writes no file for an archive without entries.
    static constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};
    // The length is passed explicitly because the bytes after the first four are zero; a view made
    // from the pointer alone would end there.
    AtomicWriteFile(partial, std::string_view(kEmptyArchive, sizeof kEmptyArchive), 0600);
  }
  // Set before the rename, so the archive never appears under its final name with wider
  // permissions.
  if (::chmod(partial.c_str(), 0600) != 0) {
    throw EFileError("Cannot protect \"" + partial.string() + "\": " + ErrnoText(errno));
  }
  // Flushed before the rename; otherwise a crash could leave the final name on incomplete data.
  SyncPath(partial);
  const fs::path target = folder / file_name;
  DurableRename(partial, target);
  return target;
}

// Work folders are told by their prefix alone, so this must not run while a backup is working in
// the same folder. A folder that cannot be listed gives an empty loop and the result 0.
std::size_t RemoveUnfinishedBackups(const fs::path& backup_folder) noexcept {
  std::size_t removed = 0;
  try {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(backup_folder, ec)) {
      const std::string name = item.path().filename().string();
      if (!name.starts_with(kBackupWorkFolderPrefix) || item.is_symlink() || !item.is_directory()) continue;
      std::error_code remove_error;
      // remove_all reports failure as the largest uintmax_t value; a folder removed only in part
      // is not counted.
      if (fs::remove_all(item.path(), remove_error) != static_cast<std::uintmax_t>(-1) && !remove_error) ++removed;
    }
  } catch (...) {
    // Left for the next run.
  }
  return removed;
}

int BackupAgeMonths(std::chrono::system_clock::time_point file_time, std::chrono::system_clock::time_point now) {
  if (now <= file_time) return 0;
  const double days = std::chrono::duration<double, std::ratio<86400>>(now - file_time).count();
  // The cast cuts the fraction off: 60 days / 30.4375 = 1.97 gives 1, and 61 days = 2.004 gives 2.
  return static_cast<int>(days / kDaysPerMonth);
}

void DeleteOldBackupFiles(const fs::path& folder, int months, std::chrono::system_clock::time_point now,
                          const BackupEventSink& add_event, const BackupFileRemover& remove) {
  // Without this, months = 0 would match every backup, since no age is below 0.
  if (months <= 0) return;
  std::vector<fs::path> old;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.is_symlink() || !item.is_regular_file()) continue;
    if (!IsBackupFileName(item.path().filename().string())) continue;
    struct stat sb {};
    // A file that vanished since the listing is skipped silently. The age comes from the
    // modification time, not from the date in the name.
    if (::stat(item.path().c_str(), &sb) != 0) continue;
    const auto file_time = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(sb.st_mtim.tv_sec) +
                                                                         std::chrono::nanoseconds(sb.st_mtim.tv_nsec)));
    if (BackupAgeMonths(file_time, now) >= months) old.push_back(item.path());
  }
  // Names start with year, month and day, so this order is oldest first by name. Deleting after
  // the listing also keeps the iteration undisturbed.
  std::sort(old.begin(), old.end());
  for (const fs::path& file : old) {
    const std::string message = "Deleting old backup file \"" + file.filename().string() + "\".";
    // errno is read directly after unlink fails, before another call can change it.
    const int error = remove ? remove(file) : (::unlink(file.c_str()) == 0 ? 0 : errno);
    if (error == 0) {
      add_event(message, false);
    } else {
      add_event(message + " - " + ErrnoText(error), true);
    }
  }
}

std::string BackupLogLine(std::string_view error_prefix, TDateTime now, std::string_view text) {
  const DateParts p = DecodeDateTime(now);
  std::string line;
  if (!error_prefix.empty()) {
    line += error_prefix;
    line += ' ';
  }
  line += TwoDigits(p.hour) + ":" + TwoDigits(p.minute) + ":" + TwoDigits(p.second) + ": ";
  line += text;
  return line;
}

bool AppendBackupLogLine(const fs::path& file, std::string_view line) noexcept {
  // O_APPEND makes each write land at the current end of the file, even when another process has
  // added to it.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string data(line);
  data += '\n';
  const char* at = data.data();
  std::size_t left = data.size();
  bool ok = true;
  // write may take only part of the data; the loop goes on from the first unwritten byte and
  // retries after an interrupting signal.
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close, so its result counts too.
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace kx
