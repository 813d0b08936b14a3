#include "core/base/atomic_file.h"

#include <fcntl.h>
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

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw EFileError("Cannot open folder \"" + folder.string() + "\": " + std::strerror(errno));
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw EFileError("Cannot flush folder \"" + folder.string() + "\": " + std::strerror(err));
}

// Removes the temporary file unless the save committed.
class TempFileGuard {
public:
  explicit TempFileGuard(fs::path path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    if (!committed_) ::unlink(path_.c_str());
  }
  void Commit() { committed_ = true; }
  const fs::path& Path() const { return path_; }

private:
  fs::path path_;
  bool committed_ = false;
};

}  // namespace

void DurableRename(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    throw EFileError("Cannot rename \"" + from.string() + "\" to \"" + to.string() + "\": " +
                     std::strerror(errno));
  }
  SyncFolder(to.parent_path());
  if (from.parent_path() != to.parent_path()) SyncFolder(from.parent_path());
}

void AtomicWriteFile(const fs::path& path, const std::function<void(Stream&)>& write,
                     unsigned permissions) {
  std::string pattern = path.string() + ".tmp-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw EFileError("Cannot create file \"" + pattern + "\": " + std::strerror(errno));
  ::close(fd);
  TempFileGuard temp(pattern);
  if (::chmod(pattern.c_str(), permissions) != 0) {
    throw EFileError("Cannot set permissions of \"" + pattern + "\": " + std::strerror(errno));
  }
  {
    FileStream stream(temp.Path(), FileStream::Mode::OpenReadWrite);
    write(stream);
    stream.Sync();
  }
  DurableRename(temp.Path(), path);
  temp.Commit();
}

void AtomicWriteFile(const fs::path& path, std::span<const Byte> content, unsigned permissions) {
  AtomicWriteFile(path, [&](Stream& s) { s.WriteBuffer(content); }, permissions);
}

void AtomicWriteFile(const fs::path& path, std::string_view content, unsigned permissions) {
  AtomicWriteFile(path, [&](Stream& s) { s.WriteBuffer(content.data(), content.size()); }, permissions);
}

}  // namespace kx
