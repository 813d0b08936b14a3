/*
 * Connects the database document with its container. Saving lets the document write itself into
 * the main entry; loading reads that entry whole into memory and then parses it with the key.
 * Cleanup passes on the two root collections.
 */
#include "core/storage/container/document_container.h"

#include "core/storage/container/cur_file.h"
#include "core/storage/container/database_cleanup.h"

namespace kx {

void SaveToZip(TPassFile& document, const std::filesystem::path& zip_file_name, bool encrypt, const TKey256& key) {
  WriteZipDatabaseEntry(zip_file_name, [&](Stream& stream) { document.SaveToStream(stream, encrypt, key); });
}

void ValidateDatabase(const TPassFile& document, const std::filesystem::path& file_name) {
  // The three arguments select the overload that works on collections, so this does not call
  // itself.
  ValidateDatabase(file_name, document.Passwords, document.TrashCan);
}

void ValidateDatabaseOnDisk(const TPassFile& document, const std::filesystem::path& folder_name) {
  ValidateDatabaseOnDisk(folder_name, document.Passwords, document.TrashCan);
}

std::unique_ptr<TPassFile> LoadPassFileFromZipStream(Stream& zip_stream, const TKey256& key) {
  // Needs a name, since the loader takes a stream by reference.
  MemoryStream document = ReadZipDatabaseEntry(zip_stream);
  return LoadPassFileFromStream(document, key);
}

std::unique_ptr<TPassFile> LoadPassFileFromZip(const std::filesystem::path& zip_file_name, const TKey256& key) {
  MemoryStream document = ReadZipDatabaseEntryFromFile(zip_file_name);
  return LoadPassFileFromStream(document, key);
}

}  // namespace kx
