#pragma once
// Adding a database to the server: a new, empty one by name, or a database file of this machine.
// A file is opened here with its master password and sent in clear inside the encrypted session
// (the server enciphers it with a key of its own); the documents a container keeps for its
// entries follow one by one, deciphered with the file's key.

#include <QString>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/base/secure_string.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/document/pass_file.h"

namespace kx {

class SessionClient;
class TInfo2Item;
class TKVLFileObjects;
struct AddFileChoice;

// The largest document of an entry the server takes in one request.
inline constexpr std::uint64_t kMaxUploadedDocumentSize = 0x4000000;

// The name a database is installed under: the file's name without its folder, its extension
// replaced by ".kvbe" as the server stores it. A name the server's rule refuses comes back as
// it is, for the server to refuse.
QString InstalledDatabaseName(const QString& file_name);

// A listed database has this name under the server's rule (letter case ignored, the stored
// extension applied).
bool FileExistsOnServer(const TKVLFileObjects& databases, const QString& name);

// A database file opened with its master password.
struct OpenedDatabaseFile {
  TCurFile info;  // its kind, header and key
  std::unique_ptr<TPassFile> document;
};

// Opens the file by its kind (from its first bytes): an XML document, a legacy binary file or a
// container. Any other kind raises "Unsupported database format"; a wrong password raises the
// loader's error.
OpenedDatabaseFile OpenDatabaseFile(const std::filesystem::path& file_name, const SecureString& password);

// The entries of a container's document whose documents the container holds, folders searched
// depth-first in order; none for the other kinds.
std::vector<const TInfo2Item*> ContainerDocuments(const OpenedDatabaseFile& file);

// Adds the database the add-database dialog chose behind the wait window, then fetches the
// databases list again. Shows its own failures (a lost session silently): a name the list holds
// already, an unreadable file, a refusal, and an upload whose documents stopped part way (the
// database is installed then, with the documents sent so far). True when the database was
// created or installed.
bool AddDatabaseToServer(SessionClient& session, const AddFileChoice& choice);

}  // namespace kx
