#include "server/handlers/mirror_handlers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.h"
#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/mirror_settings.h"
#include "core/model/settings_storage.h"
#include "core/model/sync_list.h"
#include "core/model/timed_monitor.h"
#include "core/storage/protocol/packet.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_utils.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/core/stores/stores.h"
#include "server/handlers/handler_frame.h"
#include "server/handlers/route_table.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

using ordered_json = nlohmann::ordered_json;

constexpr int kFacilityMirror = 5;
constexpr std::uint16_t kEventMirrorSettings = 625;
constexpr std::uint16_t kEventMirrorStatus = 801;
constexpr std::uint16_t kEventMirrorReceive = 802;
constexpr std::uint16_t kEventMirrorSend = 803;
constexpr std::uint32_t kMaxSettingsPart = 0xFFFF;
constexpr std::string_view kDatabaseDocumentName = "_database.kvbd";

std::string Dec(long long value) { return IntToText(value); }

std::string ErrnoMessage(const std::string& what, int error) {
  return what + ": " + std::error_code(error, std::generic_category()).message();
}

bool IsFolderPart(std::string_view part) {
  return part.size() > 4 && SameIdentifier(part.substr(part.size() - 4), ".dbp");
}

// ---- guards ---------------------------------------------------------------------------------

// The principal's session: the built-in BackupService account, nobody else (the super
// administrator neither).
void RequireBackupService(HandlerServices& server, const TKXContext& context) {
  if (!context.Client() || !SameIdentifier(context.UserID(), kBackupUserID)) {
    throw EOSError(ERROR_ACCESS_DENIED, server.Language());
  }
}

// ---- names and paths ------------------------------------------------------------------------

std::vector<std::string> NameParts(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find_first_of("\\/", start);
    parts.emplace_back(name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

bool IsSafePart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (const char c : part) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
    if (std::string_view("<>:\"|?*\\/").find(c) != std::string_view::npos) return false;
  }
  return true;
}

struct ItemPlace {
  fs::path base;                   // the home or the databases folder
  std::vector<std::string> parts;  // below it
  bool certificate_store = false;  // acknowledged, never written
  fs::path Path() const {
    fs::path path = base;
    for (const auto& part : parts) path /= part;
    return path;
  }
};

// The item's place, or the refusal (code 87) of a name that is not one of the accepted shapes.
ItemPlace PlaceOf(HandlerServices& server, const TSyncFileObject& item) {
  const auto refuse = [&]() -> ItemPlace { throw EOSError(ERROR_INVALID_PARAMETER, server.Language()); };
  if (item.Name.find('\0') != std::string::npos) return refuse();
  const std::vector<std::string> parts = NameParts(item.Name);
  for (const auto& part : parts) {
    if (!IsSafePart(part)) return refuse();
  }
  ItemPlace place;
  switch (item.Type_) {
    case kSyncTypeProgramFile:
      if (SameIdentifier(item.Name, kSyncSettingsFile) || SameIdentifier(item.Name, kSyncLocalPolicyFile)) {
        place.base = server.Home();
        place.parts = {"Data", parts.back()};
        // The files keep their own spelling on disk.
        place.parts.back() = SameIdentifier(item.Name, kSyncSettingsFile) ? "kvl_srv.cfg" : "default.localpolicy";
        return place;
      }
      if (SameIdentifier(item.Name, kSyncCertificatesFile)) {
        place.certificate_store = true;
        return place;
      }
      return refuse();
    case kSyncTypeDatabaseFolder:
      if (parts.size() != 1 || !IsFolderPart(parts[0])) return refuse();
      break;
    case kSyncTypeDatabaseFile:
      if (parts.size() != 2 || !IsFolderPart(parts[0])) return refuse();
      break;
    default:
      return refuse();
  }
  place.base = server.StorageDir();
  place.parts = parts;
  return place;
}

// Refuses (code 87) a place below which any existing step is a symbolic link, or whose folders
// are no folders.
void CheckNoLinks(HandlerServices& server, const ItemPlace& place) {
  fs::path path = place.base;
  for (std::size_t i = 0; i < place.parts.size(); ++i) {
    path /= place.parts[i];
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return;  // nothing further exists
      throw EOSError(ERROR_INVALID_PARAMETER, server.Language());
    }
    if (S_ISLNK(st.st_mode)) throw EOSError(ERROR_INVALID_PARAMETER, server.Language());
    if (i + 1 < place.parts.size() && !S_ISDIR(st.st_mode)) throw EOSError(ERROR_INVALID_PARAMETER, server.Language());
  }
}

// Flushes a folder: the entries made, renamed or removed in it so far are durable.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Exception(ErrnoMessage("Cannot open the folder \"" + folder.string() + "\"", errno));
  const int rc = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (rc != 0) throw Exception(ErrnoMessage("Cannot flush the folder \"" + folder.string() + "\"", error));
}

// A folder made here is flushed into its parent before the item is acknowledged, so that a
// crash cannot lose it, nor with it the files acknowledged into it later.
void MakeFolders(const fs::path& base, const std::vector<std::string>& parts, std::size_t count) {
  fs::path path = base;
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path parent = path;
    path /= parts[i];
    if (::mkdir(path.c_str(), 0700) == 0) {
      SyncFolder(parent);
    } else if (errno != EEXIST) {
      throw Exception(ErrnoMessage("Cannot create the folder \"" + path.string() + "\"", errno));
    }
  }
}

// The whole of a regular file, not through a link.
std::string ReadFileNoFollow(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw Exception(ErrnoMessage("Cannot open \"" + path.string() + "\"", errno));
  std::string content;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxDataSize) {
    ::close(fd);
    throw Exception("Cannot send \"" + path.string() + "\".");
  }
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw Exception(ErrnoMessage("Cannot read \"" + path.string() + "\"", error));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > kMaxDataSize) {
      ::close(fd);
      throw Exception("Cannot send \"" + path.string() + "\".");
    }
  }
  ::close(fd);
  return content;
}

std::optional<std::string> ReadIfPresent(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return std::nullopt;
  return ReadFileNoFollow(path);
}

TSyncFileObject ReadItem(const TCSDataPacket& packet) {
  TSyncFileObject item;
  item.SetAsJSON(packet.GetText());
  return item;
}

// After a database document arrived: the loaded copy of its database goes, so that the next
// access reads the received file. The folder "<name>.dbp" belongs to the database "<name>.kvbe".
void ReleaseLoadedDocument(HandlerServices& server, const std::string& folder) {
  const std::string database = folder.substr(0, folder.size() - 4) + ".kvbe";
  std::shared_ptr<TKVLFileObject> file = UnderStorage(server, [&](TKVLServerSettingsStorage& s) {
    return s.FileObjects.SharedOf(s.FileObjects.FindByName(database));
  });
  if (!file) return;
  MonitorGuard guard(file->Monitor());
  file->FileData.reset();
  file->FileInfo.reset();
  file->ResetDataModified();
}

// Writes what arrived for the item; the reloads follow without the stores held.
enum class Reload { None, Settings, Policy };

Reload ApplyReceivedItem(HandlerServices& server, const TSyncFileObject& item, const ItemPlace& place,
                         TCSDataPacket& packet, std::optional<std::string>& previous) {
  if (place.certificate_store) return Reload::None;
  CheckNoLinks(server, place);
  const fs::path path = place.Path();
  std::error_code ec;
  if (item.Action == kSyncActionDeleted) {
    bool removed = false;
    if (item.Type_ == kSyncTypeDatabaseFolder) {
      const auto count = fs::remove_all(path, ec);
      removed = !ec && count != static_cast<std::uintmax_t>(-1) && count > 0;
    } else {
      removed = fs::remove(path, ec);
    }
    if (ec) throw Exception(ErrnoMessage("Cannot delete \"" + path.string() + "\"", ec.value()));
    // The deletion is durable before it is acknowledged: the principal forgets it then.
    if (removed) SyncFolder(path.parent_path());
    return Reload::None;
  }
  if (item.Action != kSyncActionPresent) return Reload::None;
  if (item.Type_ == kSyncTypeDatabaseFolder) {
    MakeFolders(place.base, place.parts, place.parts.size());
    return Reload::None;
  }
  MemoryStream content;
  SavePacketData(packet, content);  // an empty Data ends here: a file must have content
  MakeFolders(place.base, place.parts, place.parts.size() - 1);
  if (item.Type_ == kSyncTypeProgramFile) previous = ReadIfPresent(path);
  AtomicWriteFile(path, std::string_view(reinterpret_cast<const char*>(content.Memory()), content.Size()), 0600);
  if (item.Type_ == kSyncTypeProgramFile) {
    return SameIdentifier(item.Name, kSyncSettingsFile) ? Reload::Settings : Reload::Policy;
  }
  return Reload::None;
}

}  // namespace

// ---- the handlers -----------------------------------------------------------------------------

bool HandleGetMirrorSettings(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventMirrorSettings, kFacilityUser, false, true};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    ConsoleCaller(server, context, kRoleServerAdmin);
    CheckPartSizes(server, packet, 0, 0, 0);
    const auto options = server.CurrentOptions();
    TMirrorSettings settings{options->MirrorRole, options->PrincipalAddress, options->PrincipalPort,
                             options->MirrorAddress, options->MirrorPort};
    packet.SetData(MirrorSettingsJSON(settings));
    packet.SetText(server.MirrorStatusText());
    packet.ClearData2();
  });
}

bool HandleSetMirrorSettings(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventMirrorSettings, kFacilityUser, false, true};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    ConsoleCaller(server, context, kRoleServerAdmin);
    CheckPartSizes(server, packet, kMaxSettingsPart, kMaxSettingsPart, 0);
    // Every member is checked before anything changes.
    const TMirrorSettings settings = ParseMirrorSettings(packet.GetData());
    server.SetMirrorSettings(settings);
    packet.SetText(server.MirrorStatusText());
    packet.ClearData2();
  });
}

bool HandleMirrorStatus(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventMirrorStatus, kFacilityMirror, true, true};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    RequireBackupService(server, context);
    const int role = server.CurrentOptions()->MirrorRole;
    MemoryStream list;
    {
      TSyncFileContainer& own = server.Stores().SyncFileContainer();
      MonitorGuard guard(own.Monitor());
      own.SaveToStream(list);
    }
    ClearAll(packet);
    packet.SetText(Dec(role));
    ordered_json status;
    status["role"] = Dec(role);
    status["version"] = GetExeVersion();
    packet.SetData2(status.dump());
    LoadPacketData(packet, list);
  });
}

bool HandleMirrorReceiveFiles(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventMirrorReceive, kFacilityMirror, true, true};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall& call) {
    TSyncFileObject item;
    ItemPlace place;
    std::optional<std::string> previous;
    Reload reload = Reload::None;
    {
      StoresReadLock stores(server.Stores());
      RequireBackupService(server, context);
      item = ReadItem(packet);
      call.event.object_name = item.Name;
      place = PlaceOf(server, item);
      reload = ApplyReceivedItem(server, item, place, packet, previous);
    }
    // The reloads take the stores exclusively: this thread holds nothing now.
    if (reload == Reload::Settings) {
      try {
        server.Stores().ReloadStores();
      } catch (...) {
        // The stores in force stay, and so does the file they came from; the item stays as it
        // was, so that the next pass sends the file again.
        const fs::path path = place.Path();
        if (previous) {
          AtomicWriteFile(path, *previous, 0600);
        } else {
          std::error_code ec;
          fs::remove(path, ec);
        }
        throw;
      }
    } else if (reload == Reload::Policy) {
      server.Stores().LoadDefaultPolicy();
    }
    StoresReadLock stores(server.Stores());
    if (item.Type_ == kSyncTypeDatabaseFile && item.Action == kSyncActionPresent &&
        SameIdentifier(place.parts.back(), kDatabaseDocumentName)) {
      ReleaseLoadedDocument(server, place.parts.front());
    }
    server.Stores().SyncFileContainer().Record(item);
    // What the item brought is on disk for good already (a file is flushed, renamed into place
    // and its folder flushed; folders and deletions are flushed too); the list follows once the
    // principal's pass pauses, and a start rebuilds it from the files should it not.
    server.Stores().SaveSyncContainerSoon();
    packet.ClearData();
    packet.ClearData2();
  });
}

bool HandleMirrorGetObject(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventMirrorSend, kFacilityMirror, true, true};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall& call) {
    RequireBackupService(server, context);
    const TSyncFileObject asked = ReadItem(packet);
    call.event.object_name = asked.Name;
    TSyncFileObject own;
    {
      TSyncFileContainer& list = server.Stores().SyncFileContainer();
      MonitorGuard guard(list.Monitor());
      const TSyncFileObject* found = list.SyncFileObjects.Find(asked.Name);
      if (found == nullptr) throw Exception("Object not found.");
      found->AssignTo(own);
    }
    const ItemPlace place = PlaceOf(server, own);
    packet.ClearData();
    packet.ClearData2();
    if (own.Type_ != kSyncTypeDatabaseFolder && !place.certificate_store) {
      CheckNoLinks(server, place);
      packet.SetData(ReadFileNoFollow(place.Path()));
    }
    packet.SetText(own.GetAsJSON());
  });
}

void AddMirrorRoutes(RouteTable& routes, HandlerServices& server) {
  const SessionHandlerRoute table[] = {
      {kRequestGetMirrorSettings, HandleGetMirrorSettings},
      {kRequestSetMirrorSettings, HandleSetMirrorSettings},
      {kRequestMirrorStatus, HandleMirrorStatus},
      {kRequestMirrorGetObject, HandleMirrorGetObject},
  };
  AddSessionHandlers(routes, server, table);
  routes.AddSession(
      kRequestMirrorReceiveFile,
      [&server](TKXContext& context, TCSDataPacket& packet) { HandleMirrorReceiveFiles(server, context, packet); },
      true, StoresHold::None);
}

}  // namespace kx
