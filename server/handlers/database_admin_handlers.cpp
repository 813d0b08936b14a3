/*
 * Turns packets about whole databases into changes of the files on disk, of the in-memory
 * collection and of the settings, and answers in the same packet. Each handler runs inside
 * RunSessionHandler, so a throw at any step ends the request with a failure answer. Create and
 * install share one path: the name is settled, a fresh object is filled, and AddNewDatabase
 * writes, opens and publishes it or rolls back. Create, install, delete and modify hold AdminMutex
 * from before their name or identifier lookups; the key change and the property update do not take
 * it. Settings are reached through UnderStorage and a loaded document under the file's Monitor,
 * which comes second when both are held.
 */
#include "server/handlers/database_admin_handlers.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <charconv>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/number_text.h"
#include "core/base/secure_string.h"
#include "core/base/stream.h"
#include "core/base/wipe.h"
#include "core/base/xml_node.h"
#include "core/model/database_name.h"
#include "core/model/file_object.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_utils.h"
#include "server/core/base/text_format.h"
#include "server/core/database_admin.h"
#include "server/core/databases/database_files.h"
#include "server/core/entry_changes.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/core/stores/stores.h"
#include "server/handlers/handler_frame.h"
#include "server/handlers/route_table.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// CheckPartSizes takes these as limits for Text, Data and Data2, in that order. The create
// request, for example, allows 255 for the name, 1024 for the description or owner identifier and
// 65535 for the permissions.
constexpr std::uint32_t kMaxDatabaseName = 255;
constexpr std::uint32_t kMaxDescription = 1024;
constexpr std::uint32_t kMaxDatabaseDocument = 0xFFFF;
// Given by the install request for both data parts, so that only its name is bounded.
constexpr std::uint32_t kUnlimited = 0xFFFFFFFF;
// Iterations of the key derived from a database password.
constexpr std::int32_t kDatabaseKeyIterations = 4096;

// One creation, installation, change or deletion at a time: the check that a name is free and
// the files made for it belong together.
std::mutex& AdminMutex() {
  // A function-local static is built on first use, and the language makes that construction
  // thread-safe. Handlers keep the lock until their work ends, which spans RefuseUsedName and
  // AddNewDatabase.
  static std::mutex mutex;
  return mutex;
}

// The name a database of the requested name is stored under: one path component with the
// extension ".kvbe" (what the start-up scan would make of it). Raises code 123 otherwise.
std::string StoredName(HandlerServices& server, std::string_view requested) {
  // An empty optional stands for a name that cannot become one path component, such as "..",
  // "a/b", "x:y", an empty name or one with a zero byte inside.
  std::optional<std::string> stored = StoredDatabaseName(requested);
  if (!stored) throw EOSError(ERROR_INVALID_NAME, server.Language());
  return std::move(*stored);
}

// Links are not followed, so a link whose target is missing still counts as present and blocks the
// name. The error code overload keeps a failed lookup from throwing.
bool OnDisk(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Raises code 80 when another database has the name (ignoring case), or when files of the name
// lie in the databases folder already (they are nobody's to take over or remove).
void RefuseUsedName(HandlerServices& server, const std::string& name, const TKVLFileObject* self) {
  // The address is compared, because a database found under its own name is no conflict. With
  // nullptr for self, as create and install pass it, a match of the name is enough to refuse.
  const bool used = UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
    const TKVLFileObject* other = storage.FileObjects.FindByName(name);
    return other != nullptr && other != self;
  });
  if (used) throw EOSError(ERROR_FILE_EXISTS, server.Language());
  // Both stored forms must be free, the folder and the single file. If AddNewDatabase fails it
  // calls RemoveDatabaseFiles for this name, which would otherwise delete files that were there
  // before the request.
  if (self == nullptr) {
    const fs::path storage = server.StorageDir();
    if (OnDisk(DatabaseFolder(storage, name)) || OnDisk(DatabaseSingleFile(storage, name))) {
      throw EOSError(ERROR_FILE_EXISTS, server.Language());
    }
  }
}

// A new database object under the admin key, not yet in the collection.
std::shared_ptr<TKVLFileObject> NewDatabaseObject(HandlerServices& server, const std::string& name) {
  auto file = std::make_shared<TKVLFileObject>();
  // Copied out once under the storage lock, so that the object and its FileInfo get the same key
  // even if the setting changes in between.
  const TKey256 admin_key = UnderStorage(server, [](TKVLServerSettingsStorage& storage) { return storage.AdminKey; });
  file->SetKey(admin_key);
  // This type is also what lets a later key change go without the current password.
  file->KeyType = kDatabaseKeyServer;
  file->SetName(name);
  file->SetLastModified(Now());
  // Needed already now: HandleInstallDatabase writes the cipher and key derivation settings
  // through FileInfo before the database is opened.
  file->FileInfo = std::make_shared<TCurFile>();
  file->FileInfo->FileType = ftKVBE;
  file->FileInfo->Key = admin_key;
  return file;
}

XmlNode AccessRightsOf(const XmlDocument& document) {
  const XmlNode root = document.DocumentElement();
  return root ? root.ChildNode("AccessRights") : XmlNode();
}

// The permissions document of a new database: each child of "AccessRights" is one permission.
TKVLAccessUsers ReadPermissions(std::string_view xml) {
  // Malformed XML, or a value that LoadFromXML refuses, raises out of here before the list is
  // handed over, so the new object gets a complete list or the request fails.
  XmlDocument document;
  document.LoadFromString(xml);
  TKVLAccessUsers permissions;
  if (const XmlNode rights = AccessRightsOf(document)) {
    for (const XmlNode& child : rights.ChildNodes()) permissions.Add().LoadFromXML(child);
  }
  return permissions;
}

// Narrowing keeps the low 32 bits, so "-1" becomes 0xFFFFFFFF. Text that is no number is refused
// instead of being read as an empty set of rights.
std::uint32_t Bits(HandlerServices& server, const std::string& text) {
  const auto value = TextToInt(text);
  if (!value) throw EOSError(ERROR_INVALID_DATA, server.Language());
  return static_cast<std::uint32_t>(*value);  // signed and unsigned texts give the same bits
}

// The install permissions document: each child of "AccessRights" gives ID, Attr, AttrDeny and
// ExpiryDate; the rest is what a new permission has.
TKVLAccessUsers ReadInstallPermissions(HandlerServices& server, std::string_view xml) {
  XmlDocument document;
  document.LoadFromString(xml);
  TKVLAccessUsers permissions;
  if (const XmlNode rights = AccessRightsOf(document)) {
    for (const XmlNode& child : rights.ChildNodes()) {
      TKVLAccessRights& permission = permissions.Add();
      // A permission without an ID is kept, with an empty user identifier.
      permission.UserID = child.Attribute("ID").value_or("");
      // An absent Attr leaves the value that Add gave, which is kNewPermissionAttr; zero would
      // mean something else, so absence and "0" must stay apart.
      if (const auto attr = child.Attribute("Attr")) permission.Attr = Bits(server, *attr);
      if (const auto deny = child.Attribute("AttrDeny")) permission.AttrDeny = Bits(server, *deny);
      if (const auto expiry = child.Attribute("ExpiryDate")) {
        // The separator is fixed, so the day number, such as 50000 or 50000.5, reads the same
        // under every locale of the server.
        const auto day = TextToFloat(*expiry, '.');
        if (!day) throw EOSError(ERROR_INVALID_DATA, server.Language());
        permission.ExpiryDate = *day;
      }
    }
  }
  return permissions;
}

// A database document in transfer form (not enciphered).
std::unique_ptr<TPassFile> ReadTransferDocument(const TCSDataPacket& packet) {
  // Bytes that are no document raise here, which is why the install handler calls this before it
  // makes an object or a folder.
  MemoryStream stream(std::span<const Byte>(packet.lpData.data(), packet.lpData.size()));
  return LoadPassFileFromStream(stream, TKey256{});
}

// Makes the files of a new database, opens it and adds it to the collection; any failure
// removes what was made and leaves the collection as it was. owner: the user whose private
// database it becomes, or nullptr.
void AddNewDatabase(HandlerServices& server, const std::shared_ptr<TKVLFileObject>& file, const std::string& name,
                    const std::function<void()>& make_files, const std::shared_ptr<TKVLUserObject>& owner) {
  // The folder lock spans writing, opening and the rollback, so another holder of it never meets a
  // half-made folder. Publishing comes last: until then no request can find the object, and a
  // failure has nothing to take out of the collection.
  std::lock_guard folder(server.Stores().DatabaseFolderLock());
  try {
    make_files();
    server.OpenFileObject(*file);
    // Measured before the storage is locked, so the walk through the folder does not hold up users
    // of the settings.
    const std::uint64_t size = FolderFilesSize(DatabaseFolder(server.StorageDir(), name));
    UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
      // Looked up again because the storage was released after RefuseUsedName, and AdminMutex
      // binds only the handlers that take it. The throw ends in the catch below, which removes the
      // files just made.
      if (storage.FileObjects.FindByName(name) != nullptr) throw EOSError(ERROR_FILE_EXISTS, server.Language());
      file->Size = static_cast<std::int64_t>(size);
      storage.FileObjects.Add(file);
      // The owner was found under a lock that has since been released. Comparing the address with
      // what the identifier finds now keeps the database from a user who was deleted or replaced
      // meanwhile. Setting it in the same locked step as Add means PrivateDB never names an
      // unlisted database.
      if (owner && storage.Users.FindByID(owner->ID()) == owner.get()) owner->PrivateDB = file->ID();
    });
  } catch (...) {
    {
      // The failure may have come after the database was opened. Dropping the document and its
      // modified mark leaves nothing to save into the folder that is removed next.
      MonitorGuard guard(file->Monitor());
      file->FileData.reset();
      file->ResetDataModified();
    }
    RemoveDatabaseFiles(server, name);
    // Rethrown unchanged, so the answer carries the reason of the first failure and not that of
    // the clean-up.
    throw;
  }
  server.SetModified();
}

// Passes nullptr where the modify and property handlers name the calling user. Creation and
// installation share one text, in the tests: New database "Finance.kvbe" has been installed.
void NotifyAdded(HandlerServices& server, HandlerCall& call, const std::shared_ptr<TKVLFileObject>& file,
                 const std::string& name) {
  NotifyOnSuccess(server, call, nullptr, file, taFileAdded, FormatText(server.Text("IDS_143"), {name}));
}

// The console's guards of requests that change one database named by its identifier: server
// administrator or database administrator with the right to manage permissions on it.
std::shared_ptr<TKVLFileObject> ManagedDatabase(HandlerServices& server, TKXContext& context,
                                                const TCSDataPacket& packet, HandlerCall& call) {
  // The order decides which error is answered: first the role, then the sizes, then the mirror,
  // then the lookup. A caller without a role therefore learns nothing about which identifiers
  // exist, and an oversized request gets the length error even on a mirror.
  const auto user = ConsoleCaller(server, context, kRoleServerAdmin | kRoleDBAdmin);
  CheckPartSizes(server, packet, kMaxDatabaseName, kMaxDatabaseDocument, 0);
  RefuseOnMirror(server);
  const std::string id = packet.GetText();
  // Set before the lookup, so that the log line of a failed one still names the identifier asked
  // for.
  call.event.object_id = id;
  auto file = DatabaseByID(server, id);
  // ConsoleCaller accepted either role, so the role is asked once more to find who needs the right
  // on this database.
  if (!HasServerAdminRole(server, *user)) RequireRights(server, *user, *file, kRightGrant);
  return file;
}

// The same password gives the same key each time. The key change relies on this to check the
// current password against the stored key, and a change of any argument here would shut out
// databases that already have an own key.
TKey256 DatabaseKeyOf(std::string_view password) {
  return DeriveFileKey(SecureString(password), nullptr, kdfLMD, {}, kDatabaseKeyIterations);
}

// The members of the key change JSON; a missing member raises the reader's message.
struct KeyChange {
  SecureString old_password;
  SecureString new_password;
  // Zero asks for the server's admin key, another number for a key derived from new_password.
  std::int64_t key_type = 0;
};

// "keytype" as a JSON integer or as the decimal text the console sends; anything else, nothing.
std::optional<std::int64_t> KeyTypeOf(const nlohmann::json& value) {
  // False for 1.5, true, null and arrays; these fail the string test as well and so end as
  // nothing.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  std::int64_t number = 0;
  // from_chars skips no blanks: " 1" gives an error, and "1 " is read as 1 but leaves end one
  // character before the end of the text, which the comparison below catches.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars would accept "-1" for a signed type, so the minus is refused here. The empty test
  // must come first, because front() is undefined on an empty string.
  const bool digits_only = !text.empty() && text.front() != '-';
  // A number too large for 64 bits, such as twenty nines, sets the error and is refused rather
  // than cut short.
  if (!digits_only || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

KeyChange ReadKeyChange(HandlerServices& server, const TCSDataPacket& packet) {
  // This copy of the JSON holds both passwords as plain text, so it is overwritten on both ways
  // out, in the catch and after a good parse.
  std::string text = packet.GetData();
  KeyChange change;
  try {
    nlohmann::json body = nlohmann::json::parse(text);
    // at() throws for a missing member and get() for one that is no string, so the caller gets a
    // full KeyChange or an exception. KeyTypeOf reports by returning nothing, which becomes
    // ERROR_INVALID_DATA.
    std::string old_password = body.at("oldpass").get<std::string>();
    std::string new_password = body.at("newpass").get<std::string>();
    const auto key_type = KeyTypeOf(body.at("keytype"));
    if (!key_type) throw EOSError(ERROR_INVALID_DATA, server.Language());
    change.key_type = *key_type;
    change.old_password = SecureString(std::move(old_password));
    change.new_password = SecureString(std::move(new_password));
    body = nullptr;
  } catch (...) {
    SecureZero(text.data(), text.size());
    throw;
  }
  SecureZero(text.data(), text.size());
  return change;
}

}  // namespace

// Serves two request codes that differ in Data: the description for a plain database, the owner's
// identifier for a private one. The answer is the stored name, "Finance.kvbe" for a requested
// "Finance".
bool HandleCreateDatabase(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventDatabaseAdded, kFacilityNotice}, [&](HandlerCall& call) {
    const auto user = ConsoleCaller(server, context, kRoleServerAdmin);
    CheckPartSizes(server, packet, kMaxDatabaseName, kMaxDescription, kMaxDatabaseDocument);
    RefuseOnMirror(server);
    const bool is_private = (packet.dwRequestType & kRequestCodeMask) == kRequestCreatePrivateDatabase;
    // Taken after the checks that need no lock, so a refused caller does not wait, and held to the
    // end of the lambda.
    std::lock_guard admin(AdminMutex());
    const std::string name = StoredName(server, packet.GetText());
    RefuseUsedName(server, name, nullptr);
    auto file = NewDatabaseObject(server, name);
    std::shared_ptr<TKVLUserObject> owner;
    if (is_private) {
      const std::string owner_id = packet.GetData();
      owner = UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
        // SharedOf turns the found pointer into shared ownership, which keeps the user alive after
        // the storage is released. An unknown identifier is no error: the database is made without
        // a description and without an owner.
        auto found = storage.Users.SharedOf(storage.Users.FindByID(owner_id));
        if (found) file->SetDescription(FormatText(server.Text("IDS_282"), {found->Name()}));
        return found;
      });
    } else {
      file->SetDescription(packet.GetData());
    }
    // Parsed before AddNewDatabase, so a bad permissions document fails while nothing is on the
    // disk.
    if (packet.dwDataSize2 > 0) file->AccessUsers = ReadPermissions(packet.GetData2());
    AddNewDatabase(
        server, file, name, [&] { server.CreateDatabaseFile(*file); }, owner);
    NotifyAdded(server, call, file, name);
    AnswerText(packet, name);
  });
}

bool HandleInstallDatabase(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventDatabaseAdded}, [&](HandlerCall& call) {
    const auto user = ConsoleCaller(server, context, kRoleServerAdmin);
    CheckPartSizes(server, packet, kMaxDatabaseName, kUnlimited, kUnlimited);
    RefuseOnMirror(server);
    std::lock_guard admin(AdminMutex());
    const std::string name = StoredName(server, packet.GetText());
    RefuseUsedName(server, name, nullptr);
    const auto document = ReadTransferDocument(packet);
    // Cipher and derivation are set here whatever the sender's document named, while its iteration
    // count is kept. The three values are repeated in FileInfo below, so that the object describes
    // the file that gets written.
    document->EncType = TEncryptionType::etAES_CBC;
    document->KDFType = kdfLMD;
    auto file = NewDatabaseObject(server, name);
    // A caller who also has the database administrator role gets a first permission with all bits
    // set, ahead of those sent. Without that role nothing is added for the caller.
    const bool database_admin = UnderStorage(server, [&](TKVLServerSettingsStorage&) { return user->RoleDBAdmin(); });
    if (database_admin) {
      TKVLAccessRights& permission = file->AccessUsers.Add();
      permission.UserID = user->ID();
      permission.Attr = 0xFFFFFFFF;
    }
    file->FileInfo->EncType = document->EncType;
    file->FileInfo->KDFType = document->KDFType;
    file->FileInfo->KDFIterations = document->KDFIterations;
    if (packet.dwDataSize2 > 0) {
      const TKVLAccessUsers permissions = ReadInstallPermissions(server, packet.GetData2());
      for (const TKVLAccessRights& permission : permissions) file->AccessUsers.Add(permission);
    }
    // The document must be written under the key the object holds, because OpenFileObject reads it
    // back right after make_files.
    const TKey256 key = file->Key();
    AddNewDatabase(
        server, file, name,
        [&] {
          const fs::path storage = server.StorageDir();
          const fs::path folder = DatabaseFolder(storage, name);
          // The folder must exist before the document is saved into it, and its synchronisation
          // entry is likewise made before the one for the document.
          CreatePrivateFolder(folder);
          auto& sync = server.Stores().SyncFileContainer();
          // The list keeps names relative to the databases folder, in the tests "Imported.dbp" for
          // the folder and "Imported.dbp\_database.kvbd" for the document.
          sync.UpdateLocal(StoredRelativeName(storage, folder), kSyncTypeDatabaseFolder);
          const fs::path document_file = DatabaseDocument(folder);
          SavePassFileToFile(document_file, key, *document);
          sync.UpdateLocal(StoredRelativeName(storage, document_file), kSyncTypeDatabaseFile);
        },
        nullptr);
    NotifyAdded(server, call, file, name);
    AnswerText(packet, name);
  });
}

bool HandleDeleteDatabase(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventDatabaseDeleted}, [&](HandlerCall& call) {
    const auto user = ConsoleCaller(server, context, kRoleServerAdmin);
    CheckPartSizes(server, packet, kMaxDatabaseName, 0, 0);
    RefuseOnMirror(server);
    const std::string id = packet.GetText();
    call.event.object_id = id;
    std::lock_guard admin(AdminMutex());
    const auto file = DatabaseByID(server, id);
    // A copy, because the name is still needed for the files and the texts once the storage is
    // released and the object detached.
    const std::string name = UnderStorage(server, [&](TKVLServerSettingsStorage&) { return file->Name(); });
    // The event and the alert name the database by its single-file path, even when only the folder
    // form exists.
    const std::string single_text = (server.StorageDir() / name).string();
    call.event.database = single_text;
    call.event.object_name = single_text;
    std::string error;
    {
      // Detaching comes before the removal, under one hold of the folder lock: sessions let go of
      // the database first, and only then do its files disappear.
      std::lock_guard folder(server.Stores().DatabaseFolderLock());
      DetachDatabase(server, file, name);
      error = RemoveDatabaseFiles(server, name);
    }
    // The alert goes out in both cases, with the system's text for success or with the removal's
    // error.
    const std::string outcome = error.empty() ? SysErrorMessage(ERROR_SUCCESS, server.Language()) : error;
    server.EnumAlerts(nullptr, taFileDeleted, FormatText(server.Text("IDS_60"), {single_text, outcome}), file.get(), "",
                      "");
    // Raised only after the alert. The database has left the collection by now, so this error
    // concerns its files alone.
    if (!error.empty()) throw EFileError(error);
    // Reached on success only; the log line of a failure keeps the object name set above.
    call.event.object_name.clear();
    ClearAll(packet);
  });
}

bool HandleModifyDatabase(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventDatabaseModified}, [&](HandlerCall& call) {
    const auto file = ManagedDatabase(server, context, packet, call);
    const auto user = SessionUser(server, context);
    XmlDocument xml;
    xml.LoadFromString(packet.GetData());
    const XmlNode root = xml.DocumentElement();
    if (!root) throw EOSError(ERROR_INVALID_DATA, server.Language());
    std::lock_guard admin(AdminMutex());
    std::string new_name;
    UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
      // Read into a copy: nothing changes until the new name is checked and the folder moved.
      auto copy = std::make_shared<TKVLFileObject>();
      file->AssignTo(*copy);
      // LoadFromXML may overwrite what the sender has no say in, so the values that follow are put
      // back from the live object. In the tests a sent Size of 5 leaves the stored 1234 as it was.
      copy->LoadFromXML(root);
      // The key type changes only with the key, and the counts and openers are the server's.
      copy->SetID(file->ID());
      copy->KeyType = file->KeyType;
      copy->Size = file->Size;
      copy->EntriesCount = file->EntriesCount;
      copy->RWUsers.Lines = file->RWUsers.Lines;
      new_name = StoredName(server, copy->Name());
      const TKVLFileObject* other = storage.FileObjects.FindByName(new_name);
      // Finding the database itself is allowed, so an unchanged name, or one that differs only in
      // case, is no conflict.
      if (other != nullptr && other != file.get()) throw EOSError(ERROR_FILE_EXISTS, server.Language());
      const std::string old_name = file->Name();
      MonitorGuard database(file->Monitor());
      if (DatabaseFolderName(old_name) != DatabaseFolderName(new_name)) {
        // The order object numbers the saves of this database. With Taken at 7, the move gets 8
        // and later sets Written to 8, so a save that holds number 7 can see that it is too late.
        auto& order = file->SaveOrder();
        // A save serialised before the move would write into the old folder: it is outdated.
        const std::uint64_t sequence = ++order.Taken;
        // Waits for a save that is writing at this moment, so the folder is not moved from under
        // it.
        std::lock_guard save(order.Mutex);
        // Throws when the target folder exists. At this point the live object is still untouched,
        // so the old name and folder stay in force.
        MoveDatabaseFolder(server, old_name, new_name);
        order.Written = std::max(order.Written, sequence);
        if (file->FileInfo && !file->FileInfo->LocalFileName.empty()) {
          // Holds the full path of the document, which would otherwise still lead into the old
          // folder.
          file->FileInfo->LocalFileName = DatabaseDocument(DatabaseFolder(server.StorageDir(), new_name)).string();
        }
      }
      // The stored form replaces the sent one, "Crew.kvbe" for "Crew". Writing to the live object
      // is the last step, so a throw further up leaves it unchanged.
      copy->SetName(new_name);
      copy->AssignTo(*file);
    });
    server.SetModified();
    // Sessions that have it open follow the new name.
    for (const auto& session : server.SessionSnapshot()) {
      // A session is matched by the object, since the name it holds is the old one. Its opened
      // value is handed back as it was.
      const auto opened = session->OpenDatabase();
      if (opened.file == file) session->SetOpenDatabase(file, new_name, opened.opened);
    }
    call.event.database = new_name;
    NotifyOnSuccess(server, call, user, file, taFileModified, FormatText(server.Text("IDS_190"), {new_name}));
    // Text is left alone, so the answer still carries the identifier the request came with.
    packet.ClearData();
    packet.ClearData2();
  });
}

bool HandleChangeDatabasePassword(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  // The log starts as a failed key change and is turned into a modification only after the change
  // went through, so every throw on the way is logged as a failure.
  HandlerLog log{kEventDatabaseKeyChangeFailed, kFacilitySecurity};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall& call) {
    const auto file = ManagedDatabase(server, context, packet, call);
    // The four values are copied in one locked step, so they belong together and the key
    // derivations below run without holding the storage.
    const auto [name, key_type, key, admin_key] = UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
      return std::tuple{file->Name(), file->KeyType, file->Key(), storage.AdminKey};
    });
    call.event.database = name;
    const KeyChange change = ReadKeyChange(server, packet);
    // A database under the server's key has no password of its own to prove, so "oldpass" is
    // ignored for it.
    if (key_type == kDatabaseKeyOwn) {
      const TKey256 given = DatabaseKeyOf(change.old_password.view());
      // CRYPTO_memcmp takes the same time wherever the first difference lies, so the duration does
      // not tell how much of the key matched.
      if (CRYPTO_memcmp(given.data(), key.data(), key.size()) != 0) {
        throw EOSError(ERROR_WRONG_PASSWORD, server.Language());
      }
    }
    const bool own_key = change.key_type != 0;
    const TKey256 new_key = own_key ? DatabaseKeyOf(change.new_password.view()) : admin_key;
    try {
      server.ChangeDatabaseKey(*file, new_key, own_key ? kDatabaseKeyOwn : kDatabaseKeyServer);
    } catch (const EReencryptionFailed& e) {
      // This case logs twice: here an error event with the reason, then, through the throw, the
      // failed key change that the log started as. The answer carries the same text as the first
      // event.
      const std::string text = FormatText(server.Text("IDS_289"), {name, e.what()});
      SessionLogEvent failed{kEventDatabaseModified, kFacilitySecurity,   kSeverityError,
                             context.UserName(),     context.PeerAddress, text};
      failed.object_id = file->ID();
      failed.object_name = name;
      server.SysLog(failed);
      throw Exception(text);
    }
    const std::string text = FormatText(server.Text("IDS_288"), {name});
    call.event.event_id = kEventDatabaseModified;
    call.event.reason = text;
    AnswerText(packet, text);
  });
}

// Unlike the console's requests this one gives the database's name instead of its identifier, and
// the caller's rights on it decide, not a role.
bool HandleUpdateDatabaseProperties(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventDatabasePropertiesChanged}, [&](HandlerCall& call) {
    CheckPartSizes(server, packet, kMaxDatabaseName, kMaxDatabaseDocument, kMaxDatabaseName);
    RefuseOnMirror(server);
    const std::string name = packet.GetText();
    call.event.database = name;
    const auto file = DatabaseByName(server, name);
    const auto user = SessionUser(server, context);
    server.OpenFileObject(*file);
    const std::uint32_t rights = server.GetEffectiveRights(user.get(), *file, nullptr);
    if ((rights & kRightModify) == 0) throw EOSError(ERROR_ACCESS_DENIED, server.Language());
    const auto incoming = ReadTransferDocument(packet);
    TPassFile values;
    {
      MonitorGuard guard(file->Monitor());
      // Checked again under the monitor, because the document may have been closed after
      // OpenFileObject returned.
      if (!file->FileData) throw EOSError(ERROR_FILE_NOT_FOUND, server.Language());
      TPassFile& document = *file->FileData;
      // With an unchanged Hash the modify right is enough. A different one also needs
      // kRightSecondPass, and this is settled before anything is copied, so a refusal leaves
      // comments and hint as they were.
      if (incoming->Hash != document.Hash && (rights & kRightSecondPass) == 0) {
        throw EOSError(ERROR_ACCESS_DENIED, server.Language());
      }
      incoming->CopyPropsTo(document);
      // FileInfo has its own Comments and Hint, which must follow the document's.
      if (file->FileInfo) {
        file->FileInfo->Comments = document.Comments;
        file->FileInfo->Hint = document.Hint;
      }
      file->SetDataModified();
      // Copied while the monitor is held, so that serialising and sending below can run without
      // it.
      document.CopyPropsTo(values);
    }
    const TDateTime now = Now();
    // Taken only after the monitor is released: the storage comes before the database in the lock
    // order, so nesting it inside could deadlock with a rename.
    UnderStorage(server, [&](TKVLServerSettingsStorage&) {
      file->SetLastModified(now);
      file->SetModified(true);
    });
    // The others receive what was applied, nothing else the sender's document held.
    MemoryStream body;
    // Serialised once, and every recipient gets the same bytes.
    values.SaveToStream(body, false, TKey256{});
    // The try stands inside the loop, so one client that fails does not keep the change from the
    // others.
    for (const auto& [other, other_user] : PushCandidates(server, &context, name)) {
      try {
        // Having the database open is not enough: a user without kRightAccess at this moment is
        // passed over.
        if ((server.GetEffectiveRights(other_user.get(), *file, nullptr) & kRightAccess) == 0) continue;
        TCSDataPacket push;
        push.dwRequestType = kRequestDatabaseProperties;
        push.dwResult = 0;
        push.SetText(name);
        push.SetData(body.Bytes());
        server.SendDataPacket(*other, push);
      } catch (const std::exception& e) {
        // The connection is closing; its session goes away by itself.
        server.Log().Debug().Write(std::string("TdmServer.UpdateConnectedClients: ") + e.what());
      }
    }
    // Only the result is set; Text and both data parts go back to the sender as they came.
    packet.dwResult = 0;
    NotifyOnSuccess(server, call, user, file, taFileModified, FormatText(kDatabasePropertiesNotice, {name}));
  });
}

void AddDatabaseAdminRoutes(RouteTable& routes, HandlerServices& server) {
  // Both creation codes lead to one handler, which tells them apart by the request type in the
  // packet.
  const SessionHandlerRoute table[] = {
      {kRequestCreateDatabase, HandleCreateDatabase},
      {kRequestCreatePrivateDatabase, HandleCreateDatabase},
      {kRequestInstallDatabase, HandleInstallDatabase},
      {kRequestDeleteDatabase, HandleDeleteDatabase},
      {kRequestModifyDatabase, HandleModifyDatabase},
      {kRequestChangeDatabaseKey, HandleChangeDatabasePassword},
      {kRequestDatabaseProperties, HandleUpdateDatabaseProperties},
  };
  AddSessionHandlers(routes, server, table);
}

}  // namespace kx
