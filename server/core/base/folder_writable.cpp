/*
 * Proves that a folder is writable by creating a file in it, not by reading its permissions. Each
 * failure is thrown inside the one try block, so all of them end in the same event-log entry and a
 * false answer.
 */
#include "server/core/base/folder_writable.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/base/exceptions.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/text_format.h"

namespace kx {

namespace fs = std::filesystem;

bool IsFolderWritable(std::string_view folder, const fs::path& home, const ServerTexts& texts,
                      ServerEventLog& log) noexcept {
  try {
    if (folder.empty()) throw EOSError(ERROR_PATH_NOT_FOUND, texts.Language());
    const fs::path full = ExpandFullPath(folder, home);
    fs::create_directories(full);
    std::string temp = (full / "kxsXXXXXX").string();
    // mkstemp replaces the X's in temp with the name it really created, which is why the buffer
    // must be writable and why unlink can use it afterwards.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw EFileError(ErrnoText(errno));
    ::close(fd);
    ::unlink(temp.c_str());
    return true;
  } catch (const std::exception& e) {
    log.Error(FormatText(texts.Text("IDS_255"), {folder, e.what()}), kCategoryConfiguration);
  } catch (...) {
    log.Error(FormatText(texts.Text("IDS_255"), {folder, "unknown error"}), kCategoryConfiguration);
  }
  return false;
}

}  // namespace kx
