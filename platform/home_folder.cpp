/*
 * Finds the program's home folder and converts names between their stored and native forms.
 * ResolveHomeFolder picks the folder from the start-up inputs, and SetHomeFolder puts it in the
 * slot that HomeFolder reads. Each folder passes through WithTrailingSeparator on its way, so a
 * file name can be appended to its text directly.
 */
#include "platform/home_folder.h"

#include <cstdlib>
#include <string>

#include "core/base/exceptions.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

fs::path& HomeSlot() {
  static fs::path home;
  return home;
}

// Resolves ".." by text alone, without following symbolic links: "/srv/kx/../kx2" becomes
// "/srv/kx2/".
fs::path Normalised(const fs::path& folder) {
  return WithTrailingSeparator(fs::absolute(folder).lexically_normal());
}

}  // namespace

fs::path ExecutableFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw EFileError("Cannot find the executable: " + ec.message());
  return WithTrailingSeparator(exe.parent_path());
}

fs::path ResolveHomeFolder(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A "--home" that comes last has no value and is passed over.
    if (arg == "--home" && i + 1 < argc) return Normalised(argv[i + 1]);
    if (arg.starts_with("--home=")) return Normalised(std::string(arg.substr(7)));
  }
  if (const char* env = std::getenv("KX_HOME"); env != nullptr && *env != '\0') return Normalised(env);
  return ExecutableFolder();
}

void SetHomeFolder(const fs::path& folder) { HomeSlot() = Normalised(folder); }

const fs::path& HomeFolder() {
  fs::path& home = HomeSlot();
  // An unset slot is filled by the first call, which is a write, so that call too belongs before
  // other threads start.
  if (home.empty()) home = ExecutableFolder();
  return home;
}

fs::path StoredToNative(std::string_view stored) {
  std::string text(stored);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return fs::path(text);
}

std::string NativeToStored(const fs::path& path) {
  std::string text = path.generic_string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

fs::path WithTrailingSeparator(const fs::path& folder) {
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty() || text.back() != '/') text.push_back('/');
  return fs::path(text);
}

}  // namespace kx
