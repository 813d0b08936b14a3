/*
 * Keeps the list of store files, database folders and database files that a principal and its
 * mirror synchronise, each with a time stamp and a present or deleted mark. Items travel singly as
 * JSON, and the whole list is saved and loaded as a component stream. SynchronizeLocal compares
 * the list with the disk at start-up; later changes come in through UpdateLocal, DeleteLocal,
 * Record and RemoveDeletion, which hold monitor_ while they change the list and set modified_.
 * ResolvePath checks an item's name before it makes a path, and finds database items only once
 * SynchronizeLocal has been given the databases folder.
 */
#include "core/model/sync_list.h"

#include <array>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "core/base/atomic_file.h"
#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/storage/classlib/component_stream.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// Names accepted for program files. The certificate store is among them, so UpdateLocal takes it,
// but SynchronizeLocal removes such an item from the list.
constexpr std::array<std::string_view, 3> kStoreFiles = {kSyncSettingsFile, kSyncLocalPolicyFile,
                                                         kSyncCertificatesFile};
// The store files the start-up scan lists. The certificate store is not among them: its pass
// phrases belong to this server's own TLS keys, which a mirror does not share.
constexpr std::array<std::string_view, 2> kListedStoreFiles = {kSyncSettingsFile, kSyncLocalPolicyFile};
constexpr std::string_view kDatabaseFolderSuffix = ".dbp";

bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
  // The length test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the suffix. For "SALES.DBP" the last 4 of 9 characters are compared.
  return text.size() >= suffix.size() && SameIdentifier(text.substr(text.size() - suffix.size()), suffix);
}

// One part of a path: not empty, not "." or "..", no separator of either kind, no colon (a
// drive or an alternate data stream elsewhere) and no control characters.
bool IsPlainPathPart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (const char c : part) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as a control
    // character without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

bool IsDatabaseFolderName(std::string_view name) {
  return IsPlainPathPart(name) && EndsWithIgnoringAsciiCase(name, kDatabaseFolderSuffix);
}

// The canonical spelling of a store file name, or empty.
std::string_view CanonicalStoreFile(std::string_view name) {
  for (const auto store : kStoreFiles) {
    if (SameIdentifier(name, store)) return store;
  }
  return {};
}

// A stored name ("Data\kvl_srv.cfg") as a relative path of this system.
fs::path RelativePath(std::string_view name) {
  // Stored names use the backslash on every system, but some take it as an ordinary character, so
  // the parts are joined one by one. In the example above, find stops at 4 and "Data" is appended;
  // the next search starts at 5, finds nothing, appends "kvl_srv.cfg" and ends the loop.
  fs::path out;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = name.find('\\', start);
    out /= std::string(name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

TDateTime FileTimeStamp(const fs::path& path) {
  std::error_code ec;
  const auto when = fs::last_write_time(path, ec);
  // A file that vanishes or cannot be queried still gets a stamp, the current time, so a scan is
  // not broken off by it.
  if (ec) return Now();
  const auto sys = std::chrono::file_clock::to_sys(when);
  return LocalFromSystem(std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
}

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A JSON member's value as text: a string as it is, a number in its usual form. Other kinds
// are refused.
std::string MemberText(const nlohmann::json& value, const char* member) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return IntToText(value.get<std::int64_t>());
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) throw ESyncItemError(std::string("Invalid \"") + member + "\" value");
    return IntToText(static_cast<std::int64_t>(u));
  }
  throw ESyncItemError(std::string("Invalid \"") + member + "\" value");
}

std::uint8_t MemberByte(const nlohmann::json& value, const char* member, std::uint8_t max) {
  // Both 1 and "1" are accepted, since MemberText turns either into text first. The range is
  // tested before the cast, which would otherwise turn 257 into 1.
  const auto number = TextToInt(MemberText(value, member));
  if (!number || *number < 0 || *number > max) {
    throw ESyncItemError(std::string("Invalid \"") + member + "\" value");
  }
  return static_cast<std::uint8_t>(*number);
}

// A JSON fraction is taken directly; a string or whole number goes through text with a decimal
// comma, the form GetAsJSON writes. So 45000.5 and "45000,5" give the same value.
TDateTime MemberDateTime(const nlohmann::json& value) {
  std::optional<double> number;
  if (value.is_number_float()) {
    number = value.get<double>();
  } else {
    number = TextToFloat(MemberText(value, "modified"), ',');
  }
  if (!number || !std::isfinite(*number)) throw ESyncItemError("Invalid \"modified\" value");
  return *number;
}

}  // namespace

bool IsValidSyncName(std::string_view name, std::uint8_t type) {
  switch (type) {
    case kSyncTypeProgramFile: return !CanonicalStoreFile(name).empty();
    case kSyncTypeDatabaseFolder: return IsDatabaseFolderName(name);
    case kSyncTypeDatabaseFile: {
      // Splits at the first backslash. "Sales.dbp\main.dat" gives a folder and a plain file name;
      // "Sales.dbp\sub\main.dat" is refused because the rest still holds a separator, so files lie
      // exactly one level below a database folder.
      const std::size_t slash = name.find('\\');
      if (slash == std::string_view::npos) return false;
      return IsDatabaseFolderName(name.substr(0, slash)) && IsPlainPathPart(name.substr(slash + 1));
    }
    default: return false;
  }
}

// ---- TSyncFileObject --------------------------------------------------------------------------

const TClassInfo& TSyncFileObject::StaticClassInfo() {
  using C = TSyncFileObject;
  // Built on the first call rather than at program start, so it does not depend on the order in
  // which static objects of other source files are initialised.
  static const TClassInfo info(
      "TSyncFileObject", &TCollectionItem::StaticClassInfo(),
      {props::String("Name", &C::Name), props::DateTime("Modified", &C::Modified),
       props::Byte("Action", &C::Action), props::Byte("Type_", &C::Type_)},
      props::Factory<C>());
  return info;
}

// The type is tested before the first field is copied, so a wrong destination is left unchanged.
void TSyncFileObject::AssignTo(TPersistent& dest) const {
  auto* target = dynamic_cast<TSyncFileObject*>(&dest);
  if (target == nullptr) throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
  target->Modified = Modified;
  target->Name = Name;
  target->Action = Action;
  target->Type_ = Type_;
}

// Action and type are written as strings, not numbers; SetAsJSON reads both. The replace handler
// puts a substitute character for invalid UTF-8 in a name, where the default handler would throw.
std::string TSyncFileObject::GetAsJSON() const {
  nlohmann::ordered_json json;
  json["name"] = Name;
  json["modified"] = FloatToText(NearestStorableDateTime(Modified), ',');
  json["action"] = IntToText(Action);
  json["type"] = IntToText(Type_);
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Members missing from the text keep the item's current values. Everything is gathered in local
// copies and checked first, so an exception leaves the item as it was.
void TSyncFileObject::SetAsJSON(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) throw ESyncItemError("The synchronisation item is not a JSON object");

  std::string name = Name;
  TDateTime modified = Modified;
  std::uint8_t action = Action;
  std::uint8_t type = Type_;
  if (const auto it = json.find("name"); it != json.end()) name = MemberText(*it, "name");
  if (const auto it = json.find("modified"); it != json.end()) modified = MemberDateTime(*it);
  if (const auto it = json.find("action"); it != json.end()) action = MemberByte(*it, "action", kSyncActionDeleted);
  if (const auto it = json.find("type"); it != json.end()) type = MemberByte(*it, "type", kSyncTypeDatabaseFile);
  // Name and type are checked as a pair after merging: a text that changes only the type is
  // refused when the existing name does not fit it.
  if (!IsValidSyncName(name, type)) throw ESyncItemError("Invalid synchronisation item name: " + name);

  Name = std::move(name);
  Modified = modified;
  Action = action;
  Type_ = type;
}

// ---- TSyncFileObjects -------------------------------------------------------------------------

const TClassInfo& TSyncFileObjects::StaticClassInfo() {
  static const TClassInfo info("TSyncFileObjects", &TCollection::StaticClassInfo(), {});
  return info;
}

// Searches from the front and returns the first match or null. The item still belongs to the list,
// so the pointer must not be used after that item is deleted.
TSyncFileObject* TSyncFileObjects::Find(std::string_view name) const {
  for (std::size_t i = 0; i < Count(); ++i) {
    if (SameName(Items(i).Name, name)) return &Items(i);
  }
  return nullptr;
}

// ---- TSyncFileContainer -----------------------------------------------------------------------

TSyncFileContainer::TSyncFileContainer(fs::path program_dir) : program_dir_(std::move(program_dir)) {}

const TClassInfo& TSyncFileContainer::StaticClassInfo() {
  static const TClassInfo info(
      "TSyncFileContainer", &TComponent::StaticClassInfo(),
      {props::Object("SyncFileObjects", "TSyncFileObjects", &TSyncFileContainer::SyncFileObjects)},
      props::Factory<TSyncFileContainer>());
  return info;
}

void TSyncFileContainer::LoadFromFile(const fs::path& file_name) {
  std::error_code ec;
  // A missing file is no error: the list simply stays as it is.
  if (!fs::exists(file_name, ec)) return;
  FileStream file(file_name, FileStream::Mode::OpenRead);
  LoadFromStream(file);
}

void TSyncFileContainer::LoadFromStream(Stream& stream) {
  // Read into a scratch list first, so that a damaged file leaves this one as it was.
  TSyncFileContainer scratch;
  ReadComponentStream(stream, scratch);
  // Names are copied as stored, without a check; SynchronizeLocal later drops the invalid ones.
  SyncFileObjects.Clear();
  for (std::size_t i = 0; i < scratch.SyncFileObjects.Count(); ++i) {
    scratch.SyncFileObjects.Items(i).AssignTo(SyncFileObjects.Add());
  }
}

void TSyncFileContainer::SaveToStream(Stream& stream) {
  WriteComponentStream(stream, *this);
  modified_ = false;
}

void TSyncFileContainer::SaveToFile(const fs::path& file_name) {
  AtomicWriteFile(file_name, [this](Stream& stream) { WriteComponentStream(stream, *this); });
  // Reached only when the write succeeded; after an exception the list still counts as modified.
  modified_ = false;
}

void TSyncFileContainer::UpdateLocal(std::string_view name, std::uint8_t type) {
  MonitorGuard guard(monitor_);
  TSyncFileObject* item = SyncFileObjects.Find(name);
  if (item == nullptr) {
    // Checked before Add, so a refused name leaves no empty item behind. An item already listed
    // keeps its spelling and type, and the type argument is ignored for it.
    if (!IsValidSyncName(name, type)) throw ESyncItemError("Invalid synchronisation item name: " + std::string(name));
    item = &SyncFileObjects.Add();
    item->Name = std::string(name);
    item->Type_ = type;
  }
  item->Action = kSyncActionPresent;
  item->Modified = Now();
  modified_ = true;
}

void TSyncFileContainer::DeleteLocal(std::string_view name) {
  MonitorGuard guard(monitor_);
  // Read once, so that a folder and the files marked with it carry the same stamp.
  const TDateTime now = Now();
  TSyncFileObject* item = SyncFileObjects.Find(name);
  if (item != nullptr) {
    item->Action = kSyncActionDeleted;
    item->Modified = now;
    modified_ = true;
  }
  // A database folder goes with its files: their items become deletions too. Left present, one
  // the mirror never received would be read from a file that is gone at every pass.
  if (!IsValidSyncName(name, kSyncTypeDatabaseFolder)) return;
  for (std::size_t i = 0; i < SyncFileObjects.Count(); ++i) {
    TSyncFileObject& file = SyncFileObjects.Items(i);
    const std::string_view file_name = file.Name;
    // The length test guards the index after it. For the folder "Sales.dbp" the character at
    // position 9 must be a separator, so a longer name that merely begins alike is not touched.
    // Files already marked deleted keep their earlier stamp.
    if (file.Type_ != kSyncTypeDatabaseFile || file.Action == kSyncActionDeleted || file_name.size() <= name.size() ||
        (file_name[name.size()] != '\\' && file_name[name.size()] != '/') ||
        !SameIdentifier(file_name.substr(0, name.size()), name)) {
      continue;
    }
    file.Action = kSyncActionDeleted;
    file.Modified = now;
    modified_ = true;
  }
}

bool TSyncFileContainer::RemoveDeletion(std::string_view name, TDateTime modified) {
  MonitorGuard guard(monitor_);
  TSyncFileObject* item = SyncFileObjects.Find(name);
  // The stamp shows that this is still the deletion the caller means. If the file was re-created
  // or deleted again meanwhile, the item stays and the result is false. The comparison is exact,
  // so the stamp must be passed on unrounded.
  if (item == nullptr || item->Action != kSyncActionDeleted || item->Modified != modified) return false;
  SyncFileObjects.Delete(static_cast<std::size_t>(item->Index()));
  modified_ = true;
  return true;
}

// Unlike UpdateLocal, this keeps the received stamp and action instead of setting its own, and
// does not check the name. An existing item also takes over the received spelling and type.
void TSyncFileContainer::Record(const TSyncFileObject& received) {
  MonitorGuard guard(monitor_);
  TSyncFileObject* item = SyncFileObjects.Find(received.Name);
  if (item == nullptr) item = &SyncFileObjects.Add();
  received.AssignTo(*item);
  modified_ = true;
}

std::optional<fs::path> TSyncFileContainer::ResolvePath(const TSyncFileObject& item) const {
  if (!IsValidSyncName(item.Name, item.Type_)) return std::nullopt;
  // The canonical spelling is used because the stored name may differ in letter case, which
  // matters on a case-sensitive file system.
  if (item.Type_ == kSyncTypeProgramFile) return program_dir_ / RelativePath(CanonicalStoreFile(item.Name));
  if (storage_dir_.empty()) return std::nullopt;
  return storage_dir_ / RelativePath(item.Name);
}

// The order matters: invalid names go first, then what is on disk is added or revived, and last
// the items without a file are handled according to the role.
void TSyncFileContainer::SynchronizeLocal(const fs::path& storage_dir, TSyncRole role) {
  storage_dir_ = storage_dir;
  if (!storage_dir_.empty() && storage_dir_.has_filename()) storage_dir_ /= "";

  // Names that cannot be valid (a damaged or foreign list) are dropped before anything is
  // looked up by them or any path is made of them.
  for (std::size_t i = SyncFileObjects.Count(); i-- > 0;) {
    const TSyncFileObject& item = SyncFileObjects.Items(i);
    if (!IsValidSyncName(item.Name, item.Type_) || SameIdentifier(item.Name, kSyncCertificatesFile)) {
      SyncFileObjects.Delete(i);
    }
  }

  // A listed deletion whose file is there again was re-created while the server was stopped.
  const auto note_present = [](TSyncFileObject& item, const fs::path& path) {
    // Items already marked present keep their stamp, even when the file is newer.
    if (item.Action == kSyncActionDeleted) {
      item.Action = kSyncActionPresent;
      item.Modified = FileTimeStamp(path);
    }
  };
  const auto add = [this](std::string name, const fs::path& path, std::uint8_t type) {
    auto& item = SyncFileObjects.Add();
    item.Name = std::move(name);
    item.Modified = FileTimeStamp(path);
    item.Action = kSyncActionPresent;
    item.Type_ = type;
  };

  // Each store file on its own: the policy file is saved far less often than the settings,
  // and must not wait for its next save to reach the mirror.
  for (const auto store : kListedStoreFiles) {
    const fs::path path = program_dir_ / RelativePath(store);
    if (!IsFile(path)) continue;
    if (TSyncFileObject* item = SyncFileObjects.Find(store)) {
      note_present(*item, path);
    } else {
      add(std::string(store), path, kSyncTypeProgramFile);
    }
  }

  std::error_code ec;
  // With an empty or unreadable folder path the iterator reports through ec and the loop is
  // skipped without an exception; the store files are still listed.
  for (fs::directory_iterator folders(storage_dir_, ec), end; !ec && folders != end; folders.increment(ec)) {
    const fs::path folder = folders->path();
    const std::string folder_name = folder.filename().string();
    if (!IsFolder(folder) || !IsDatabaseFolderName(folder_name)) continue;
    if (TSyncFileObject* item = SyncFileObjects.Find(folder_name)) {
      note_present(*item, folder);
    } else {
      add(folder_name, folder, kSyncTypeDatabaseFolder);
    }
    // A separate error code, so that one unreadable database folder does not end the walk over the
    // others.
    std::error_code inner_ec;
    for (fs::directory_iterator files(folder, inner_ec); !inner_ec && files != end; files.increment(inner_ec)) {
      const fs::path file = files->path();
      // Joined with a backslash on every system, as the stored names are, so that validation and
      // lookup work.
      const std::string file_name = folder_name + "\\" + file.filename().string();
      if (!IsFile(file) || !IsValidSyncName(file_name, kSyncTypeDatabaseFile)) continue;
      if (TSyncFileObject* item = SyncFileObjects.Find(file_name)) {
        note_present(*item, file);
      } else {
        add(file_name, file, kSyncTypeDatabaseFile);
      }
    }
  }

  // Runs from the end because Delete moves the later items down; going forward would skip the one
  // after each removal.
  for (std::size_t i = SyncFileObjects.Count(); i-- > 0;) {
    TSyncFileObject& item = SyncFileObjects.Items(i);
    const auto path = ResolvePath(item);
    if (!path) continue;  // a database item while no databases folder is known: left alone
    const bool exists = item.Type_ == kSyncTypeDatabaseFolder ? IsFolder(*path) : IsFile(*path);
    if (exists) continue;
    if (role == TSyncRole::Principal) {
      // A principal keeps the item as a deletion to pass on. The real time of deletion is unknown,
      // so the current time stands in; an earlier deletion keeps its stamp.
      if (item.Action != kSyncActionDeleted) {
        item.Action = kSyncActionDeleted;
        item.Modified = Now();
      }
    } else {
      // In the other role the item is forgotten, deletions included.
      SyncFileObjects.Delete(i);
    }
  }
  modified_ = true;
}

}  // namespace kx
