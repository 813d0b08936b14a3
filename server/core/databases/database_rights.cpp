// The database store's effective rights and the copy of a database a client receives: the
// document with the user's rights, every item the user may not see left out.

#include <cmath>

#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/model/effective_rights.h"
#include "core/model/file_object.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/databases/database_store.h"
#include "server/core/net/kx_context.h"
#include "server/core/stores/stores.h"

namespace kx {

namespace {

// Sealed items reach only the clients that can show a seal.
bool ShowsSeals(std::uint32_t client_type) {
  return client_type == kRequestClientLogin || client_type == kRequestQuillLogin || client_type == kRequestMacOSLogin;
}

bool InList(const TStrings& list, std::string_view text) {
  for (const std::string& line : list.Lines) {
    if (SameIdentifier(line, text)) return true;
  }
  return false;
}

}  // namespace

std::uint32_t DatabaseStore::GetEffectiveRights(const TKVLUserObject* user, const TKVLFileObject& file,
                                                const TInfo2Item* entry) {
  if (user == nullptr) return 0;
  StoresReadLock stores(stores_);
  TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
  if (file.Monitor().HeldByThisThread() && !settings.Monitor().HeldByThisThread()) {
    throw kx::Exception("Effective rights are taken from a copy (CopyRightsInputs) while a database is locked.");
  }
  MonitorGuard guard(settings.Monitor());
  const TGroupLookup group_enabled = [&settings](std::string_view id) {
    const TKVLGroupObject* group = settings.Groups.FindByID(id);
    return group != nullptr && !group->Disabled();
  };
  const TDateTime today = std::trunc(Now());
  std::vector<std::string> path;
  if (entry != nullptr) {
    MonitorGuard database(file.Monitor());
    path = EntryPath(*entry);
  }
  return kx::GetEffectiveRights(PrincipalOf(*user), file.AccessUsers, group_enabled, settings.DefaultPolicy(), today,
                                path);
}

TRightsInputs DatabaseStore::CopyRightsInputs(const TKVLUserObject& user, const TKVLFileObject& file) {
  StoresReadLock stores(stores_);
  TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
  if (file.Monitor().HeldByThisThread() && !settings.Monitor().HeldByThisThread()) {
    throw kx::Exception("The rights of a database are copied before its lock is taken.");
  }
  MonitorGuard guard(settings.Monitor());
  return kx::CopyRightsInputs(user, file, settings.Groups, settings.DefaultPolicy());
}

MemoryStream DatabaseStore::GetPasswordFile(TKXContext& context, TKVLFileObject& file) {
  OpenFileObject(file);
  const auto user = context.Client();
  if (!user) throw EOSError(ERROR_ACCESS_DENIED, Language());
  // The rights' inputs are copied first; the document is prepared and written under the
  // database's lock alone.
  const TRightsInputs inputs = CopyRightsInputs(*user, file);
  {
    // The list of users who opened the database is stored with the settings: it changes under
    // their lock, never under the database's alone.
    StoresReadLock stores(stores_);
    MonitorGuard settings(stores_.ServerSettingsStorage().Monitor());
    RecordOpenUser(file.RWUsers, inputs.principal.ID, inputs.file_open_time);
  }
  const bool mirror = options_.Current()->MirrorRole == kMirrorRoleMirror;
  MemoryStream stream;
  MonitorGuard guard(file.Monitor());
  if (!file.FileData) throw kx::Exception("The database \"" + inputs.file_id + "\" is not open.");
  TPassFile& document = *file.FileData;
  PutRightsIntoDocument(document, inputs);
  if (mirror) document.SetReadOnly();
  document.ClientType = context.FClientType;
  document.OnExportItemEvent = &DatabaseStore::OnExportItemEvent;
  try {
    document.SaveToStream(stream, false, TKey256{});
  } catch (...) {
    document.OnExportItemEvent = nullptr;
    document.ClientType = 0;
    throw;
  }
  // No later writer may filter with this session's event or client type.
  document.OnExportItemEvent = nullptr;
  document.ClientType = 0;
  stream.SetPosition(0);
  return stream;
}

void DatabaseStore::OnExportItemEvent(TPassFile& sender, const TInfo2Item& item, bool& allow) noexcept {
  try {
    // The item belongs to sender, which the writer holds for change: its flags are the
    // exported copy's.
    TInfo2Item& target = const_cast<TInfo2Item&>(item);
    target.AccessDenyFlag = TPassFile::LineBits(sender.AccessDeny, item.FingerPrint);
    target.AccessAllowFlag = TPassFile::LineBits(sender.AccessAllow, item.FingerPrint);
    target.Allow = (sender.AccessRights & kRightRead) != 0;
    if (!ShowsSeals(sender.ClientType)) {
      const auto seal = item.GetSealStatus();
      if (seal >= 1 && seal <= 3) throw EAbort();
    }
    if ((target.AccessDenyFlag & kRightAccess) != 0) {
      target.Allow = false;
    } else if ((target.AccessAllowFlag & (kRightAccess | kRightRead)) != 0) {
      target.Allow = true;
    } else if (const TInfo2Item* parent = item.ParentItem()) {
      // Folders are written before their contents: the parent's state is decided.
      target.Allow = parent->Allow;
    }
    allow = InList(sender.AccessInclude, item.FingerPrint) || target.Allow;
  } catch (...) {
    allow = false;
  }
}

}  // namespace kx
