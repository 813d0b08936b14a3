#pragma once
// Running the openssl command-line tool (PKCS#12 conversion, certificate creation).
//
// The tool is started by absolute path with an argument vector: no shell, no search of PATH or
// of the home folder, so neither a planted program nor a file name with blanks or quotes can
// change what runs. Pass phrases never appear in the arguments or the environment, where other
// users could read them: the caller puts PassPhraseArgument(i) where the tool expects a
// pass-phrase source, and RunOpenSSL replaces it by "fd:N" of a pipe that holds pass phrase i
// (one line), filled and closed before the tool starts. The tool runs in a private, empty
// working folder with an environment of its own (HOME is that folder), in a process group of
// its own.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

inline constexpr std::string_view kDefaultOpenSSLTool = "/usr/bin/openssl";
// Results that are no exit code of the tool.
inline constexpr int kOpenSSLTimedOut = 31;  // it did not end in time; it was killed
inline constexpr int kOpenSSLNoExitCode = 11;  // it ended without an exit code (a signal)

// The place of pass phrase index in the argument list.
std::string PassPhraseArgument(std::size_t index);

struct OpenSSLRun {
  std::filesystem::path tool{std::string(kDefaultOpenSSLTool)};
  std::vector<std::string> arguments;         // without the program name
  std::vector<std::string_view> pass_phrases;  // referred to by PassPhraseArgument
  std::chrono::milliseconds timeout{3000};
  // Where the tool runs (and its HOME): a private folder the caller made and owns. Empty: a
  // private, empty folder of the run's own, removed afterwards.
  std::filesystem::path working_dir;
};

// The tool's exit code when it ended within the time-out; kOpenSSLTimedOut when it did not (its
// whole process group is then killed and the tool reaped); kOpenSSLNoExitCode when it ended by
// a signal. Raises kx::Exception when it cannot be started: a relative tool path, a tool that
// cannot be executed, an argument naming a pass phrase that was not given.
int RunOpenSSL(const OpenSSLRun& run);

}  // namespace kx
