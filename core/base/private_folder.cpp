/*
 * Ties a uniquely named folder to an object's lifetime: the constructor makes it, the destructor
 * removes it.
 */
#include "core/base/private_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/base/exceptions.h"

namespace kx {

PrivateFolder::PrivateFolder(const std::filesystem::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw EFileError("Cannot create a folder in \"" + parent.string() +
                     "\": " + std::error_code(errno, std::generic_category()).message());
  }
  path_ = pattern;
}

PrivateFolder::~PrivateFolder() {
  // With ec a failed removal doesn't throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kx
