#pragma once
// Reads QR codes back for tests (header only), with zbarimg of zbar-tools.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace kx::test {

inline bool HaveZbarimg() { return std::system("command -v zbarimg >/dev/null 2>&1") == 0; }

// What zbarimg reads from the image, without its line break; nullopt when it finds nothing.
inline std::optional<std::string> DecodeQRImage(const std::filesystem::path& image) {
  const std::string command = "zbarimg --raw -q '" + image.string() + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
  if (out.empty()) return std::nullopt;
  if (out.back() == '\n') out.pop_back();
  return out;
}

// The same for image bytes (a PNG), through a temporary file.
inline std::optional<std::string> DecodeQRBytes(const std::string& png) {
  TempDir dir;
  const auto file = dir / "code.png";
  WriteFileBytes(file, png);
  return DecodeQRImage(file);
}

}  // namespace kx::test
