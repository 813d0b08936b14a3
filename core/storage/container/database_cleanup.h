#pragma once
// Removing stored documents that no entry references any more: from a database container and
// from a database folder. The database document's ValidateDatabase and ValidateDatabaseOnDisk
// call these with its two root collections (Passwords and TrashCan).

#include <filesystem>
#include <set>
#include <string>


namespace kx {

class TInfo2Items;

// The stored document names (GetDocumentNameInDB, lower case) of every icDocument item in both
// collections and their folders, recursively; history states are not walked. An item whose
// fingerprint gives no valid name cannot have a stored document and is skipped.
std::set<std::string> ReferencedDocumentNames(const TInfo2Items& passwords, const TInfo2Items& trash_can);

// For a container file: removes every entry that is neither "_database.kvbd", ".offline" nor
// a referenced document (names compared ignoring letter case). Nothing happens when the file
// does not exist or is no container. Every error is swallowed: the container may then be left
// partly cleaned, but a rewrite that fails leaves the old container whole.
void ValidateDatabase(const std::filesystem::path& file_name, const TInfo2Items& passwords,
                      const TInfo2Items& trash_can) noexcept;

// For a database folder: deletes every file directly in it (sub-folders stay) that is neither
// "_database.kvbd" (any letter case) nor a referenced document. Nothing happens when the folder
// does not exist. A failing delete raises.
void ValidateDatabaseOnDisk(const std::filesystem::path& folder_name, const TInfo2Items& passwords,
                            const TInfo2Items& trash_can);

}  // namespace kx
