/*
 * Carries out the REST commands on databases and their entries. Run picks the handler, and a
 * handler that works on one database opens it through Steps, which checks access and copies the
 * user's rights before the database's monitor is taken. Under the monitor the document is prepared
 * for this user, checked and perhaps changed, while pushes to other clients are only collected.
 * Publishing, alerts and log lines follow once the monitor is free. Refusals travel as exceptions
 * that carry the text of the answer.
 */
#include "server/rest/rest_entry_commands.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/date_time.h"
#include "core/base/deployment.h"
#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/policy.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/base/text_format.h"
#include "server/core/databases/database_files.h"
#include "server/core/dm_server.h"
#include "server/core/entry_changes.h"
#include "server/core/stores/stores.h"
#include "server/rest/rest_entry_json.h"
#include "server/rest/rest_errors.h"

namespace kx {

namespace {

constexpr std::uint16_t kEventListDatabases = 103;
constexpr std::uint16_t kEventEntryUpdated = 303;
constexpr std::uint16_t kEventEntryAdded = 304;
constexpr std::uint16_t kEventEntryRead = 305;
constexpr std::uint16_t kEventEntryMoved = 307;

constexpr std::uint32_t kPushUpdateEntry = 0x16101;
constexpr std::uint32_t kPushAddEntry = 0x16102;
constexpr std::uint32_t kPushDeleteEntry = 0x16105;
constexpr std::uint32_t kPushDeleteFolder = 0x16106;
constexpr std::uint32_t kPushMoveEntry = 0x16109;

std::string Dump(const nlohmann::ordered_json& json) {
  // By default dump throws on text that is not valid UTF-8. With replace, one broken byte in a
  // stored name becomes a replacement character instead of failing the whole answer.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Every needed bit must be set, not just one of them: rights 0101 with needed 0011 leave 0001,
// which is not 0011, so the answer is false.
bool Holds(std::uint32_t rights, std::uint32_t needed) { return (rights & needed) == needed; }

std::string Hex8(std::uint32_t value) {
  char text[12];
  // Eight digits and the terminator take nine of the twelve bytes; 0x1F becomes 0000001F.
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// A push prepared under the database's lock and sent after it.
struct PendingPush {
  // Shared ownership keeps the receiving contexts alive between the choice under the lock and the
  // sending after it.
  std::vector<std::shared_ptr<TKXContext>> to;
  TCSDataPacket packet;
};

// What the two data parts hold depends on the code. Add sends the entry document and the parent's
// fingerprint, update the entry document and the entry's fingerprint, delete the reason and the
// fingerprint, move the target folder's fingerprint and the item's. An empty parent or target
// means the top level.
TCSDataPacket PushPacket(std::uint32_t code, const std::string& database, std::string_view data,
                         std::string_view data2) {
  TCSDataPacket packet;
  packet.dwRequestType = code;
  packet.dwResult = 0;
  packet.SetText(database);
  packet.SetData(data);
  packet.SetData2(data2);
  return packet;
}

// The entry as a binary client sends it: a document holding only it, under the initial
// transport key. Protected values stay as they are (a second password's too).
std::string EntryDocument(const TInfo2Item& entry) {
  TPassFile document;
  document.EncType = TEncryptionType::etAES_CBC;
  TInfo2Item& copy = document.Passwords.Add();
  if (entry.IsGroup) {
    entry.CopyPropsTo(copy);
  } else {
    entry.AssignTo(copy);
  }
  MemoryStream stream;
  SavePassFileToStream(stream, document, Deployment().initial_transport_key);
  return stream.ToString();
}

nlohmann::ordered_json ParseBody(const RestRequest& request, int language) {
  // The last argument makes the parser return a discarded value instead of throwing, so an empty
  // body, broken JSON and JSON that is not an object all end in the same bad request.
  nlohmann::ordered_json body = nlohmann::ordered_json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw EKXBadRequest(SysErrorMessage(ERROR_INVALID_DATA, language));
  return body;
}

// The export filter of the binary copy, for one item; its folders must have been asked first.
bool ExportAllows(TPassFile& document, const TInfo2Item& item) {
  // The event reports through this flag, so an item it leaves alone counts as allowed.
  bool allow = true;
  DatabaseStore::OnExportItemEvent(document, item, allow);
  return allow;
}

// Whether a list shows the item: the filter allows it and the user has access to it, or it is
// a folder on the way to an item shown.
bool Shown(TPassFile& document, const RightsCopy& rights, const TInfo2Item& item) {
  // Asking the filter first hides everything below a refused folder, and it keeps the order the
  // filter needs, a folder before its children.
  if (!ExportAllows(document, item)) return false;
  // Access alone is enough to be listed; the right to read is not asked for here.
  if ((rights.Entry(item) & kRightAccess) != 0) return true;
  if (!item.IsGroup) return false;
  // One visible descendant is enough. A user with rights only on an entry in A/B is shown A and B
  // on the way to it, while an empty folder without rights stays hidden.
  for (std::size_t i = 0; i < item.SubItems().Count(); ++i) {
    if (Shown(document, rights, item.SubItems().Items(i))) return true;
  }
  return false;
}

bool Contains(const std::string& folded_query, std::string_view text) {
  // Only the text is folded here, so the caller must pass a query that went through FoldName
  // already.
  return FoldName(text).find(folded_query) != std::string::npos;
}

void SearchItems(TPassFile& document, const RightsCopy& rights, const TInfo2Items& items,
                 const std::string& folded_query, nlohmann::ordered_json& out) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    const TInfo2Item& item = items.Items(i);
    // Skips the whole subtree of a refused folder, not only the folder itself.
    if (!ExportAllows(document, item)) continue;
    // The descent comes before the folder's own rights are tested, so an entry the user may read
    // is found even inside a folder that the user may not read. Matches from below therefore
    // precede the folder, which can match as well.
    if (item.IsGroup) SearchItems(document, rights, item.SubItems(), folded_query, out);
    if (!Holds(rights.Entry(item), kRightAccess | kRightRead) || !item.CanRead(true)) continue;
    // A match in any one of these fields is enough. The password is not among them, so a search
    // cannot be used to probe for it.
    if (Contains(folded_query, item.ID) || Contains(folded_query, item.GetLogin()) ||
        Contains(folded_query, item.GetURL()) || Contains(folded_query, item.GetComment()) ||
        Contains(folded_query, item.Tags)) {
      out.push_back(EntryToShortJSON(item));
    }
  }
}

}  // namespace

// ---- the shared steps --------------------------------------------------------------------------

namespace {

// What a command knows before it takes the database's lock.
struct OpenDatabase {
  // Shared ownership keeps the file object alive after the stores lock is released.
  std::shared_ptr<TKVLFileObject> file;
  std::string name;  // the database's Name
  // The rights on the database as a whole; they decide where a command works on the top level
  // instead of a folder.
  std::uint32_t rights = 0;
  // A snapshot taken at opening. The checks under the monitor use it, so rights that change
  // meanwhile count from the next command on.
  std::shared_ptr<const RightsCopy> copy;
  // Filled only for commands that change something; for the others it stays empty.
  std::vector<EntryListener> listeners;
  bool reason_delete = false;
  // For a change: the edit locks of the desktop clients are respected.
  EntryLockView locks;
};

// How missing access to the database is answered: Forbidden gives a 403, Internal a 500. Delete
// and Move use Internal, the other commands that open a database use Forbidden.
enum class AccessRefusal { Forbidden, Internal };

// The parts that the handlers share, for one request. It keeps references to the server, the
// context and the request, so it must stay a local of the handler and not outlive the call.
class Steps {
public:
  Steps(TdmServer& server, TRestContext& context, const RestRequest& request)
      : server_(server), context_(context), request_(request), language_(server.Language()) {}

  [[noreturn]] void Refuse403(std::uint32_t code) const { throw EKXForbidden(SysErrorMessage(code, language_)); }
  [[noreturn]] void Refuse500(std::uint32_t code) const { throw EKXInternal(SysErrorMessage(code, language_)); }
  std::string RestString(std::string_view id) const { return RestText(id, language_); }
  int Language() const { return language_; }

  // How a body changes an entry of document for a user with rights on it.
  TJSONToEntryOptions EntryOptions(const SecureString& secondeye, std::uint32_t rights, TPassFile& document) const {
    TJSONToEntryOptions options;
    // Only the address is stored, as for document below, so the options must not outlive either of
    // them.
    options.secondeye = &secondeye;
    options.may_change_second_password = (rights & kRightSecondPass) != 0;
    options.document = &document;
    options.language = language_;
    options.invalid_second_password = RestString("IDS_27");
    return options;
  }

  // Looks the database up, checks access to it (0x2000), loads its document and copies the
  // user's rights on it (and, for a change, the listeners').
  OpenDatabase Open(std::string_view db, AccessRefusal refusal, bool with_listeners) {
    OpenDatabase open;
    {
      // The stores lock comes before the settings monitor, as in ListDatabases; keep this order
      // wherever both are taken. Both are held just for the look-up, not while the database is
      // opened below.
      StoresReadLock stores(server_.Stores());
      TKVLServerSettingsStorage& storage = server_.Stores().ServerSettingsStorage();
      MonitorGuard guard(storage.Monitor());
      open.file = db.empty() ? nullptr : storage.FileObjects.SharedOf(storage.FileObjects.FindByID(db));
      if (open.file) {
        open.name = open.file->Name();
        open.reason_delete = open.file->ReasonDelete;
      }
    }
    // An empty name and an unknown one get the same answer.
    if (!open.file) Refuse500(ERROR_INVALID_NAME);
    open.rights = server_.GetEffectiveRights(context_.Client.get(), *open.file, nullptr);
    // Tested before OpenFileObject, so a user without access cannot make the server load the
    // database.
    if ((open.rights & kRightAccess) == 0) {
      if (refusal == AccessRefusal::Forbidden) Refuse403(ERROR_ACCESS_DENIED);
      Refuse500(ERROR_ACCESS_DENIED);
    }
    server_.OpenFileObject(*open.file);
    open.copy = std::make_shared<const RightsCopy>(
        std::make_shared<const TRightsInputs>(server_.CopyRightsInputs(*context_.Client, *open.file)));
    // Gathered before the caller takes the database's monitor; under it, the handlers only select
    // from this list.
    if (with_listeners) {
      open.listeners = CollectListeners(server_, nullptr, open.copy->Shared(), open.name);
      open.locks = MakeEntryLockView(server_, context_.Client);
    }
    return open;
  }

  // An entry another user edits in a desktop client is not changed under that user's hands.
  void RefuseLocked(TInfo2Item& item, const OpenDatabase& open, bool subtree) const {
    if (subtree) {
      // A single entry being edited deep inside a folder is enough to refuse the folder.
      if (AnyEntryLockedByOtherBelow(item, open.locks)) throw EKXForbidden(server_.Text("IDS_178"));
      return;
    }
    try {
      CheckEntryLock(server_, item, open.locks);
    } catch (const EKXRestError&) {
      throw;
    } catch (const std::exception& e) {
      throw EKXForbidden(e.what());
    }
  }

  // A mirror saves nothing: a change is refused before anything happens.
  void RefuseOnMirror() const {
    if (server_.CurrentOptions()->MirrorRole == kMirrorRoleMirror) Refuse403(ERROR_NOT_SUPPORTED);
  }

  // For a change: the database opened with its listeners, then refused on a mirror.
  OpenDatabase OpenForChange(std::string_view db, AccessRefusal refusal) {
    // Access is checked before the mirror role, so a user without access gets the same refusal on
    // a mirror as elsewhere.
    OpenDatabase open = Open(db, refusal, true);
    RefuseOnMirror();
    return open;
  }

  // The item of the document that the print names; refused with the code (500) when there is none.
  TInfo2Item& Item(TPassFile& document, const std::string& print, std::uint32_t missing) const {
    // An empty print counts as not found and is never looked up.
    TInfo2Item* item = print.empty() ? nullptr : document.FindItem(print);
    if (item == nullptr) Refuse500(missing);
    return *item;
  }

  // The open document prepared for this user's view; the caller holds the database's lock.
  TPassFile& Document(const OpenDatabase& open) const {
    // Open returns without holding the monitor, so the presence of the document is tested again
    // once the caller has it.
    if (!open.file->FileData) throw EKXInternal("The database \"" + open.name + "\" is not open.");
    TPassFile& document = *open.file->FileData;
    // The document is shared by all sessions and may still carry the rights of another user. They
    // have to be replaced before anything asks the filter or CanRead.
    PutRightsIntoDocument(document, open.copy->RequesterInputs());
    // Sealed items never show here, whichever client exported the document last.
    document.ClientType = 0;
    return document;
  }

  void Log(std::uint16_t event, std::string database, std::string object_id, std::string object_name,
           std::string new_object = {}) const {
    SessionLogEvent line;
    line.event_id = event;
    line.facility = kFacilityUser;
    line.severity = kSeverityInformational;
    line.user = context_.UserName;
    line.ip = request_.remote_address;
    line.database = std::move(database);
    line.object_id = std::move(object_id);
    line.object_name = std::move(object_name);
    line.new_object = std::move(new_object);
    server_.SysLog(line);
  }

  // After a change, out of the database's lock: the database marked changed, then the pushes sent.
  void Publish(const OpenDatabase& open, std::vector<PendingPush>& pushes) const {
    MarkDatabaseChanged(server_, *open.file);
    for (auto& push : pushes) PushEntryChange(server_, push.to, push.packet);
  }

private:
  TdmServer& server_;
  TRestContext& context_;
  const RestRequest& request_;
  int language_;
};

}  // namespace

bool RestEntryCommands::Run(std::string_view command, TRestContext& context, RestRequest& request,
                            RestResponse& response) {
  // False means that the command was not handled here: there is no client, or the name is unknown.
  // Command names are compared exactly, letter case included.
  if (!context.Client) return false;
  if (command == "list") {
    const std::string db = request.Query("db");
    // A script that puts an unset variable into the address sends the word undefined or null, so
    // both count as no database. The same command thus lists either the databases or one folder.
    if (db.empty() || SameTextAscii(db, "undefined") || SameTextAscii(db, "null")) {
      ListDatabases(context, request, response);
    } else {
      ListFolder(context, request, response);
    }
  } else if (command == "search") {
    Search(context, request, response);
  } else if (command == "read") {
    Read(context, request, response);
  } else if (command == "add") {
    Add(context, request, response);
  } else if (command == "modify") {
    Modify(context, request, response);
  } else if (command == "delete") {
    Delete(context, request, response);
  } else if (command == "move") {
    Move(context, request, response);
  } else {
    return false;
  }
  return true;
}

// ---- list and search ----------------------------------------------------------------------------

void RestEntryCommands::ListDatabases(TRestContext& context, RestRequest& request, RestResponse& response) {
  Steps steps(server_, context, request);
  std::vector<std::shared_ptr<TKVLFileObject>> files;
  nlohmann::ordered_json answer;
  {
    StoresReadLock stores(server_.Stores());
    TKVLServerSettingsStorage& storage = server_.Stores().ServerSettingsStorage();
    MonitorGuard guard(storage.Monitor());
    // The owners are copied out and visited after the lock is released. The loading of a database
    // below then does not hold up the stores, and a database removed meanwhile stays valid for the
    // loop.
    for (std::size_t i = 0; i < storage.FileObjects.Count(); ++i) files.push_back(storage.FileObjects.Shared(i));
    const TKVLPolicyObject& policy = storage.DefaultPolicy();
    auto boolean = [&](TPolicyField field) {
      const auto value = policy.Field(field).AsBoolean();
      // True is written as -1 here, while reasondelete below uses 1. An unset field counts as
      // false.
      return std::string(value && *value ? "-1" : "0");
    };
    auto integer = [&](TPolicyField field) {
      const auto value = policy.Field(field).AsInteger();
      return std::to_string(value ? *value : 0);
    };
    answer["databases"] = nlohmann::ordered_json::array();
    answer["infoclasses"] = Hex8(policy.InfoClasses());
    answer["policyforce"] = boolean(pfPolicyForce);
    answer["policyminlength"] = integer(pfPolicyMinLength);
    answer["policyincludeatleast"] = boolean(pfPolicyIncludeAtLeast);
    answer["policymingroups"] = integer(pfPolicyMinGroups);
    answer["policyselectedgroups"] = integer(pfPolicySelectedGroups);
  }
  // A reference into answer. ordered_json keeps its members in a vector, so a new key added to
  // answer while list is in use could leave the reference dangling.
  auto& list = answer["databases"];
  for (const auto& file : files) {
    const std::uint32_t rights = server_.GetEffectiveRights(context.Client.get(), *file, nullptr);
    // A database without access is left out silently, so the answer does not reveal that it
    // exists.
    if ((rights & kRightAccess) == 0) continue;
    std::string name, id, date;
    bool reason_delete = false;
    {
      // The four values are read together so that they belong to one state. The locks end with
      // this block, before the database is opened.
      StoresReadLock stores(server_.Stores());
      MonitorGuard guard(server_.Stores().ServerSettingsStorage().Monitor());
      name = file->Name();
      id = file->ID();
      date = JSONDateText(file->LastModified());
      reason_delete = file->ReasonDelete;
    }
    // A database that cannot be opened is listed without its hash (the open logged why).
    std::string hash;
    // One damaged database must not cost the user the whole list, so the failure stays inside this
    // round of the loop.
    try {
      server_.OpenFileObject(*file);
      MonitorGuard guard(file->Monitor());
      if (file->FileData) hash = file->FileData->Hash;
    } catch (const std::exception&) {
      hash.clear();
    }
    nlohmann::ordered_json entry;
    entry["name"] = name;
    entry["fingerprint"] = id;
    entry["date"] = date;
    entry["rights"] = kx::RightsToText(rights);
    entry["reasondelete"] = reason_delete ? "1" : "0";
    entry["hash"] = hash;
    list.push_back(std::move(entry));
  }
  response.SetJson(Dump(answer));
  steps.Log(kEventListDatabases, "", "", "");
}

void RestEntryCommands::ListFolder(TRestContext& context, RestRequest& request, RestResponse& response) {
  Steps steps(server_, context, request);
  const OpenDatabase open = steps.Open(request.Query("db"), AccessRefusal::Forbidden, false);
  const std::string folder_print = request.Query("folder");
  nlohmann::ordered_json answer;
  {
    MonitorGuard guard(open.file->Monitor());
    TPassFile& document = steps.Document(open);
    // The top level is the default: without a folder the answer has the database's name and an
    // empty parent.
    const TInfo2Items* items = &document.Passwords;
    std::string name = open.name, parent;
    if (!folder_print.empty()) {
      TInfo2Item* folder = document.FindItem(folder_print);
      // An entry that is not a folder is answered like an unknown fingerprint.
      if (folder == nullptr || !folder->IsGroup) steps.Refuse500(ERROR_INVALID_NAME);
      // A folder the user cannot see is answered like one that does not exist.
      std::vector<const TInfo2Item*> way;
      // Inserting at the front turns the climb into a path from the top: for A/B/C the vector
      // holds A, B, C. The filter has to be asked in that order.
      for (const TInfo2Item* f = folder; f != nullptr; f = f->ParentItem()) way.insert(way.begin(), f);
      for (const TInfo2Item* f : way) {
        if (!ExportAllows(document, *f)) steps.Refuse500(ERROR_INVALID_NAME);
      }
      // The filter allowed the path; this adds the rights. A folder without access passes only if
      // something below it is shown.
      if (!Shown(document, *open.copy, *folder)) steps.Refuse500(ERROR_INVALID_NAME);
      items = &folder->SubItems();
      name = folder->ID;
      // A folder at the top level leaves parent empty.
      if (const TInfo2Item* above = folder->ParentItem()) parent = above->FingerPrint;
    }
    answer["name"] = name;
    answer["parent"] = parent;
    // entries points into answer, so the keys that follow are added only after its last use.
    auto& entries = answer["entries"] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < items->Count(); ++i) {
      const TInfo2Item& item = items->Items(i);
      if (Shown(document, *open.copy, item)) entries.push_back(EntryToShortJSON(item));
    }
    answer["infoclasses"] = Hex8(document.InfoClasses);
    answer["reasondelete"] = document.ReasonDelete ? "1" : "0";
  }
  response.SetJson(Dump(answer));
}

void RestEntryCommands::Search(TRestContext& context, RestRequest& request, RestResponse& response) {
  Steps steps(server_, context, request);
  const OpenDatabase open = steps.Open(request.Query("db"), AccessRefusal::Forbidden, false);
  const std::string query = request.Query("query");
  nlohmann::ordered_json answer;
  answer["name"] = steps.RestString("IDS_136");
  answer["parent"] = "";
  auto& entries = answer["entries"] = nlohmann::ordered_json::array();
  // An empty query would be found in every text. It gets an empty list instead, without the
  // monitor being taken.
  if (!query.empty()) {
    // Folded once for the whole search and before the monitor is taken.
    const std::string folded = FoldName(query);
    MonitorGuard guard(open.file->Monitor());
    TPassFile& document = steps.Document(open);
    SearchItems(document, *open.copy, document.Passwords, folded, entries);
  }
  response.SetJson(Dump(answer));
}

// ---- read ---------------------------------------------------------------------------------------

void RestEntryCommands::Read(TRestContext& context, RestRequest& request, RestResponse& response) {
  Steps steps(server_, context, request);
  const std::string db = request.Query("db");
  const OpenDatabase open = steps.Open(db, AccessRefusal::Forbidden, false);
  const SecureString secondeye(request.Query("secondeye"));
  const std::string entry_print = request.Query("entry");
  nlohmann::ordered_json answer;
  std::string path;
  {
    MonitorGuard guard(open.file->Monitor());
    TPassFile& document = steps.Document(open);
    // The database's own identifier in place of an entry asks for the database itself. Only the
    // second password is checked and the name returned; this path leaves before the log line, and
    // the guard frees the monitor.
    if (SameTextAscii(entry_print, db)) {
      if (!document.CheckSecondKey(secondeye)) throw EKXForbidden(steps.RestString("IDS_27"));
      answer["name"] = open.name;
      response.SetJson(Dump(answer));
      return;
    }
    TInfo2Item& entry = steps.Item(document, entry_print, ERROR_INVALID_NAME);
    const auto seal = entry.GetSealStatus();
    // Rights alone do not suffice: a seal status from 1 to 3 or a refusal by CanRead blocks the
    // entry as well. All of them give the same 403, so the answer does not tell which one applied.
    if (!Holds(open.copy->Entry(entry), kRightAccess | kRightRead) || (seal >= 1 && seal <= 3) ||
        !entry.CanRead(true)) {
      steps.Refuse403(ERROR_ACCESS_DENIED);
    }
    // The answer and the path are copied out here, because entry belongs to the document and must
    // not be touched once the monitor is free.
    answer = EntryToJSON(entry, secondeye, steps.Language(), steps.RestString("IDS_27"));
    path = entry.FullPath();
  }
  response.SetJson(Dump(answer));
  steps.Log(kEventEntryRead, db, "", path);
}

// ---- add and modify -----------------------------------------------------------------------------

void RestEntryCommands::Add(TRestContext& context, RestRequest& request, RestResponse& response) {
  Steps steps(server_, context, request);
  const std::string db = request.Query("db");
  OpenDatabase open = steps.OpenForChange(db, AccessRefusal::Forbidden);
  // Parsed before the monitor is taken, so a malformed body is refused without holding up other
  // users of the database.
  nlohmann::ordered_json body = ParseBody(request, steps.Language());
  const SecureString secondeye(request.Query("secondeye"));
  const std::string parent_print = request.Query("parent");
  std::vector<PendingPush> pushes;
  std::string finger_print, path;
  {
    MonitorGuard guard(open.file->Monitor());
    TPassFile& document = steps.Document(open);
    TInfo2Item* parent = parent_print.empty() ? nullptr : document.FindItem(parent_print);
    // A parent that is not found or is no folder counts as none. The entry then goes to the top
    // level, and the rights on the whole database decide.
    if (parent != nullptr && !parent->IsGroup) parent = nullptr;
    const std::uint32_t rights = parent != nullptr ? open.copy->Entry(*parent) : open.rights;
    if (!Holds(rights, kRightAccess | kRightInsert)) steps.Refuse403(ERROR_ACCESS_DENIED);
    TInfo2Items& target = parent != nullptr ? parent->SubItems() : document.Passwords;
    // The item joins the document before it is filled, so until AddToIndex has succeeded it is
    // provisional and every failure has to remove it again.
    TInfo2Item& added = target.Add();
    try {
      TJSONToEntryOptions options = steps.EntryOptions(secondeye, rights, document);
      options.new_entry = true;
      JSONToEntry(body, added, options);
      if (!document.AddToIndex(added)) throw EKXInternal(SysErrorMessage(ERROR_INVALID_DATA, steps.Language()));
    } catch (...) {
      // Looks up the position of the item at this moment, then lets the original exception go on
      // to the caller.
      target.Delete(static_cast<std::size_t>(added.Index()));
      throw;
    }
    // This mark belongs under the monitor, together with the change; Publish marks the database
    // after the monitor is free.
    MarkDocumentChanged(*open.file);
    finger_print = added.FingerPrint;
    path = added.FullPath();
    // The push carries the entry's content, so a recipient needs the right to read and not only
    // access.
    pushes.push_back({Recipients(open.listeners, added, kRightAccess | kRightRead),
                      PushPacket(kPushAddEntry, open.name, EntryDocument(added),
                                 parent != nullptr ? parent->FingerPrint : std::string())});
  }
  steps.Publish(open, pushes);
  // Sends back the same body object that JSONToEntry worked on, not a fresh reading of the entry.
  response.SetJson(Dump(body));
  steps.Log(kEventEntryAdded, db, finger_print, path);
}

void RestEntryCommands::Modify(TRestContext& context, RestRequest& request, RestResponse& response) {
  (void)response;
  Steps steps(server_, context, request);
  const std::string db = request.Query("db");
  OpenDatabase open = steps.OpenForChange(db, AccessRefusal::Forbidden);
  nlohmann::ordered_json body = ParseBody(request, steps.Language());
  const SecureString secondeye(request.Query("secondeye"));
  const std::string entry_print = request.Query("entry");
  std::vector<PendingPush> pushes;
  std::string finger_print, path;
  {
    MonitorGuard guard(open.file->Monitor());
    TPassFile& document = steps.Document(open);
    TInfo2Item& entry = steps.Item(document, entry_print, ERROR_INVALID_NAME);
    const std::uint32_t rights = open.copy->Entry(entry);
    // Rights come before the edit lock, so a user who may not modify the entry does not learn that
    // someone is editing it.
    if (!Holds(rights, kRightModify)) steps.Refuse403(ERROR_ACCESS_DENIED);
    steps.RefuseLocked(entry, open, false);
    // An exception here skips the mark, the push, the log line and the alert.
    JSONToEntry(body, entry, steps.EntryOptions(secondeye, rights, document));
    MarkDocumentChanged(*open.file);
    finger_print = entry.FingerPrint;
    path = entry.FullPath();
    // Built after the change, so the document in the packet holds the new values.
    pushes.push_back({Recipients(open.listeners, entry, kRightAccess | kRightRead),
                      PushPacket(kPushUpdateEntry, open.name, EntryDocument(entry), finger_print)});
  }
  steps.Publish(open, pushes);
  steps.Log(kEventEntryUpdated, db, finger_print, path);
  // Runs outside the monitor and uses the path saved under it; the entry itself is no longer
  // touched.
  server_.EnumAlerts(context.Client.get(), taPasswordModified, FormatText(server_.Text("IDS_117"), {open.name, path}),
                     open.file.get(), entry_print, "");
}

// ---- delete and move ----------------------------------------------------------------------------

namespace {

// "entries" of a delete or move body: an array of texts.
std::vector<std::string> EntriesOf(const nlohmann::ordered_json& body, int language) {
  // One element that is not a text refuses the whole request, and since this runs before the
  // monitor is taken, nothing has been deleted or moved by then. An empty array is valid and
  // changes nothing.
  const auto it = body.find("entries");
  if (it == body.end() || !it->is_array()) throw EKXBadRequest(SysErrorMessage(ERROR_INVALID_DATA, language));
  std::vector<std::string> entries;
  for (const auto& e : *it) {
    if (!e.is_string()) throw EKXBadRequest(SysErrorMessage(ERROR_INVALID_DATA, language));
    entries.push_back(e.get<std::string>());
  }
  return entries;
}

// Separates a missing member from one of the wrong type: the first gives no value, the second, a
// JSON null included, is a bad request. Delete reads a missing reason as empty, while Move insists
// on its target.
std::optional<std::string> TextMember(const nlohmann::ordered_json& body, const char* key, int language) {
  const auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  if (!it->is_string()) throw EKXBadRequest(SysErrorMessage(ERROR_INVALID_DATA, language));
  return it->get<std::string>();
}

}  // namespace

void RestEntryCommands::Delete(TRestContext& context, RestRequest& request, RestResponse& response) {
  (void)response;
  Steps steps(server_, context, request);
  const std::string db = request.Query("db");
  OpenDatabase open = steps.OpenForChange(db, AccessRefusal::Internal);
  const nlohmann::ordered_json body = ParseBody(request, steps.Language());
  const std::string reason = TextMember(body, "reason", steps.Language()).value_or("");
  const std::vector<std::string> entries = EntriesOf(body, steps.Language());
  // Tested before the first deletion, so a missing reason leaves every entry in place.
  if (open.reason_delete && reason.empty()) throw EKXForbidden(steps.RestString("IDS_131"));

  // An alert to be sent after the monitor is free. Its text is made in advance, because the path
  // can no longer be asked once the item is gone.
  struct Notice {
    TAlertType type;
    std::string text, finger_print;
  };
  std::vector<Notice> notices;
  std::vector<PendingPush> pushes;
  // Holds the exception that ended the loop until the deletions made before it have been
  // published.
  std::exception_ptr refusal;
  {
    MonitorGuard guard(open.file->Monitor());
    TPassFile& document = steps.Document(open);
    try {
      // Works from the last entry to the first: three entries are handled as 2, 1, 0. If entry 1
      // is refused, entry 2 is already deleted and entry 0 is not tried. The comparison uses the
      // value before the decrement, so the unsigned counter ends the loop at zero.
      for (std::size_t n = entries.size(); n-- > 0;) {
        TInfo2Item& item = steps.Item(document, entries[n], RPC_S_ENTRY_NOT_FOUND);
        if (!Holds(open.copy->Entry(item), kRightDelete)) steps.Refuse403(ERROR_ACCESS_DENIED);
        // A folder goes only with everything below it.
        if (item.IsGroup && !CanDeleteSubtree(open.copy->RequesterInputs(), item)) {
          steps.Refuse403(ERROR_ACCESS_DENIED);
        }
        steps.RefuseLocked(item, open, true);
        const bool folder = item.IsGroup;
        // Copied, since item is invalid after the deletion. The notice and the recipients are
        // prepared before it for the same reason.
        const std::string finger_print = item.FingerPrint;
        notices.push_back({folder ? taFolderDeleted : taPasswordDeleted,
                           FormatText(server_.Text("IDS_93"), {open.name, item.FullPath()}), entries[n]});
        // Access is enough to be told of a deletion, since the packet holds only the reason and
        // the fingerprint, no content of the entry.
        pushes.push_back({Recipients(open.listeners, item, kRightAccess),
                          PushPacket(folder ? kPushDeleteFolder : kPushDeleteEntry, open.name, reason, finger_print)});
        IntDeleteInfoItem(server_, context.UserName, *open.file, open.name, item, reason);
      }
    } catch (...) {
      refusal = std::current_exception();
    }
    // What was deleted before a refusal stays deleted.
    MarkDocumentChanged(*open.file);
  }
  steps.Publish(open, pushes);
  for (const auto& notice : notices) {
    server_.EnumAlerts(context.Client.get(), notice.type, notice.text, open.file.get(), notice.finger_print, "");
  }
  // Comes last, so the caller gets the refusal although earlier deletions stand and were
  // announced.
  if (refusal) std::rethrow_exception(refusal);
}

void RestEntryCommands::Move(TRestContext& context, RestRequest& request, RestResponse& response) {
  (void)response;
  Steps steps(server_, context, request);
  const std::string db = request.Query("db");
  OpenDatabase open = steps.OpenForChange(db, AccessRefusal::Internal);
  const nlohmann::ordered_json body = ParseBody(request, steps.Language());
  const std::optional<std::string> target_print = TextMember(body, "target", steps.Language());
  // The target must be present but may be empty, which means the top level.
  if (!target_print) throw EKXBadRequest(SysErrorMessage(ERROR_INVALID_DATA, steps.Language()));
  const std::vector<std::string> entries = EntriesOf(body, steps.Language());

  struct Moved {
    std::string old_path, new_path;
  };
  std::vector<Moved> moved;
  std::vector<PendingPush> pushes;
  std::exception_ptr refusal;
  {
    MonitorGuard guard(open.file->Monitor());
    TPassFile& document = steps.Document(open);
    TInfo2Item* target = target_print->empty() ? nullptr : document.FindItem(*target_print);
    if (target != nullptr && !target->IsGroup) throw EKXBadRequest(SysErrorMessage(ERROR_CANNOT_COMPLETE, steps.Language()));
    // A move needs the right to modify on the receiving side: that of the target folder, or that
    // of the database for the top level.
    if (!Holds(target != nullptr ? open.copy->Entry(*target) : open.rights, kRightModify)) {
      steps.Refuse403(ERROR_ACCESS_DENIED);
    }
    TInfo2Items& collection = target != nullptr ? target->SubItems() : document.Passwords;
    const std::string target_fp = target != nullptr ? target->FingerPrint : std::string();
    try {
      for (std::size_t n = entries.size(); n-- > 0;) {
        TInfo2Item& item = steps.Item(document, entries[n], RPC_S_ENTRY_NOT_FOUND);
        // The item leaves its old place and appears in a new one, so the user needs the right to
        // delete it as well as to read and modify it.
        if (!Holds(open.copy->Entry(item), kRightAccess | kRightRead | kRightModify | kRightDelete)) {
          steps.Refuse403(ERROR_ACCESS_DENIED);
        }
        if (!item.CanMoveTo(collection)) throw EKXBadRequest(SysErrorMessage(ERROR_CANNOT_COMPLETE, steps.Language()));
        steps.RefuseLocked(item, open, false);
        Moved m;
        m.old_path = item.FullPath();
        // Old path and recipients are taken before MoveTo, while the item still sits in its old
        // folder; the new path can only be read afterwards.
        auto to = Recipients(open.listeners, item, kRightAccess);
        item.MoveTo(collection);
        m.new_path = item.FullPath();
        pushes.push_back({std::move(to), PushPacket(kPushMoveEntry, open.name, target_fp, item.FingerPrint)});
        moved.push_back(std::move(m));
      }
    } catch (...) {
      // As in Delete, the items moved before the refusal stay moved and are still pushed and
      // logged.
      refusal = std::current_exception();
    }
    MarkDocumentChanged(*open.file);
  }
  steps.Publish(open, pushes);
  // One log line for each item moved, with its path before and after.
  for (const auto& m : moved) steps.Log(kEventEntryMoved, open.name, db, m.old_path, m.new_path);
  if (refusal) std::rethrow_exception(refusal);
}

RestModule::EntryCommands MakeRestEntryCommands(TdmServer& server) {
  auto commands = std::make_shared<RestEntryCommands>(server);
  // The lambda shares ownership of the command object, so the object lives as long as any copy of
  // the returned function.
  return [commands](std::string_view command, TRestContext& context, RestRequest& request, RestResponse& response) {
    return commands->Run(command, context, request, response);
  };
}

}  // namespace kx
