#pragma once
// The database document inside a database container: the container keeps the document as its
// main entry "_database.kvbd" beside the stored documents of its entries. The document itself
// knows nothing of containers; these functions put the two together.

#include <filesystem>
#include <memory>

#include "core/base/key_types.h"
#include "core/base/stream.h"
#include "core/storage/document/pass_file.h"

namespace kx {

// Saves the document as the main document of a database container (created when missing).
void SaveToZip(TPassFile& document, const std::filesystem::path& zip_file_name, bool encrypt, const TKey256& key);

// Remove stored documents that no entry (in Passwords or the recycle bin) references any more:
// from a container, swallowing errors, or from a database folder.
void ValidateDatabase(const TPassFile& document, const std::filesystem::path& file_name);
void ValidateDatabaseOnDisk(const TPassFile& document, const std::filesystem::path& folder_name);

// The main document of a database container ("The specified file was not found" without one),
// completed by Loaded.
std::unique_ptr<TPassFile> LoadPassFileFromZipStream(Stream& zip_stream, const TKey256& key);
std::unique_ptr<TPassFile> LoadPassFileFromZip(const std::filesystem::path& zip_file_name, const TKey256& key);

}  // namespace kx
