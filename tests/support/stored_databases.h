#pragma once
// For end-to-end tests and load drivers (header only): a database as a home holds it before the
// server starts: the database object in the settings storage (later Data/kvl_srv.cfg), under
// the storage's administrator key, and its folder with the document in the databases folder.

#include <filesystem>
#include <memory>
#include <string>

#include "core/model/settings_storage.h"
#include "core/storage/document/pass_file.h"
#include "server/core/databases/database_files.h"

namespace kx::test {

// The caller holds the storage's lock when the storage is shared.
inline TKVLFileObject& AddStoredDatabase(TKVLServerSettingsStorage& storage, const std::filesystem::path& storage_dir,
                                         const std::string& name, TPassFile& document) {
  const auto folder = DatabaseFolder(storage_dir, name);
  std::filesystem::create_directories(folder);
  SavePassFileToFile(DatabaseDocument(folder), storage.AdminKey, document);
  auto file = std::make_shared<TKVLFileObject>();
  file->SetName(name);
  file->SetKey(storage.AdminKey);
  storage.FileObjects.Add(file);
  return *file;
}

// The databases folder of a home whose options leave StorageDir at its default.
inline std::filesystem::path DefaultStorageDir(const std::filesystem::path& home) { return home / "Data" / "DB"; }

}  // namespace kx::test
