#pragma once
// The files that users keep in a shared database: a document entry's content travels apart from
// the entry, and the server keeps it as one file in the database's folder, named by the entry's
// stored document name and enciphered with the database's key in the same form as a document
// entry of a zip container, so that the two forms convert into each other.
//
//   <StorageDir>/<base>.dbp/<GetDocumentNameInDB>   CompressEncryptStream(content, key, EncType)

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/key_types.h"
#include "core/base/stream.h"
#include "core/storage/crypto/stream_cipher.h"

namespace kx {

class HandlerServices;
class RouteTable;
class TKXContext;
struct TCSDataPacket;

inline constexpr std::uint16_t kEventDocumentUploaded = 501;
inline constexpr std::uint16_t kEventDocumentDownloaded = 502;

// Writes the content (from the stream's position) as the stored document at path: a temporary
// file beside it (0600), flushed, renamed over path, the folder flushed. On any failure the old
// file stays and the temporary file is gone.
void WriteStoredDocument(const std::filesystem::path& path, Stream& content, const TKey256& key,
                         TEncryptionType type);
// The plain content of a stored document, at most max_size bytes. Raises the file or cipher error.
MemoryStream ReadStoredDocument(const std::filesystem::path& path, const TKey256& key, TEncryptionType type,
                               std::uint64_t max_size);

bool HandleUploadDocument(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);
bool HandleDownloadDocument(HandlerServices& server, TKXContext& context, TCSDataPacket& packet);

// Registers these requests.
void AddDocumentRoutes(RouteTable& routes, HandlerServices& server);

}  // namespace kx
