/*
 * Turns the server options into a bound directory connection. ConnectToDirectory has
 * ADConnectionSettings pick the server and account, which in turn reads the password through
 * ReadBindPasswordFile, and hands the result to LdapDirectory. Any gap in the configuration raises
 * before a connection is tried, and the password file is read anew for each connection.
 */
#include "server/core/sync/ad_connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/base/exceptions.h"
#include "core/base/wipe.h"
#include "server/core/base/server_options.h"

namespace kx {

namespace {

// Closes the descriptor on every way out, including the throws. Copying is deleted because two
// owners would close the same number twice.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

}  // namespace

SecureString ReadBindPasswordFile(const std::filesystem::path& file) {
  if (file.empty()) throw Exception("No password file of the directory account is configured.");
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    throw Exception("Cannot read the password file \"" + file.string() + "\": " + std::strerror(errno));
  }
  // Checked on the open descriptor, not the path, so the file examined is the one that is read
  // even if the path is replaced meanwhile.
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw Exception("The password file \"" + file.string() + "\" is not a regular file.");
  }
  if ((status.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) != 0) {
    throw Exception("The password file \"" + file.string() + "\" is refused: group or others may read or write it.");
  }
  std::string content;
  content.reserve(4096 + 512);  // no reallocation leaves a copy of the password behind
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SecureZero(buffer, sizeof buffer);
      SecureZero(content.data(), content.size());
      throw Exception("Cannot read the password file \"" + file.string() + "\": " + std::strerror(errno));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    // At most 4096 bytes are held before an append of up to 512, so the content stays within the
    // 4608 reserved.
    if (content.size() > 4096) break;
  }
  SecureZero(buffer, sizeof buffer);
  // Without a line break this is npos and substr takes everything; "secret\r\nsecond line" gives 6
  // and so "secret".
  const auto end = content.find_first_of("\r\n");
  SecureString password(std::string_view(content).substr(0, end));
  SecureZero(content.data(), content.size());
  return password;
}

LdapConnectionSettings ADConnectionSettings(const ServerOptions& options, std::string_view ad_server) {
  LdapConnectionSettings settings;
  settings.server = options.Directory.Server.empty() ? std::string(ad_server) : options.Directory.Server;
  if (settings.server.empty()) throw Exception("No directory server is configured.");
  settings.use_ssl = options.UseSSLforLDAP;
  settings.bind_user = options.Directory.BindUser;
  if (settings.bind_user.empty()) throw Exception("No directory account is configured.");
  // Read last, so a missing server or account is reported without touching the file.
  settings.bind_password = ReadBindPasswordFile(options.Directory.BindPasswordFile);
  settings.ca_file = options.Directory.CAFile;
  return settings;
}

std::unique_ptr<IDirectory> ConnectToDirectory(const ServerOptions& options, std::string_view ad_server) {
  return LdapDirectory::Connect(ADConnectionSettings(options, ad_server));
}

}  // namespace kx
