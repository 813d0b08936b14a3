#include "core/storage/container/file_kind.h"

#include <array>
#include <string_view>

#include "core/base/stream.h"

namespace kx {

namespace {

constexpr std::size_t kProbeSize = 64;
// The legacy file starts with the length of its magic text ("KVB File v.1.0"), then the text.
constexpr Byte kLegacyMagicLength = 14;
constexpr char kLegacyMagicFirst = 'K';

}  // namespace

TFileType DetectFileType(Stream& stream) noexcept {
  try {
    std::array<char, kProbeSize> head{};
    stream.SetPosition(0);
    std::size_t filled = 0;
    while (filled < head.size()) {
      const std::size_t n = stream.Read(head.data() + filled, head.size() - filled);
      if (n == 0) break;
      filled += n;
    }
    stream.SetPosition(0);
    // Every byte of the system's ANSI code page is one character and the probes are ASCII, so
    // looking for them in the bytes is looking for them in the text.
    const std::string_view text(head.data(), head.size());
    if (head[0] == 'P' && head[1] == 'K') return ftKVBE;
    if (static_cast<Byte>(head[0]) == kLegacyMagicLength && head[1] == kLegacyMagicFirst) return ftKVB;
    if (text.find("<passwordfile") != std::string_view::npos) return ftKVBD;
    if (text.find("<PASSWORDFILE") != std::string_view::npos) return ftKVBX;
  } catch (...) {
  }
  return ftUnknown;
}

TFileType DetectFileTypeOfFile(const std::filesystem::path& file_name) {
  FileStream stream(file_name, FileStream::Mode::OpenRead);
  return DetectFileType(stream);
}

}  // namespace kx
