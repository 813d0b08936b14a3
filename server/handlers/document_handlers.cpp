#include "server/handlers/document_handlers.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "core/base/atomic_file.h"
#include "core/model/effective_rights.h"
#include "core/model/file_object.h"
#include "core/model/settings_storage.h"
#include "core/model/sync_list.h"
#include "core/model/timed_monitor.h"
#include "core/model/user.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/databases/database_files.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/core/stores/stores.h"
#include "server/handlers/handler_frame.h"
#include "server/handlers/route_table.h"

namespace kx {

namespace {

constexpr std::uint32_t kMaxDocumentName = 255;
constexpr std::uint32_t kMaxDocument = 0x4000000;  // 64 MiB

// Where one entry's stored document lies and how it is enciphered, found under the database's lock.
struct StoredDocument {
  std::filesystem::path path;
  std::string entry_path;
  TKey256 key{};
  TEncryptionType type = TEncryptionType::etAES_ECB;
};

struct DocumentRequest {
  std::shared_ptr<TKVLFileObject> file;
  StoredDocument stored;
};

// The common part of both requests: the database by name (2), its document opened, the entry by
// fingerprint (1761; its path goes to the log line as soon as it is known), the rights (5), and,
// for an upload, the entry's kind (13). Only a proper stored name (32 hexadecimal digits) ever
// becomes a file name (13 otherwise): anything else could name a file outside the folder.
DocumentRequest BeginDocumentRequest(HandlerServices& server, TKXContext& context, const TCSDataPacket& packet,
                                     HandlerCall& call, std::uint32_t rights, bool upload) {
  DocumentRequest r;
  const std::string name = packet.GetText();
  const std::string finger_print = packet.GetData2();
  call.event.database = name;
  call.event.object_id = finger_print;
  r.file = DatabaseByName(server, name);
  const auto user = SessionUser(server, context);
  server.OpenFileObject(*r.file);
  const TRightsInputs inputs = server.CopyRightsInputs(*user, *r.file);
  // A server administrator's console installs, deletes and re-permissions any database: the
  // documents of the databases it installs are uploaded without entry rights of its own.
  const bool console_upload = upload && context.FClientType == kRequestServerManagerLogin &&
                              HasServerAdminRole(server, *user);
  const std::string stored_name = UnderStorage(server, [&](TKVLServerSettingsStorage&) { return r.file->Name(); });
  std::string document_name;
  {
    MonitorGuard guard(r.file->Monitor());
    if (!r.file->FileData || !r.file->FileInfo) throw EOSError(ERROR_FILE_NOT_FOUND, server.Language());
    TInfo2Item* entry = finger_print.empty() ? nullptr : r.file->FileData->FindItem(finger_print);
    if (entry == nullptr) throw EOSError(RPC_S_ENTRY_NOT_FOUND, server.Language());
    r.stored.entry_path = entry->FullPath();
    if (!upload) call.event.object_name = r.stored.entry_path;
    if (!console_upload && (inputs.EntryRights(*entry) & rights) != rights) {
      throw EOSError(ERROR_ACCESS_DENIED, server.Language());
    }
    if (upload && (entry->IsGroup || entry->InfoClass() != icDocument)) {
      throw EOSError(ERROR_INVALID_DATA, server.Language());
    }
    try {
      document_name = entry->GetDocumentNameInDB();
    } catch (const std::exception&) {
      throw EOSError(ERROR_INVALID_DATA, server.Language());
    }
    // The key the document was opened or last re-keyed with: the one its files use.
    r.stored.key = r.file->FileInfo->Key;
    r.stored.type = r.file->FileData->EncType;
  }
  r.stored.path = DatabaseFolder(server.StorageDir(), stored_name) / document_name;
  return r;
}

}  // namespace

void WriteStoredDocument(const std::filesystem::path& path, Stream& content, const TKey256& key,
                         TEncryptionType type) {
  AtomicWriteFile(path, [&](Stream& out) { CompressEncryptStream(content, out, key, type); });
}

MemoryStream ReadStoredDocument(const std::filesystem::path& path, const TKey256& key, TEncryptionType type,
                                std::uint64_t max_size) {
  FileStream in(path, FileStream::Mode::OpenRead);
  MemoryStream plain;
  DecryptDecompressStream(in, plain, key, type, max_size);
  plain.SetPosition(0);
  return plain;
}

bool HandleUploadDocument(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventDocumentUploaded}, [&](HandlerCall& call) {
    CheckPartSizes(server, packet, kMaxDocumentName, kMaxDocument, kMaxDocumentName);
    RefuseOnMirror(server);
    DocumentRequest r = BeginDocumentRequest(server, context, packet, call, kRightRead | kRightModify, true);
    if (packet.lpData.empty() || packet.lpData.size() < packet.dwDataSize) throw Exception(server.Text("IDS_183"));
    {
      // Read where it lies: a copy would hold the whole document once more.
      ConcatStream content({std::span<const Byte>(packet.lpData.data(), packet.lpData.size())});
      WriteStoredDocument(r.stored.path, content, r.stored.key, r.stored.type);
    }
    packet.ClearData();
    server.Stores().SyncFileContainer().UpdateLocal(StoredRelativeName(server.StorageDir(), r.stored.path),
                                                    kSyncTypeDatabaseFile);
    {
      // The database now keeps files beside its document: it is a container, not a bare document.
      MonitorGuard guard(r.file->Monitor());
      if (r.file->FileInfo) r.file->FileInfo->FileType = ftKVBE;
    }
    UnderStorage(server, [&](TKVLServerSettingsStorage&) { r.file->SetModified(true); });
    packet.dwResult = 0;
    call.event.object_name = r.stored.entry_path;
  });
}

bool HandleDownloadDocument(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventDocumentDownloaded}, [&](HandlerCall& call) {
    CheckPartSizes(server, packet, kMaxDocumentName, 0, kMaxDocumentName);
    DocumentRequest r = BeginDocumentRequest(server, context, packet, call, kRightRead | kRightAccess, false);
    MemoryStream plain = ReadStoredDocument(r.stored.path, r.stored.key, r.stored.type, kMaxDataSize);
    LoadPacketData(packet, plain);
    packet.dwResult = 0;
  });
}

void AddDocumentRoutes(RouteTable& routes, HandlerServices& server) {
  const SessionHandlerRoute table[] = {
      {kRequestUploadDocument, HandleUploadDocument},
      {kRequestDownloadDocument, HandleDownloadDocument},
  };
  AddSessionHandlers(routes, server, table);
}

}  // namespace kx
