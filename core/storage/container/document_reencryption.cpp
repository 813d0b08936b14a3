#include "core/storage/container/document_reencryption.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "core/base/atomic_file.h"
#include "core/base/exceptions.h"
#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/document/pass_file_xml.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPlanMagic = "kx-rekey 1";

// The attachments of a database folder: its regular files (links are not followed) except the
// document, in name order.
std::vector<std::string> AttachmentNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    if (SameTextAscii(name, kDatabaseEntryName)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string PlanText(const std::vector<std::string>& names) {
  std::string text(kPlanMagic);
  text += '\n';
  for (const auto& name : names) {
    text += name;
    text += '\n';
  }
  return text;
}

// The plan's names; nullopt when the file is not a complete plan (then no rename has happened:
// the plan is committed whole by rename).
std::optional<std::vector<std::string>> ReadPlan(const fs::path& plan) {
  FileStream in(plan, FileStream::Mode::OpenRead);
  std::string text(static_cast<std::size_t>(in.Size()), '\0');
  in.ReadBuffer(text.data(), text.size());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) return std::nullopt;  // a plan always ends with a line break
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.empty() || lines.front() != kPlanMagic) return std::nullopt;
  lines.erase(lines.begin());
  for (const auto& name : lines) {
    // Only bare names of the folder; a plan is never a way to reach another file.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  }
  return lines;
}

void RemoveWorkFolder(const fs::path& work) {
  std::error_code ec;
  fs::remove_all(work, ec);
  if (ec) throw EFileError("Cannot remove \"" + work.string() + "\": " + ec.message());
}

// Renames the planned files that are still in the work folder over theirs, then removes the plan
// and the work folder.
std::vector<std::string> CarryOut(const fs::path& folder, const fs::path& work, const std::vector<std::string>& plan,
                                  const TReencryptObserver& observer) {
  std::vector<std::string> replaced;
  std::size_t renamed = 0;
  for (const auto& name : plan) {
    const fs::path from = work / name;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // renamed before an interruption
      throw EFileError("Cannot read \"" + from.string() + "\"");
    }
    DurableRename(from, folder / name);
    replaced.push_back(name);
    if (observer) observer(TReencryptStep::Renamed, ++renamed);
  }
  // The plan goes first: a work folder without one is only ever removed.
  fs::remove(work / kReencryptPlanName);
  RemoveWorkFolder(work);
  return replaced;
}

}  // namespace

std::vector<std::string> FinishReencryption(const fs::path& folder) {
  const fs::path work = folder / kReencryptFolderName;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(work, ec))) return {};
  if (!fs::is_directory(fs::symlink_status(work, ec))) {
    throw EFileError("\"" + work.string() + "\" is no folder of this server");
  }
  const fs::path plan_file = work / kReencryptPlanName;
  if (!fs::is_regular_file(fs::symlink_status(plan_file, ec))) {
    RemoveWorkFolder(work);
    return {};
  }
  const auto plan = ReadPlan(plan_file);
  if (!plan) {
    RemoveWorkFolder(work);
    return {};
  }
  return CarryOut(folder, work, *plan, {});
}

bool ReencryptDocuments(const TCurFile& old_file, const TCurFile& new_file, std::string& message,
                        const std::function<void(Stream&)>& write_document, std::vector<std::string>* replaced,
                        const TReencryptObserver& observer) noexcept {
  try {
    const fs::path folder = fs::path(old_file.LocalFileName).parent_path();
    // An earlier run that was interrupted is finished (or cleared) first.
    FinishReencryption(folder);
    const fs::path work = folder / kReencryptFolderName;
    if (::mkdir(work.c_str(), 0700) != 0) {
      throw EFileError("Cannot create \"" + work.string() + "\": " + std::generic_category().message(errno));
    }
    std::vector<std::string> names;
    try {
      names = AttachmentNames(folder);
      std::size_t written = 0;
      for (const auto& name : names) {
        MemoryStream plain;
        {
          FileStream in(folder / name, FileStream::Mode::OpenRead);
          DecryptDecompressStream(in, plain, old_file.Key, old_file.EncType, MaxDocumentBodySize());
        }
        plain.SetPosition(0);
        FileStream out(work / name, FileStream::Mode::Create, 0600);
        CompressEncryptStream(plain, out, new_file.Key, new_file.EncType);
        out.Sync();
        plain.Clear();
        if (observer) observer(TReencryptStep::Written, ++written);
      }
      if (write_document) {
        const std::string document(kDatabaseEntryName);
        FileStream out(work / document, FileStream::Mode::Create, 0600);
        write_document(out);
        out.Sync();
        names.push_back(document);
        if (observer) observer(TReencryptStep::Written, ++written);
      }
      // The commit: written whole or not at all, and flushed with the work folder.
      AtomicWriteFile(work / kReencryptPlanName, PlanText(names));
    } catch (...) {
      std::error_code ec;
      fs::remove_all(work, ec);
      throw;
    }
    if (observer) observer(TReencryptStep::Planned, names.size());
    auto done = CarryOut(folder, work, names, observer);
    if (replaced) *replaced = std::move(done);
    return true;
  } catch (const std::exception& e) {
    message = e.what();
    return false;
  } catch (...) {
    message = "Unknown error.";
    return false;
  }
}

}  // namespace kx
