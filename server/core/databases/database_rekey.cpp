// The database store's change of database keys: one database put under a new key all or nothing,
// and every database that uses the administrator's key put under a new one.

#include <algorithm>
#include <system_error>

#include "core/base/exceptions.h"
#include "core/model/file_object.h"
#include "core/model/settings_storage.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/container/document_reencryption.h"
#include "core/storage/document/pass_file.h"
#include "platform/debug_log.h"
#include "platform/os_error_text.h"
#include "server/core/base/text_format.h"
#include "server/core/databases/database_files.h"
#include "server/core/databases/database_store.h"
#include "server/core/stores/stores.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// The document's working lists belong to the last user it was prepared for; never stored.
void ClearWorkingLists(TPassFile& document) {
  document.AccessPolicy = false;
  document.AccessInclude.Clear();
  document.AccessPermissions.Clear();
  document.AccessAllow.Clear();
  document.AccessDeny.Clear();
}

}  // namespace

EReencryptionFailed::EReencryptionFailed(std::string_view message) : Exception(std::string(message)) {}

void DatabaseStore::SetReencryptTestHook(std::function<void(const std::string&, TReencryptStep, std::size_t)> hook) {
  std::lock_guard lock(hooks_mutex_);
  reencrypt_hook_ = std::move(hook);
}

std::string DatabaseStore::ReencryptDatabase(TKVLFileObject& file, const TKey256& new_key, std::int32_t key_type,
                                             bool admin_rekey) {
  OpenFileObject(file);
  StoresReadLock stores(stores_);
  TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
  std::function<void(const std::string&, TReencryptStep, std::size_t)> hook;
  {
    std::lock_guard lock(hooks_mutex_);
    hook = reencrypt_hook_;
  }
  std::string name;
  std::string document_path;
  std::vector<std::string> replaced;
  std::string failure;
  {
    // The stored key and the files change together: nobody reads the key, opens or saves the
    // database meanwhile.
    MonitorGuard settings_guard(settings.Monitor());
    MonitorGuard guard(file.Monitor());
    name = file.Name();
    // Deleted since it was opened.
    if (!file.FileData || !file.FileInfo) throw EOSError(ERROR_FILE_NOT_FOUND, Language());
    TPassFile& document = *file.FileData;
    const TCurFile old_info = *file.FileInfo;
    auto new_info = std::make_shared<TCurFile>(old_info);
    new_info->Key = new_key;
    if (admin_rekey) new_info->EncType = TEncryptionType::etAES_CBC;
    document_path = old_info.LocalFileName;

    const TEncryptionType old_enc_type = document.EncType;
    const TKDFType old_kdf_type = document.KDFType;
    auto& order = file.SaveOrder();
    // A save that serialised the document before this point is older than what is written here.
    const std::uint64_t sequence = ++order.Taken;
    bool planned = false;
    bool done = false;
    {
      std::lock_guard lock(order.Mutex);
      if (order.Removed) throw EOSError(ERROR_FILE_NOT_FOUND, Language());
      if (admin_rekey) {
        document.EncType = TEncryptionType::etAES_CBC;
        document.KDFType = kdfLMD;
      }
      ClearWorkingLists(document);
      const auto observer = [&](TReencryptStep step, std::size_t count) {
        if (step == TReencryptStep::Planned) planned = true;
        if (hook) hook(name, step, count);
      };
      done = ReencryptDocuments(
          old_info, *new_info, failure, [&](Stream& out) { SavePassFileToStream(out, document, new_key); }, &replaced,
          observer);
      if (!done && planned) {
        // Past the commit every file is to be under the new key: the rest is renamed in now or
        // by the next open, so the key must change all the same.
        try {
          const auto rest = FinishReencryption(fs::path(document_path).parent_path());
          replaced.insert(replaced.end(), rest.begin(), rest.end());
          failure.clear();
          done = true;
        } catch (const std::exception& e) {
          failure = e.what();
        }
      }
      if (done || planned) order.Written = std::max(order.Written, sequence);
    }
    if (!done && !planned) {
      document.EncType = old_enc_type;
      document.KDFType = old_kdf_type;
      throw EReencryptionFailed(failure);
    }
    file.FileInfo = std::move(new_info);
    file.SetKey(new_key);
    file.KeyType = key_type;
    // What the document held is on disk now under the new key.
    file.ResetDataModified();
    file.FailCounter = 0;
  }
  SetModified();
  // The new key must not wait for the auto-save: a restart before it would find the files under
  // a key the settings file does not know.
  stores_.SaveInfo();
  try {
    const fs::path storage = StorageDir();
    const fs::path folder = fs::path(document_path).parent_path();
    auto& sync = stores_.SyncFileContainer();
    for (const auto& replaced_name : replaced) {
      sync.UpdateLocal(StoredRelativeName(storage, folder / replaced_name), kSyncTypeDatabaseFile);
    }
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.ReencryptDatabase: ") + e.what());
  }
  if (!failure.empty()) throw EReencryptionFailed(failure);
  return document_path;
}

void DatabaseStore::ChangeDatabaseKey(TKVLFileObject& file, const TKey256& new_key, std::int32_t key_type) {
  ReencryptDatabase(file, new_key, key_type, false);
}

void DatabaseStore::ChangeAdminPassword(std::string_view client_name, std::string_view client_ip,
                                        const TKey256& /*old_key: each database's descriptor names its key*/,
                                        const TKey256& new_key) noexcept {
  const auto line = [&](int facility, int severity, std::uint16_t event_id, std::string reason) {
    SessionLogEvent event{event_id,         facility, severity, std::string(client_name), std::string(client_ip),
                          std::move(reason)};
    SysLog(event);
  };
  // The save pass stays out until every database is done (one that runs now is waited for).
  while (!FSavingFiles.TryEnter()) FSavingFiles.WaitIdle();
  try {
    line(kFacilitySecurity, kSeverityInformational, kEventAdminPasswordChange, Text("IDS_261"));
    StoresReadLock stores(stores_);
    std::vector<std::shared_ptr<TKVLFileObject>> files;
    {
      TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
      MonitorGuard guard(settings.Monitor());
      for (std::size_t i = 0; i < settings.FileObjects.Count(); ++i) {
        auto file = settings.FileObjects.Shared(i);
        if (file->KeyType == kDatabaseKeyServer) files.push_back(std::move(file));
      }
    }
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
      TKVLFileObject& file = **it;
      std::string path;
      try {
        OpenFileObject(file);
        {
          MonitorGuard guard(file.Monitor());
          if (file.FileInfo) path = file.FileInfo->LocalFileName;
        }
        line(kFacilitySecurity, kSeverityInformational, kEventDatabaseModified, FormatText(Text("IDS_262"), {path}));
        try {
          ReencryptDatabase(file, new_key, kDatabaseKeyServer, true);
          line(kFacilitySecurity, kSeverityInformational, kEventDatabaseModified, FormatText(Text("IDS_288"), {path}));
        } catch (const EReencryptionFailed& e) {
          line(kFacilitySecurity, kSeverityError, kEventDatabaseModified,
               FormatText(Text("IDS_289"), {path, e.what()}));
        }
      } catch (const std::exception& e) {
        line(kFacilityUser, kSeverityError, kEventDatabaseModified,
             FormatText(Text("IDS_265"), {path}) + " " + e.what());
      }
    }
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.ChangeAdminPassword: ") + e.what());
  }
  FSavingFiles.Leave();
  line(kFacilitySecurity, kSeverityInformational, kEventAdminPasswordChange, Text("IDS_266"));
}

}  // namespace kx
