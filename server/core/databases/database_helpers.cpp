// The database store's helpers: the folder and first document of a new database, and the clean-up
// of a database's permissions when it is opened.

#include <cmath>

#include "core/base/date_time.h"
#include "core/base/fingerprint.h"
#include "core/model/file_object.h"
#include "core/model/settings_storage.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "platform/debug_log.h"
#include "server/core/base/server_utils.h"
#include "server/core/databases/database_files.h"
#include "server/core/databases/database_store.h"
#include "server/core/stores/stores.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// Permissions that expired up to this many days ago are kept, so that a renewal can still
// find them.
constexpr int kExpiredPermissionGraceDays = 3;

// Deletes the lines, last first, whose name is no item of the document; true when any went.
bool DropLinesOfMissingItems(TStrings& lines, const TPassFile& document) {
  bool deleted = false;
  for (std::size_t i = lines.Count(); i-- > 0;) {
    const std::string& line = lines.Lines[i];
    if (document.FindItem(line.substr(0, line.find('='))) != nullptr) continue;
    lines.Lines.erase(lines.Lines.begin() + static_cast<std::ptrdiff_t>(i));
    deleted = true;
  }
  return deleted;
}

}  // namespace

void DatabaseStore::CreateDatabaseFile(TKVLFileObject& file) {
  StoresReadLock stores(stores_);
  std::string name;
  std::string description;
  TKey256 key;
  {
    TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
    MonitorGuard guard(settings.Monitor());
    name = file.Name();
    description = file.Description();
    key = file.Key();
  }
  const fs::path storage = StorageDir();
  const fs::path folder = DatabaseFolder(storage, name);
  CreatePrivateFolder(folder);
  auto& sync = stores_.SyncFileContainer();
  sync.UpdateLocal(StoredRelativeName(storage, folder), kSyncTypeDatabaseFolder);
  const fs::path document_file = DatabaseDocument(folder);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(document_file, ec))) return;
  TPassFile document;
  document.FingerPrint = CreateFingerPrint();
  document.Comments = description;
  document.EncType = TEncryptionType::etAES_CBC;
  document.KDFType = kdfLMD;
  for (const char* category : {"Windows", "Banking", "Internet"}) AddSortedUnique(document.Categories, category);
  SavePassFileToFile(document_file, key, document);
  sync.UpdateLocal(StoredRelativeName(storage, document_file), kSyncTypeDatabaseFile);
}

void DatabaseStore::CheckAccessRights(TKVLFileObject& file) {
  StoresReadLock stores(stores_);
  TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
  MonitorGuard settings_guard(settings.Monitor());
  MonitorGuard file_guard(file.Monitor());
  bool deleted = false;
  try {
    const TDateTime limit = std::trunc(Now()) - kExpiredPermissionGraceDays;
    for (std::size_t i = file.AccessUsers.Count(); i-- > 0;) {
      TKVLAccessRights& permission = file.AccessUsers.Items(i);
      const bool owner = settings.Users.FindByID(permission.UserID) != nullptr ||
                         settings.Groups.FindByID(permission.UserID) != nullptr;
      if (!owner || (permission.ExpiryDate > 1 && permission.ExpiryDate < limit)) {
        file.AccessUsers.Delete(i);
        deleted = true;
        continue;
      }
      if (!file.FileData) continue;
      deleted |= DropLinesOfMissingItems(permission.ItemAllowRights, *file.FileData);
      deleted |= DropLinesOfMissingItems(permission.ItemDenyRights, *file.FileData);
    }
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.CheckAccessRights: ") + e.what());
  }
  // What went must reach the settings file, not wait for some other change.
  if (deleted) SetModified();
}

}  // namespace kx
