#pragma once
// The files of the databases folder (StorageDir): where a database's files lie, the check of a
// database name before any path is built from it, writing documents, converting the older
// single-file form, and the temporary files of saves.
//
//   <StorageDir>/<base>.dbp/                 the database folder (base: the name without ".kvbe")
//   <StorageDir>/<base>.dbp/_database.kvbd   its document, enciphered with the database key
//   <StorageDir>/<base>.dbp/<32 hex digits>  one file per document attachment
//   <StorageDir>/<name>                      the older single-file form (a container or document)
//   <StorageDir>/kxXXXXXX.tmp                a save in progress (locked by its writer)
//
// Names are used exactly as stored: Linux file names are case-sensitive, so a folder that differs
// from a database's only in letter case is not that database's.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/exceptions.h"
#include "core/base/key_types.h"
#include "core/model/database_name.h"

namespace kx {

class Stream;
class TPassFile;

inline constexpr std::string_view kDocumentExtension = ".kvbd";
inline constexpr std::string_view kDatabaseFolderExtension = ".dbp";

// A database name that cannot become a file name of the databases folder.
class EInvalidDatabaseName : public Exception {
public:
  explicit EInvalidDatabaseName(std::string_view name);
};

// Raises EInvalidDatabaseName unless IsValidDatabaseName (core/model/database_name.h).
void CheckDatabaseName(std::string_view name);

// The name with its extension (from the last '.') replaced by ".dbp", or ".dbp" appended.
std::string DatabaseFolderName(std::string_view name);
// StorageDir + the folder name; the name is checked first.
std::filesystem::path DatabaseFolder(const std::filesystem::path& storage_dir, std::string_view name);
// StorageDir + the name: the older single-file form; the name is checked first.
std::filesystem::path DatabaseSingleFile(const std::filesystem::path& storage_dir, std::string_view name);
// The document of a database folder.
std::filesystem::path DatabaseDocument(const std::filesystem::path& folder);
// The stored name ('\' separators) of a path below the databases folder, as the mirror's list
// keeps it ("Team.dbp", "Team.dbp\_database.kvbd").
std::string StoredRelativeName(const std::filesystem::path& storage_dir, const std::filesystem::path& path);

// The document enciphered with key, at the stream's position.
void SavePassFileToStream(Stream& stream, TPassFile& document, const TKey256& key);
// The same as a file, replaced atomically (mode 0600).
void SavePassFileToFile(const std::filesystem::path& file_name, const TKey256& key, TPassFile& document);

// Turns a single-file database into its folder: a plain document is copied over the folder's
// document, a container is unpacked into the folder (UnzipChangedFiles); then the file is
// deleted. Any other kind raises kx::Exception(unsupported) and leaves the file as it is.
void ConvertSingleDatabaseFile(const std::filesystem::path& single, const std::filesystem::path& folder,
                               std::string_view unsupported);

// The sum of the sizes of the regular files directly in the folder.
std::uint64_t FolderFilesSize(const std::filesystem::path& folder);

// A new temporary file "kxXXXXXX.tmp" (mode 0600) in the databases folder for a save, locked
// (flock) while the object lives, so that the clean-up of killed saves never takes it. Removed
// when the object goes unless committed.
class DatabaseSaveFile {
public:
  explicit DatabaseSaveFile(const std::filesystem::path& storage_dir);
  ~DatabaseSaveFile();
  DatabaseSaveFile(const DatabaseSaveFile&) = delete;
  DatabaseSaveFile& operator=(const DatabaseSaveFile&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Flushes the file and renames it over target durably (both folders flushed).
  void CommitAs(const std::filesystem::path& target);

private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool committed_ = false;
};

// Removes the "kx*.tmp" files that killed saves left in the databases folder: regular files
// (never through a link) that no living save holds. Returns how many.
std::size_t RemoveKilledDatabaseSaves(const std::filesystem::path& storage_dir) noexcept;

}  // namespace kx
