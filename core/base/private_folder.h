#pragma once
// A folder of one's own for one piece of work (mkdtemp: mode 0700, a name nobody else can take),
// removed with everything in it when the work ends, also on failure.

#include <filesystem>
#include <string_view>

namespace kx {

class PrivateFolder {
public:
  // A new folder in parent named prefix and six random letters or digits; raises EFileError
  // when it cannot be made.
  PrivateFolder(const std::filesystem::path& parent, std::string_view prefix);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

private:
  std::filesystem::path path_;
};

}  // namespace kx
