#pragma once
// A database the server keeps: its name and identifier (from the item), size and entry count as
// last seen, permissions, journal switches, the kind and value of its 32-byte key, the users who
// have it open and, while it is open, the document itself.
//
// Nothing here takes a lock: the database's own monitor is held while its document is opened,
// changed or saved, and the settings storage's lock while the collection changes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "core/base/key_types.h"
#include "core/model/item.h"
#include "core/model/item_collection.h"
#include "core/storage/classlib/property_descriptors.h"
#include "core/storage/document/access_rights.h"

namespace kx {

// The open document and the descriptor of its file; the database store makes them.
class TPassFile;
class TCurFile;

// KeyType values.
inline constexpr std::int32_t kDatabaseKeyServer = 0;  // enciphered with the server's key
inline constexpr std::int32_t kDatabaseKeyOwn = 1;     // a key of its own, from a separate password

// The database's own persistent fields, in their published order.
struct TKVLFileFields {
  std::int64_t Size = 0;
  std::string LockedBy;      // run-time only
  bool BasicAccess = false;  // run-time only
  bool LogAccess = false;
  std::int32_t EntriesCount = 0;
  bool ReasonDelete = false;
  std::int32_t KeyType = kDatabaseKeyServer;

  bool operator==(const TKVLFileFields&) const = default;
};

// What the database reader stages: the base fields and the database's own.
struct TKVLFileXmlFields : TKVLItemFields, TKVLFileFields {};

class TKVLFileObject : public TKVLItem, public TKVLFileFields {
public:
  TKVLFileObject();
  ~TKVLFileObject() override;
  bool operator==(const TKVLFileObject&) const = delete;

  TKVLAccessUsers AccessUsers;
  // Lines "<user ID>=<time the user opened the database>".
  TStrings RWUsers;

  // The database's key; all zeros means it has none yet.
  const TKey256& Key() const { return key_; }
  void SetKey(const TKey256& key) { key_ = key; }
  bool HasKey() const;
  // The stored "Key" block: every byte block is taken as far as it goes into the 32 bytes, the
  // rest zero; nothing beyond 32 bytes is ever written into the key.
  void SetKeyBytes(std::span<const Byte> bytes);

  // ---- the open database; under the database's monitor ----
  // The open document, nullptr while the database is closed.
  std::shared_ptr<TPassFile> FileData;
  // The descriptor of the open document's file.
  std::shared_ptr<TCurFile> FileInfo;
  // The open document has unsaved changes (not the item's Modified). Every change is counted,
  // so that a save that serialised the document clears the flag only when nothing changed
  // while it was writing.
  bool DataModified() const { return data_modified_; }
  void SetDataModified() {
    data_modified_ = true;
    ++change_count_;
  }
  std::uint64_t ChangeCount() const { return change_count_; }
  // After a successful save of the document as it was at change count saved: false (and the
  // flag stays) when it changed since.
  bool ClearDataModified(std::uint64_t saved) {
    if (saved != change_count_) return false;
    data_modified_ = false;
    return true;
  }
  // The document was dropped or replaced by one that has no changes.
  void ResetDataModified() { data_modified_ = false; }
  // Failed saves in a row.
  int FailCounter = 0;

  // The writes of saves: a save numbers its snapshot under the database's monitor (Taken) and
  // writes it under Mutex, a leaf lock, only when no newer snapshot was written yet; Removed
  // (under Mutex) stops every later write once the database's files were deleted.
  struct TSaveOrder {
    std::mutex Mutex;
    std::uint64_t Taken = 0;
    std::uint64_t Written = 0;
    bool Removed = false;
  };
  TSaveOrder& SaveOrder() const { return save_order_; }

  // Base fields, then Size, AccessUsers (copied), RWUsers, LogAccess, ReasonDelete,
  // EntriesCount, KeyType and Key. LockedBy, BasicAccess, FileData, FileInfo, the modified
  // state and the save state stay as they are.
  void AssignTo(TKVLItem& dest) const override;
  // After the base: "Size" and "EntriesCount" when above 0, "LogAccess" and "ReasonDelete" when
  // True, a "RWUsers" child with one "User" per line, "KeyType" when not 0. Permissions are
  // written by the administration documents.
  void SaveToXML(XmlNode item) const override;
  // All-or-nothing (see FileXmlRules). Permissions are replaced only when an "AccessRights"
  // child exists; RWUsers is always replaced.
  void LoadFromXML(const XmlNode& item) override;

  static std::span<const AttrRule<TKVLFileXmlFields>> FileXmlRules();

private:
  TKey256 key_{};
  bool data_modified_ = false;
  std::uint64_t change_count_ = 0;
  mutable TSaveOrder save_order_;
};

class TKVLFileObjects : public TKVLItemCollection<TKVLFileObject> {};

}  // namespace kx
