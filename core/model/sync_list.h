#pragma once
// The mirror synchronisation list: every file a principal server sends to its mirror, with the
// time it last changed and whether it was deleted. The stores record their writes here
// (UpdateLocal, DeleteLocal); a scan at start (SynchronizeLocal) picks up what changed while the
// server was stopped. The list is saved plainly as a component stream ("Data\sync_srv.cfg"),
// and each item travels to the mirror as a small JSON object.
//
// Item names keep '\' as separator, as they are stored and sent. They come from the wire too,
// so a name is checked against its type before it is ever turned into a path (ResolvePath):
//   type 0  one of the three store files, relative to the program (home) folder;
//   type 1  a database folder "<name>.dbp", relative to the databases folder;
//   type 2  a file in a database folder, "<name>.dbp\<file>", relative to the databases folder.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/date_time.h"
#include "core/model/timed_monitor.h"
#include "core/storage/classlib/property_descriptors.h"

namespace kx {

class Stream;

// Action of an item.
inline constexpr std::uint8_t kSyncActionPresent = 0;  // added or updated
inline constexpr std::uint8_t kSyncActionDeleted = 1;

// Type_ of an item.
inline constexpr std::uint8_t kSyncTypeProgramFile = 0;
inline constexpr std::uint8_t kSyncTypeDatabaseFolder = 1;
inline constexpr std::uint8_t kSyncTypeDatabaseFile = 2;

// The store files a list holds as type 0, in the order the start-up scan looks for them.
inline constexpr std::string_view kSyncSettingsFile = "Data\\kvl_srv.cfg";
inline constexpr std::string_view kSyncLocalPolicyFile = "Data\\default.localpolicy";
inline constexpr std::string_view kSyncCertificatesFile = "Data\\certs.cfg";

// Whether name is an acceptable item name for the type: not empty, not absolute, no "." or
// ".." parts and no drive or stream colon (with either separator), and of the type's shape.
bool IsValidSyncName(std::string_view name, std::uint8_t type);

// Raised for an item a peer sent that cannot be accepted: not a JSON object, a value that does
// not convert, or a name that does not suit its type.
class ESyncItemError : public Exception {
public:
  using Exception::Exception;
};

class TSyncFileObject : public TCollectionItem {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // dest must be a TSyncFileObject (EConvertError otherwise).
  void AssignTo(TPersistent& dest) const override;

  // {"name":"…","modified":"45000,25","action":"0","type":"0"}: every value a string, the
  // time with ',' as decimal separator whatever the process locale.
  std::string GetAsJSON() const;
  // Applies the members present in a JSON object (values as strings or numbers). Everything is
  // converted and checked first, the name against the resulting type included; on any fault
  // ESyncItemError is raised and the item is unchanged.
  void SetAsJSON(std::string_view json);

  std::string Name;
  TDateTime Modified = 0;
  std::uint8_t Action = kSyncActionPresent;
  std::uint8_t Type_ = kSyncTypeProgramFile;
};

class TSyncFileObjects : public TCollection {
public:
  TSyncFileObjects() : TCollection(TSyncFileObject::StaticClassInfo()) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TSyncFileObject& Items(std::size_t index) const {
    return static_cast<TSyncFileObject&>(TCollection::Items(index));
  }
  TSyncFileObject& Add() { return static_cast<TSyncFileObject&>(TCollection::Add()); }
  // The first item whose Name equals name as a file name (letter case ignored), or nullptr.
  TSyncFileObject* Find(std::string_view name) const;
};

// Whether the server runs as a principal (it sends to a mirror) during the start-up scan.
enum class TSyncRole : std::uint8_t { Standalone, Principal };

class TSyncFileContainer : public TComponent {
public:
  // program_dir: the folder the type 0 names are relative to (the home folder).
  explicit TSyncFileContainer(std::filesystem::path program_dir = {});
  TSyncFileContainer(const TSyncFileContainer&) = delete;
  TSyncFileContainer& operator=(const TSyncFileContainer&) = delete;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Enters the list's monitor within its time-out (10 s); every true result needs one Unlock.
  [[nodiscard]] bool Lock() { return monitor_.TryEnter(); }
  void Unlock() { monitor_.Leave(); }
  TimedMonitor& Monitor() { return monitor_; }

  // A missing file leaves the list as it was. A damaged file raises and also leaves the list
  // as it was.
  void LoadFromFile(const std::filesystem::path& file_name);
  // Replaces the items by those of the stream; on failure the list is unchanged.
  void LoadFromStream(Stream& stream);
  // Writes the stream and clears Modified.
  void SaveToStream(Stream& stream);
  // Saves atomically (a crash keeps the old file; only file_name remains), clears Modified.
  void SaveToFile(const std::filesystem::path& file_name);

  // Records that a file was written: the item of that name (letter case ignored; it keeps its
  // type) or a new one of the given type becomes present with Modified now. Takes the lock
  // (EMonitorTimeout when it cannot); ESyncItemError for a name that does not suit the type.
  void UpdateLocal(std::string_view name, std::uint8_t type);
  // Records that a file was deleted; an unknown name changes nothing. A database folder's name
  // also makes the present items of its files deletions. Takes the lock.
  void DeleteLocal(std::string_view name);
  // A deletion reached the mirror: its item leaves the list, unless it changed since (it is no
  // longer that deletion of that time). True when it left. Takes the lock.
  bool RemoveDeletion(std::string_view name, TDateTime modified);
  // Records an item as the principal sent it (a mirror's list follows its principal's): the item
  // of that name, or a new one, takes name, time, action and type. Takes the lock.
  void Record(const TSyncFileObject& received);

  // The start-up scan over the store files and the databases folder; the caller holds the
  // lock. Files and database folders not yet listed are added with their time stamps; a listed
  // deletion whose file exists again becomes present. Items whose file or folder is gone are
  // dropped, except on a principal: there they become deletions (Modified now, when they were
  // present) and pending deletions stay, so that the mirror learns of them. Items whose names
  // cannot be valid are dropped in either role, and so is the certificate store: it holds this
  // server's own pass phrases and never goes to a mirror.
  void SynchronizeLocal(const std::filesystem::path& storage_dir, TSyncRole role = TSyncRole::Standalone);

  // Where the item's file or folder lies; nullopt when its name does not suit its type.
  // Type 1 and 2 names need the databases folder of the last SynchronizeLocal.
  std::optional<std::filesystem::path> ResolvePath(const TSyncFileObject& item) const;

  bool Modified() const { return modified_.load(); }
  const std::filesystem::path& ProgramDir() const { return program_dir_; }
  const std::filesystem::path& StorageDir() const { return storage_dir_; }

  TSyncFileObjects SyncFileObjects;

private:
  std::filesystem::path program_dir_;
  std::filesystem::path storage_dir_;
  TimedMonitor monitor_;
  std::atomic<bool> modified_{false};
};

}  // namespace kx
