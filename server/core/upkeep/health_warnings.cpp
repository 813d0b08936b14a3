/*
 * Checks the server's folders, disk, memory and accounts, and turns each problem into a translated
 * "title=text" line. EvaluateHealthWarnings calls the probes and the callbacks of its inputs one
 * after another and compares the measured values with the limits below; SystemHealthProbes
 * supplies the real probes. No state is kept between calls, so each evaluation measures afresh.
 */
#include "server/core/upkeep/health_warnings.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "core/base/number_text.h"
#include "server/core/base/server_texts.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kGiB = 1073741824;
// Both "low" limits warn strictly below their value and both "full" limits strictly above: exactly
// 10 GiB free or 500 files give no line, 501 files do.
constexpr std::uint64_t kLowDiskSpace = 10 * kGiB;
constexpr std::uint64_t kLowMemory = 4 * kGiB;
constexpr std::uint64_t kFullFolderFiles = 500;
constexpr std::uint64_t kFullFolderBytes = 10 * kGiB;

bool CanCreateFile(const fs::path& folder) {
  std::string name = (folder / "kvbXXXXXX").string();
  // mkstemp replaces the six X in place, so the buffer must be writable and afterwards holds the
  // real name to delete. Creating a file also detects a read-only file system, which permission
  // bits would not show.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

std::optional<std::uint64_t> FreeBytes(const fs::path& folder) {
  struct statvfs sv {};
  if (::statvfs(folder.c_str(), &sv) != 0) return std::nullopt;
  // Widened before multiplying, so the product is computed in 64 bits. For example, 2621440 blocks
  // of 4096 bytes are exactly 10 GiB.
  return static_cast<std::uint64_t>(sv.f_bavail) * static_cast<std::uint64_t>(sv.f_frsize);
}

std::optional<std::uint64_t> AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  constexpr std::string_view kKey = "MemAvailable:";
  while (std::getline(meminfo, line)) {
    if (!line.starts_with(kKey)) continue;
    std::string_view rest(line);
    rest.remove_prefix(kKey.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::uint64_t kib = 0;
    // from_chars does not skip blanks, hence the loop above, and it stops at the unit after the
    // number: "2097152 kB" gives 2097152, returned as 2147483648 bytes.
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), kib);
    if (ec != std::errc() || end == rest.data()) return std::nullopt;
    return kib * 1024;
  }
  return std::nullopt;
}

std::optional<FolderFileStats> FolderFiles(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  FolderFileStats stats;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code item_error;
    // is_regular_file follows links, so links need their own test to stay out of the totals.
    if (!it->is_regular_file(item_error) || it->is_symlink(item_error)) continue;
    const auto size = it->file_size(item_error);
    // A file that vanishes during the listing is left out; it does not spoil the result.
    if (item_error) continue;
    ++stats.files;
    stats.bytes += size;
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops and the error
  // is seen only here. Partial totals are not returned.
  if (ec) return std::nullopt;
  return stats;
}

std::string Line(const ServerTexts& texts, std::string_view title, const std::string& text) {
  return std::string(texts.Text(title)) + "=" + text;
}

}  // namespace

HealthProbes SystemHealthProbes() {
  return {CanCreateFile, FreeBytes, AvailableMemory, FolderFiles};
}

std::string GigabytesText(std::uint64_t bytes, int language) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(bytes) / double(kGiB),
                                       std::chars_format::fixed, 2);
  // 1610612736 bytes become "1.50", or "1,50" in German. to_chars ignores the locale, so the
  // separator is known to be a point before the replacement.
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (language == kLanguageGerman) {
    for (char& c : text) {
      if (c == '.') c = ',';
    }
  }
  return text;
}

std::vector<std::string> EvaluateHealthWarnings(const HealthInputs& inputs, const HealthProbes& probes,
                                                const ServerTexts& texts) noexcept {
  // Declared outside the try block so that lines already found survive an exception.
  std::vector<std::string> lines;
  try {
    const int language = texts.Language();
    auto folder_line = [&](std::string_view cannot_write, const fs::path& folder) {
      if (probes.can_create_file(folder)) return;
      lines.push_back(Line(texts, "IDS_398",
                           std::string(texts.Text(cannot_write)) + " " +
                               FormatText(texts.Text("IDS_400"), {folder.string()})));
    };
    auto full_folder_line = [&](std::string_view title, std::string_view text, const fs::path& folder) {
      const auto stats = probes.folder_files(folder);
      // Either limit is enough: 3 files of 4 GiB each warn by size although their number is small.
      if (!stats || (stats->files <= kFullFolderFiles && stats->bytes <= kFullFolderBytes)) return;
      lines.push_back(Line(texts, title,
                           FormatText(texts.Text(text), {IntToText(static_cast<std::int64_t>(stats->files)),
                                                         GigabytesText(stats->bytes, language)})));
    };

    folder_line("IDS_399", inputs.program_folder);
    folder_line("IDS_403", inputs.data_folder);
    // An empty callback skips its check. The probes have no such test: calling an empty one
    // throws, which ends the evaluation.
    if (inputs.admin_password_unchanged && inputs.admin_password_unchanged()) {
      lines.push_back(Line(texts, "IDS_405", std::string(texts.Text("IDS_406"))));
    }
    if (const auto free = probes.free_bytes(inputs.data_folder); free && *free < kLowDiskSpace) {
      lines.push_back(Line(texts, "IDS_407", FormatText(texts.Text("IDS_408"), {GigabytesText(*free, language)})));
    }
    if (const auto memory = probes.available_memory(); memory && *memory < kLowMemory) {
      lines.push_back(Line(texts, "IDS_409", FormatText(texts.Text("IDS_410"), {GigabytesText(*memory, language)})));
    }
    full_folder_line("IDS_413", "IDS_414", inputs.backups_folder);
    full_folder_line("IDS_411", "IDS_412", inputs.logs_folder);
    if (inputs.winnt_paths_found && inputs.winnt_paths_found()) {
      lines.push_back(Line(texts, "IDS_416", std::string(texts.Text("IDS_417"))));
    }
  } catch (...) {
    // The lines so far stand.
  }
  return lines;
}

}  // namespace kx
