#include "server/core/database_admin.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/document/pass_file.h"
#include "platform/debug_log.h"
#include "server/core/base/server_event_log.h"
#include "server/core/databases/database_files.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/core/stores/stores.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

bool IsRealFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

// The path is an entry of the databases folder itself, not of a folder below or beside it.
bool DirectlyIn(const fs::path& storage, const fs::path& path) {
  fs::path folder = storage.lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  return path.lexically_normal().parent_path() == folder;
}

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void Debug(HandlerServices& server, const std::string& where, const std::exception& e) noexcept {
  try {
    server.Log().Debug().Write(where + ": " + e.what());
  } catch (...) {
  }
}

}  // namespace

bool RemoveFromCollection(TKVLServerSettingsStorage& settings, TKVLFileObject& file) {
  bool removed = false;
  {
    MonitorGuard guard(settings.Monitor());
    removed = settings.FileObjects.Remove(&file);
  }
  {
    // Holders keep a valid object without a document.
    MonitorGuard guard(file.Monitor());
    file.FileData.reset();
    file.ResetDataModified();
  }
  auto& order = file.SaveOrder();
  std::lock_guard lock(order.Mutex);
  order.Removed = true;
  return removed;
}

void DetachDatabase(HandlerServices& server, const std::shared_ptr<TKVLFileObject>& file, std::string_view name) {
  if (RemoveFromCollection(server.Stores().ServerSettingsStorage(), *file)) server.SetModified();
  for (const auto& session : server.SessionSnapshot()) {
    try {
      const auto user = session->Client();
      if (user && SameTextAscii(user->CurrentFile(), name)) user->SetCurrentFile("");
      if (SameTextAscii(session->OpenDatabase().name, name)) session->ClearOpenDatabase();
    } catch (const std::exception& e) {
      Debug(server, "DetachDatabase", e);
    }
  }
}

std::string RemoveDatabaseFiles(HandlerServices& server, std::string_view name) noexcept {
  std::string error;
  try {
    const fs::path storage = server.StorageDir();
    auto& sync = server.Stores().SyncFileContainer();
    const fs::path single = DatabaseSingleFile(storage, name);
    std::error_code ec;
    if (IsRegularFile(single) && DirectlyIn(storage, single)) {
      if (!fs::remove(single, ec) && ec) error = ec.message();
      sync.DeleteLocal(StoredRelativeName(storage, single));
    }
    const fs::path folder = DatabaseFolder(storage, name);
    // A link in the folder's place is not followed (remove_all never follows the links inside).
    if (IsRealFolder(folder) && DirectlyIn(storage, folder)) {
      fs::remove_all(folder, ec);
      if (ec) error = ec.message();
      sync.DeleteLocal(StoredRelativeName(storage, folder));
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  return error;
}

void MoveDatabaseFolder(HandlerServices& server, std::string_view old_name, std::string_view new_name) {
  const fs::path storage = server.StorageDir();
  const fs::path from = DatabaseFolder(storage, old_name);
  const fs::path to = DatabaseFolder(storage, new_name);
  if (from == to) return;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    throw EFileError("Cannot move \"" + from.string() + "\" to \"" + to.string() +
                     "\": " + std::generic_category().message(error));
  }
  SyncFolder(storage);
  try {
    auto& sync = server.Stores().SyncFileContainer();
    sync.DeleteLocal(StoredRelativeName(storage, from));
    sync.UpdateLocal(StoredRelativeName(storage, to), kSyncTypeDatabaseFolder);
    const fs::path document = DatabaseDocument(to);
    if (IsRegularFile(document)) sync.UpdateLocal(StoredRelativeName(storage, document), kSyncTypeDatabaseFile);
  } catch (const std::exception& e) {
    Debug(server, "MoveDatabaseFolder", e);
  }
}

}  // namespace kx
