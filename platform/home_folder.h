#pragma once
// The home folder stands in for the program folder of the Windows builds: kxserver.ini,
// Data/, Cert/, CA/ and the logs live there. Names stored in files and sent over the wire keep
// the system's '\' separators; they become native paths only where a file is opened.

#include <filesystem>
#include <string>
#include <string_view>

namespace kx {

// The folder of the running executable.
std::filesystem::path ExecutableFolder();

// "--home DIR" (or "--home=DIR") from the command line, else the KX_HOME environment
// variable, else the executable's folder. The result is absolute and normalised.
std::filesystem::path ResolveHomeFolder(int argc, const char* const* argv);

// The process's home folder. Set once at start-up, before other threads run.
void SetHomeFolder(const std::filesystem::path& folder);
const std::filesystem::path& HomeFolder();

// A stored name ('\' separators) as a native path ('/' separators).
std::filesystem::path StoredToNative(std::string_view stored);
// A native relative path in the stored form ('\' separators).
std::string NativeToStored(const std::filesystem::path& path);

// The folder with exactly one trailing separator, as the system writes folders.
std::filesystem::path WithTrailingSeparator(const std::filesystem::path& folder);

}  // namespace kx
