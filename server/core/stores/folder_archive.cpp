/*
 * Unpacks a zip archive into a folder and packs a folder's files into one, using libzip. Unpacking
 * first turns all entries into a checked plan and only then writes, passing over files whose time
 * stamp already matches. Packing lets libzip write a temporary file beside the target, flushes it
 * and renames it into place. Time stamps link the two directions: packing stores them, and
 * extraction puts them back on the files for the next comparison.
 */
#include "server/core/stores/folder_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/base/atomic_file.h"
#include "core/base/exceptions.h"
#include "core/base/stream.h"
#include "core/storage/container/zip_container.h"
#include "server/core/base/server_utils.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// Discarding closes the archive without writing pending changes, so an exception while packing
// commits nothing.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The message is taken from the archive's own error state, so this must run while the archive is
// still open.
[[noreturn]] void Fail(zip_t* archive, const std::string& what) {
  throw EZipException(what + ": " + zip_strerror(archive));
}

ArchivePtr OpenArchive(const fs::path& path, int flags) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), flags, &error);
  if (archive == nullptr) {
    // A failed open leaves no archive to ask, so the text is built from the error code and copied
    // before zip_error_fini releases it.
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    const std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw EZipException("Cannot open \"" + path.string() + "\": " + text);
  }
  return ArchivePtr(archive);
}

// The DOS date and time fields of a time stamp in local time, as a zip entry holds them.
std::uint32_t DosFromTime(std::time_t time) {
  std::tm tm{};
  localtime_r(&time, &tm);
  if (tm.tm_year < 80) return 0;  // before 1980: no DOS time
  // Seconds are stored halved, so odd ones are lost: 13:45:31 becomes 13 << 11 | 45 << 5 | 15 =
  // 28079 and reads back as 13:45:30.
  return static_cast<std::uint32_t>((tm.tm_year - 80) << 25 | (tm.tm_mon + 1) << 21 | tm.tm_mday << 16 |
                                    tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

// The file's last-write time in local time, to the millisecond; nullopt when it cannot be read.
std::optional<TDateTime> FileLocalTime(const fs::path& file) {
  struct stat sb {};
  // A missing file or a folder gives no time, which makes Unchanged answer false.
  if (::stat(file.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return std::nullopt;
  std::tm tm{};
  localtime_r(&sb.st_mtim.tv_sec, &tm);
  DateParts parts{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(sb.st_mtim.tv_nsec / 1'000'000)};
  if (sb.st_mtim.tv_nsec % 1'000'000 != 0) return std::nullopt;  // finer than the stored times: never equal
  // A time that cannot be encoded counts as unreadable, so the file is written anew and the run
  // goes on.
  try {
    return EncodeDateTime(parts);
  } catch (const Exception&) {
    return std::nullopt;
  }
}

// An entry checked and ready to unpack.
struct PlannedEntry {
  // Without has_time, mtime means nothing: the entry is then always extracted and its file keeps
  // the time of writing.
  zip_uint64_t index;
  fs::path target;
  bool folder;
  std::time_t mtime;
  bool has_time;
};

bool IsLinkOrSpecial(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) Fail(archive, "Cannot read entry");
  if (opsys != ZIP_OPSYS_UNIX) return false;
  // Unix archives keep the file mode in the upper 16 bits: a link with mode 0120644 is stored as
  // 0xA1A4 << 16. A type of 0 means that none was recorded, and the entry passes as an ordinary
  // one.
  const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
  return type != 0 && type != S_IFREG && type != S_IFDIR;
}

std::vector<PlannedEntry> PlanUnzip(zip_t* archive, const fs::path& target_folder) {
  fs::path base = target_folder.lexically_normal();
  // A trailing separator would leave an empty last component in base, which no target matches, and
  // the prefix test below would refuse every entry.
  if (!base.has_filename()) base = base.parent_path();
  std::vector<PlannedEntry> plan;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    const char* name = zip_get_name(archive, index, 0);
    if (raw == nullptr || name == nullptr) Fail(archive, "Cannot read entry name");
    // Both forms are checked because converting the character set can change the name, and the
    // converted one builds the path.
    CheckZipEntryName(raw);
    CheckZipEntryName(name);
    if (IsLinkOrSpecial(archive, index)) throw EInvalidFileFormat();

    std::string relative(name);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const bool folder = relative.ends_with('/');
    const fs::path target = (base / relative).lexically_normal();
    // The name check keeps every entry below the folder; this is the last line of defence.
    const auto [end, _] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    // The comparison goes by whole components: for base /a/db the target /a/db/x matches all of
    // base, while /a/db2/x stops at db and is refused.
    if (end != base.end()) throw EInvalidFileFormat();

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0) Fail(archive, "Cannot read entry");
    plan.push_back({index, target, folder, st.mtime, (st.valid & ZIP_STAT_MTIME) != 0});
  }
  return plan;
}

// Only times are compared, never contents. The entry's time goes through the DOS form so that both
// sides are local times, and whenever either is unavailable the file is extracted.
bool Unchanged(const PlannedEntry& entry) {
  if (!entry.has_time) return false;
  TDateTime entry_time = 0;
  if (!DosDateTimeToDateTime(DosFromTime(entry.mtime), entry_time)) return false;
  const auto file_time = FileLocalTime(entry.target);
  return file_time && *file_time == entry_time;
}

void Extract(zip_t* archive, const PlannedEntry& entry) {
  // An archive may hold docs/a without an entry for docs, so the parent folders are made here.
  fs::create_directories(entry.target.parent_path());
  AtomicWriteFile(
      entry.target,
      [&](Stream& out) {
        std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(archive, entry.index, 0));
        if (!in) Fail(archive, "Cannot open entry");
        std::vector<char> buffer(64 * 1024);
        while (true) {
          const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
          if (n < 0) throw EZipException(std::string("Cannot read entry: ") + zip_file_strerror(in.get()));
          if (n == 0) break;
          out.WriteBuffer(buffer.data(), static_cast<std::size_t>(n));
        }
      },
      0600);
  // The time is set after the new file is in place. If the run stops in between, the file carries
  // the time of writing and the next run normally extracts it again.
  if (entry.has_time) {
    const timespec times[2] = {{0, UTIME_OMIT}, {entry.mtime, 0}};
    if (::utimensat(AT_FDCWD, entry.target.c_str(), times, 0) != 0) {
      throw EFileError("Cannot set the time of \"" + entry.target.string() + "\": " + std::strerror(errno));
    }
  }
}

void SyncFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EFileError("Cannot open \"" + file.string() + "\": " + std::strerror(errno));
  const int rc = ::fsync(fd);
  // errno is saved at once because close may overwrite it.
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw EFileError("Cannot flush \"" + file.string() + "\": " + std::strerror(err));
}

}  // namespace

void UnzipChangedFiles(const fs::path& archive_path, const fs::path& target_folder) {
  ArchivePtr archive = OpenArchive(archive_path, ZIP_RDONLY);
  // Every entry is checked before the first one is written.
  const std::vector<PlannedEntry> plan = PlanUnzip(archive.get(), target_folder);
  // A failure here leaves the earlier files in place with their times set, so a repeated run skips
  // them.
  for (const PlannedEntry& entry : plan) {
    if (entry.folder) {
      fs::create_directories(entry.target);
    } else if (!Unchanged(entry)) {
      Extract(archive.get(), entry);
    }
  }
}

void PackFolderToArchive(const fs::path& folder, const fs::path& target) {
  std::error_code ec;
  // Links and ".." are resolved first, so that the inside test compares real locations; the
  // trailing separator is removed for the same reason as in PlanUnzip.
  fs::path folder_full = fs::weakly_canonical(folder, ec);
  if (!folder_full.has_filename()) folder_full = folder_full.parent_path();
  const fs::path target_parent = fs::weakly_canonical(target.parent_path().empty() ? "." : target.parent_path(), ec);
  {
    const auto [end, _] = std::mismatch(folder_full.begin(), folder_full.end(), target_parent.begin(),
                                        target_parent.end());
    // The target lies inside when its parent path begins with all components of the folder:
    // /d/db/self.zip is refused for /d/db, /d/db.zip is not.
    if (end == folder_full.end()) {
      throw EFileError("The archive \"" + target.string() + "\" may not lie inside the folder it packs");
    }
  }

  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.is_regular_file() && !item.is_symlink()) files.push_back(item.path());
  }
  // Directory iteration has no defined order; sorting gives the same entry order for the same
  // files.
  std::sort(files.begin(), files.end());

  std::string temp = target.string() + ".tmp-XXXXXX";
  // mkstemp replaces the X characters in temp itself. The file lies in the target's directory so
  // that the final rename stays on one file system.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw EFileError("Cannot create file \"" + temp + "\": " + std::strerror(errno));
  ::close(fd);
  // Deletes the temporary file on every exit before the rename. It is declared before the archive,
  // so on an exception the archive is discarded first and the file removed after it.
  struct Remove {
    std::string path;
    bool keep = false;
    ~Remove() {
      if (!keep) ::unlink(path.c_str());
    }
  } remove{temp};

  ArchivePtr archive = OpenArchive(temp, ZIP_CREATE | ZIP_TRUNCATE);
  for (const fs::path& file : files) {
    struct stat sb {};
    if (::stat(file.c_str(), &sb) != 0) throw EFileError("Cannot read \"" + file.string() + "\": " + std::strerror(errno));
    // This only registers the file; its data is read in zip_close, so the files must stay in place
    // until then.
    zip_source_t* source = zip_source_file(archive.get(), file.c_str(), 0, -1);
    if (source == nullptr) Fail(archive.get(), "Cannot add \"" + file.string() + "\"");
    const std::string name = file.filename().string();
    const zip_int64_t index = zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // libzip takes over the source only when adding succeeds, so after a failure it must be
      // freed here.
      zip_source_free(source);
      Fail(archive.get(), "Cannot add \"" + file.string() + "\"");
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), at, ZIP_CM_STORE, 0) != 0 ||
        zip_file_set_mtime(archive.get(), at, sb.st_mtim.tv_sec, 0) != 0) {
      Fail(archive.get(), "Cannot add \"" + file.string() + "\"");
    }
  }
  if (zip_close(archive.get()) != 0) Fail(archive.get(), "Cannot write \"" + target.string() + "\"");
  // A successful zip_close has freed the handle, and discarding it again would be a double free.
  // After a failed one the guard still owns it.
  archive.release();  // closed
  // libzip writes no file for an archive without entries; an empty folder still gives a valid
  // archive.
  if (files.empty()) {
    // The explicit size matters: a view made from the pointer alone would end at the first zero
    // byte.
    static constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};
    AtomicWriteFile(temp, std::string_view(kEmptyArchive, sizeof kEmptyArchive), 0600);
  }

  ::chmod(temp.c_str(), 0600);
  // The data is flushed before the rename, so a crash cannot leave the target name on an
  // incomplete file.
  SyncFile(temp);
  DurableRename(temp, target);
  remove.keep = true;
}

}  // namespace kx
