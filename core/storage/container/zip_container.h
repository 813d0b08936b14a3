#pragma once
// Zip archives on libzip: database containers (the main document and the documents of entries)
// read and rewritten as a whole.
//
// Rewrites are crash-safe. libzip writes the new archive through our own source, which puts it
// into a temporary file in the archive's folder, flushes it, renames it over the archive and
// flushes the folder: a process killed at any point leaves the old archive or the new one,
// never a torn one. (libzip's own file source renames without flushing.)
//
// Entry names come from files we did not write. Every name is checked when an archive is
// opened: an archive holding an absolute name, a drive letter, a ".." part or a name rooted in
// a backslash is refused, so no caller can be handed a name that escapes a folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/exceptions.h"
#include "core/base/stream.h"

struct zip;

namespace kx {

class ZipArchiveSource;

// The zip class's errors ("The specified file was not found" for a missing entry, libzip's
// text for others).
class EZipException : public Exception {
public:
  using Exception::Exception;
};

inline constexpr std::string_view kFileNotFoundText = "The specified file was not found";

// False for names that could leave a folder when used as a path: empty names, names starting
// with "/" or "\", a drive letter ("C:"), or a ".." part between "/" or "\" separators.
bool IsSafeZipEntryName(std::string_view name);
// Raises EInvalidFileFormat for a name that IsSafeZipEntryName refuses.
void CheckZipEntryName(std::string_view name);

class TZipContainer {
public:
  enum class Mode {
    Read,       // the archive must exist
    ReadWrite,  // the archive must exist; Close writes the changes
    Create,     // opens an existing archive for writing or starts a new one where none exists
  };

  // Opens an archive file. A missing file (Read, ReadWrite) raises EFileError with the errno
  // text; a file that is no zip archive raises EZipException; unsafe entry names raise
  // EInvalidFileFormat.
  TZipContainer(const std::filesystem::path& path, Mode mode);
  // Opens an archive held in a stream, for reading only. The stream must outlive the object.
  explicit TZipContainer(Stream& stream);
  // Discards changes that Close did not write.
  ~TZipContainer();
  TZipContainer(const TZipContainer&) = delete;
  TZipContainer& operator=(const TZipContainer&) = delete;

  // Names of all entries in archive order.
  std::vector<std::string> Names() const;
  // Index of the first entry whose name equals name ignoring ASCII letter case.
  std::optional<std::uint64_t> Find(std::string_view name) const;
  bool Contains(std::string_view name) const { return Find(name).has_value(); }
  // Uncompressed size of an entry as the archive states it.
  std::uint64_t EntrySize(std::uint64_t index) const;

  // Reads an entry's uncompressed bytes into a memory stream (position 0). A missing entry
  // raises EZipException "The specified file was not found". An entry is never read past the
  // size it states, nor past the document body cap (MaxDocumentBodySize): one that states more,
  // or whose data runs on past its stated size, raises EZipException before more is kept.
  // Deflated entries go through the system's own inflater; other methods are read as libzip
  // decodes them.
  MemoryStream ReadEntry(std::string_view name) const;
  // Reads up to count bytes of an entry from its start; returns how many were read.
  using EntryReader = std::function<std::size_t(void* buffer, std::size_t count)>;
  // Calls use with a reader over the entry's uncompressed bytes.
  void WithEntryReader(std::string_view name, const std::function<void(const EntryReader&)>& use) const;

  // Removes the first entry whose name equals name ignoring letter case; nothing happens when
  // there is none.
  void DeleteZipEntry(std::string_view name);
  // Adds an entry with the compression method "stored" and the time of writing. The archive
  // keeps the bytes until Close. An entry of the same name (any letter case) is removed first.
  void AddStored(std::string_view name, MemoryStream data);

  // Writes the changes, if any, and closes the archive. Without changes nothing is written.
  void Close();

private:
  void OpenFrom(std::unique_ptr<ZipArchiveSource> source, int flags);
  MemoryStream InflateEntry(std::uint64_t index, std::string_view name, std::uint64_t declared,
                            std::uint64_t compressed_size, std::uint32_t crc) const;
  [[noreturn]] void Fail(const std::string& what) const;

  struct zip* archive_ = nullptr;
  std::vector<MemoryStream> pending_;  // data of added entries, alive until Close
};

// Called after the new archive is flushed and before it replaces the old one. Tests only.
void SetBeforeContainerRenameHookForTesting(std::function<void()> hook);

}  // namespace kx
