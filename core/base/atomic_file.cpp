/*
 * Replaces a file whole: the content goes into a temporary file beside the target, is synced and
 * renamed over it, and then the folder is synced. TemporaryFile holds an flock on its file for as
 * long as it lives. RemoveStaleTemporaries runs before each new temporary is made and tries the
 * same lock without waiting, so it deletes leftovers but not files still being written. Failing to
 * create, rename or flush the folder throws EFileError, while a failed removal is merely not
 * counted.
 */
#include "core/base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/base/exceptions.h"
#include "core/base/stream.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// mkstemp replaces six X by letters and digits.
constexpr std::size_t kRandomPartLength = 6;

void SyncFolder(const fs::path& folder) {
  // A path without a folder part has an empty parent, which stands for the current folder.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw EFileError("Cannot open folder \"" + folder.string() + "\": " + std::strerror(errno));
  const int rc = ::fsync(fd);
  // Saved at once, because close may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw EFileError("Cannot flush folder \"" + folder.string() + "\": " + std::strerror(err));
}

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsTemporaryNameOf(std::string_view entry, std::string_view file_name) {
  // The exact length comes first: it keeps the substr calls below in range and turns away names
  // with anything after the random part.
  if (entry.size() != file_name.size() + kTemporaryFileInfix.size() + kRandomPartLength) return false;
  if (!entry.starts_with(file_name) || entry.substr(file_name.size(), kTemporaryFileInfix.size()) != kTemporaryFileInfix) {
    return false;
  }
  for (const char c : entry.substr(entry.size() - kRandomPartLength)) {
    if (!IsAsciiAlnum(c)) return false;
  }
  return true;
}

}  // namespace

bool RemoveUnlockedFile(int folder_fd, const char* name) noexcept {
  struct stat entry {};
  // Nothing but a regular file is even opened.
  if (::fstatat(folder_fd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(entry.st_mode)) return false;
  // The name may have changed since the check above: O_NOFOLLOW refuses a symbolic link and
  // O_NONBLOCK keeps a FIFO from blocking the open.
  const int fd = ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held {};
  struct stat named {};
  // The lock belongs to the opened file, not to its name. Device and inode are compared after
  // locking, so that a different file which has taken the name meanwhile is left alone.
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(folder_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino) {
    removed = ::unlinkat(folder_fd, name, 0) == 0;
  }
  ::close(fd);
  return removed;
}

std::size_t RemoveStaleTemporaries(const fs::path& path) {
  const std::string file_name = path.filename().string();
  if (file_name.empty()) return 0;
  const fs::path folder = path.parent_path();
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryNameOf(entry->d_name, file_name)) continue;
    if (RemoveUnlockedFile(::dirfd(dir), entry->d_name)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

TemporaryFile::TemporaryFile(const fs::path& path, unsigned permissions) {
  RemoveStaleTemporaries(path);
  for (;;) {
    // Built anew on each pass, since mkstemp writes the chosen name over the X letters.
    std::string pattern = path.string();
    pattern += kTemporaryFileInfix;
    pattern.append(kRandomPartLength, 'X');
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) throw EFileError("Cannot create file \"" + pattern + "\": " + std::strerror(errno));
    path_ = pattern;
    // Locked before anything is written. A clean-up that saw the file in the moment before the
    // lock may have removed its name: then the file is made again.
    struct stat held {};
    struct stat named {};
    if (::flock(fd_, LOCK_EX) == 0 && ::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      break;
    }
    ::close(fd_);
    fd_ = -1;
  }
  // mkstemp creates the file for its owner alone; fchmod then sets the wanted mode regardless of
  // the umask. If that fails, the destructor does not run for a half-built object, so name and
  // descriptor are released by hand.
  if (::fchmod(fd_, permissions) != 0) {
    const std::string text = std::strerror(errno);
    ::unlink(path_.c_str());
    ::close(fd_);
    throw EFileError("Cannot set permissions of \"" + path_.string() + "\": " + text);
  }
}

TemporaryFile::~TemporaryFile() {
  // Without a commit the name goes first, while the lock is still held. After a commit the file
  // lives under the target's name and only the descriptor is left to close.
  if (!committed_) ::unlink(path_.c_str());
  ::close(fd_);
}

void TemporaryFile::CommitAs(const fs::path& target) {
  DurableRename(path_, target);
  // Reached only when DurableRename did not throw, so after a failed rename the destructor still
  // removes the temporary.
  committed_ = true;
}

void DurableRename(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    throw EFileError("Cannot rename \"" + from.string() + "\" to \"" + to.string() + "\": " +
                     std::strerror(errno));
  }
  SyncFolder(to.parent_path());
  // A move between folders changes both, so the one that lost the name is flushed too.
  if (from.parent_path() != to.parent_path()) SyncFolder(from.parent_path());
}

void AtomicWriteFile(const fs::path& path, const std::function<void(Stream&)>& write,
                     unsigned permissions) {
  TemporaryFile temp(path, permissions);
  {
    // The inner block closes the stream before the rename. Sync has to come before it as well, or
    // a crash could leave the new name with content that never reached the disk. If write throws,
    // temp removes its file and the target keeps the old content.
    FileStream stream(temp.Path(), FileStream::Mode::OpenReadWrite);
    write(stream);
    stream.Sync();
  }
  temp.CommitAs(path);
}

void AtomicWriteFile(const fs::path& path, std::span<const Byte> content, unsigned permissions) {
  AtomicWriteFile(path, [&](Stream& s) { s.WriteBuffer(content); }, permissions);
}

void AtomicWriteFile(const fs::path& path, std::string_view content, unsigned permissions) {
  AtomicWriteFile(path, [&](Stream& s) { s.WriteBuffer(content.data(), content.size()); }, permissions);
}

}  // namespace kx
