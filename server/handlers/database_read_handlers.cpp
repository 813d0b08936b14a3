/*
 * Answers session requests to fetch and close databases, to list databases, users and groups, to
 * show one database to the console, and to record that entries were exported or printed. The
 * handlers run their bodies through RunSessionHandler and write the answer into the packet that
 * carried the request, so request parts have to be read before they are overwritten. User and
 * database settings are read and changed inside UnderStorage, and document contents under the
 * database's own monitor. A fetch notes the open database on both the user and the session, and a
 * close takes both notes back. The routes at the end tie request codes to handlers.
 */
#include "server/handlers/database_read_handlers.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/policy.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/classlib/string_helpers.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/base/text_format.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/admin_documents.h"
#include "server/handlers/handler_frame.h"
#include "server/handlers/route_table.h"

namespace kx {

namespace {

using nlohmann::ordered_json;

// Upper limit given to CheckPartSizes for names, IDs and the short data part of a request.
// Handlers pass 0 for parts their request does not use.
constexpr std::uint32_t kMaxReadName = 255;
// Rights bits: open the database, manage its permissions.
constexpr std::uint32_t kRightOpen = 0x2000;
constexpr std::uint32_t kRightManage = 0x1000;

// Numbers sent through this become JSON strings, so a port of 8080 goes out as "8080". The 64-bit
// parameter takes the narrower integers used here without loss.
std::string Dec(std::int64_t value) { return std::to_string(value); }

// Walks the live user collection, so it must be called inside UnderStorage, as both callers do.
// The result holds copies and can be used after the lock ends.
ordered_json UsersJSON(const TKVLServerSettingsStorage& storage) {
  ordered_json users = ordered_json::array();
  for (const TKVLUserObject& user : storage.Users) {
    users.push_back(ordered_json{{"name", user.Name()},
                                 {"id", user.ID()},
                                 {"fullname", user.FullName},
                                 {"email", user.EMail},
                                 {"roles", Dec(user.ServerRoles)}});
  }
  return users;
}

// What the console and the clients need to know besides the document: the user's add-on port
// and whether this server is a mirror.
ordered_json OpenInformation(HandlerServices& server, const TKVLUserObject& user) {
  // Only the port is read under the storage lock; the options and the JSON are handled after it is
  // released.
  const int port = UnderStorage(server, [&](TKVLServerSettingsStorage&) { return user.WebSocketPort; });
  return ordered_json{{"addon_port", Dec(port)}, {"mirror_role", Dec(server.CurrentOptions()->MirrorRole)}};
}

// The shared pointer keeps the database object alive after the storage lock ends, even if it
// leaves the collection before the caller is done with the line.
struct RightsLine {
  std::shared_ptr<TKVLFileObject> file;
  std::uint32_t rights;
};

// The databases the user may open (bit 0x2000), in collection order, with the rights.
std::vector<RightsLine> OpenableDatabases(HandlerServices& server, const TKVLUserObject& user) {
  return UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
    std::vector<RightsLine> lines;
    for (TKVLFileObject& file : storage.FileObjects) {
      const std::uint32_t rights = server.GetEffectiveRights(&user, file, nullptr);
      // Rights of 0x3000 keep the database, since the 0x2000 bit is set; rights of 0x1000 alone
      // give 0 here and leave it out.
      if ((rights & kRightOpen) != 0) lines.push_back({storage.FileObjects.SharedOf(&file), rights});
    }
    return lines;
  });
}

// Appends the text as it stands. Names, logins and URLs from entries have to go through
// EscapeXmlText first, or a "<" in one would break the markup.
void Dump(std::string& out, std::string_view text) { out.append(text); }

// One entry collection of the outline: a folder's collection inside its group element.
void WriteOutline(std::string& out, const TInfo2Items& items, const TInfo2Item* folder) {
  // The top level passes null and gets no group element. With entry A and a folder F holding B,
  // the output is A's item, then F's group with B's item inside it. The caller must hold the
  // database's monitor during the whole walk.
  if (folder != nullptr) {
    Dump(out, "<group name=\"" + EscapeXmlText(folder->ID) + "\" fingerprint=\"" + folder->FingerPrint + "\">");
  }
  for (std::size_t i = 0; i < items.Count(); ++i) {
    const TInfo2Item& item = items.Items(i);
    // A folder is written as a group by the recursive call, so it must not fall through and be
    // written as an item too.
    if (item.IsGroup) {
      WriteOutline(out, item.SubItems(), &item);
      continue;
    }
    Dump(out, "<item><description>" + EscapeXmlText(item.ID) + "</description>");
    // A class of 0, an empty login and an empty URL leave their elements out, so a reader of the
    // outline must treat them as optional. No password is written.
    if (item.InfoClass() != 0) Dump(out, "<type>" + Dec(item.InfoClass()) + "</type>");
    if (!item.Login.empty()) Dump(out, "<username>" + EscapeXmlText(item.GetLogin()) + "</username>");
    if (!item.URL.empty()) Dump(out, "<url>" + EscapeXmlText(item.GetURL()) + "</url>");
    Dump(out, "<fingerprint>" + item.FingerPrint + "</fingerprint></item>");
  }
  if (folder != nullptr) Dump(out, "</group>");
}

// The key of a database with a key of its own as 64 hexadecimal digits, compared in constant
// time without regard to case.
bool KeyMatches(const TKey256& key, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Each key byte fills two places, high half first: 0x3A becomes "3a". The 32 bytes of the key
  // fill the 64 characters exactly.
  std::string expected(64, '0');
  for (std::size_t i = 0; i < key.size(); ++i) {
    expected[2 * i] = kDigits[key[i] >> 4];
    expected[2 * i + 1] = kDigits[key[i] & 0xF];
  }
  std::string given(text);
  for (char& c : given) c = AsciiLowerChar(c);
  // The length test must come first: the comparison reads 64 bytes from both buffers and would run
  // past the end of a shorter text. A wrong length therefore fails without comparing.
  const bool same = given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), 64) == 0;
  // Wipes both local copies on match and mismatch alike. OPENSSL_cleanse is used because a plain
  // memset on a buffer about to be freed may be optimised away. The caller still has to wipe its
  // own copy.
  OPENSSL_cleanse(expected.data(), expected.size());
  OPENSSL_cleanse(given.data(), given.size());
  return same;
}

std::string NoticeText(HandlerServices& server, const char* id, const std::string& name) {
  return FormatText(server.Text(id), {name});
}

// Shared body of the export and print notices, which differ only in event code and text. The
// request's text names the database, and its data part becomes the reason in the event.
bool HandleEntriesNotice(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, std::uint16_t event,
                         const char* text_id) {
  return RunSessionHandler(server, context, packet, {event}, [&](HandlerCall& call) {
    CheckPartSizes(server, packet, kMaxReadName, kMaxReadName, 0);
    // The rights come first, so that a user without them cannot make the server load it.
    const auto [name, file, user] = NamedDatabase(server, context, packet, call, kRightOpen);
    server.OpenFileObject(*file);
    call.event.object_id = NoticeText(server, text_id, name);
    // Read before AnswerText puts the reply into the same packet.
    call.event.reason = packet.GetData();
    AnswerText(packet, name);
  });
}

}  // namespace

// Sends the database's bytes in the data part and the JSON from OpenInformation in the second one.
// The user and the session are marked only after the bytes were obtained, so a failed read leaves
// both as they were.
bool HandleGetDatabase(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventDatabaseSent}, [&](HandlerCall& call) {
    CheckPartSizes(server, packet, kMaxReadName, 0, 0);
    const auto [name, file, user] = NamedDatabase(server, context, packet, call, kRightOpen);
    MemoryStream stream;
    try {
      stream = server.GetPasswordFile(context, *file);
    } catch (const std::exception&) {
      // Whatever went wrong while reading, the caller gets this one server text and not the
      // details of the exception.
      throw Exception(server.Text("IDS_34"));
    }
    const auto bytes = stream.Bytes();
    packet.SetData(bytes);
    // Taken once, so the user and the session carry the same opening time.
    const TDateTime now = Now();
    UnderStorage(server, [&](TKVLServerSettingsStorage&) {
      user->SetCurrentFile(name);
      user->FileOpenTime = now;
    });
    context.SetOpenDatabase(file, name, now);
    packet.SetData2(OpenInformation(server, *user).dump());
    NotifyOnSuccess(server, call, user, nullptr, taFileSent, FormatText(server.Text("IDS_44"), {name}));
  });
}

// Answers with one name=rights line per database name, each ended by CR LF. A user with no
// openable database gets empty data, not an error.
bool HandleGetDatabaseRights(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventRequest}, [&](HandlerCall&) {
    CheckPartSizes(server, packet, 0, 0, 0);
    const auto user = SessionUser(server, context);
    const auto lines = OpenableDatabases(server, *user);
    // A later database of the same name replaces the earlier one's line, where it stands.
    std::vector<std::pair<std::string, std::string>> named;
    for (const RightsLine& line : lines) {
      // The storage lock was released after the list was built, so the name is read under it
      // again.
      const std::string name = UnderStorage(server, [&](TKVLServerSettingsStorage&) { return line.file->Name(); });
      std::string text = name + "=" + RightsToText(line.rights);
      bool replaced = false;
      for (auto& [key, value] : named) {
        // Names are compared without regard to ASCII case. For Sales, Hr, SALES the answer holds
        // the SALES line first and Hr second: the value is replaced, but the place is kept.
        if (SameTextAscii(key, name)) {
          value = std::move(text);
          replaced = true;
          break;
        }
      }
      if (!replaced) named.emplace_back(name, std::move(text));
    }
    std::string data;
    for (const auto& entry : named) data += entry.second + "\r\n";
    packet.ClearText();
    packet.SetData(data);
  });
}

bool HandleGetDirectory(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventRequest}, [&](HandlerCall&) {
    CheckPartSizes(server, packet, 0, 0, 0);
    const auto user = SessionUser(server, context);
    const auto lines = OpenableDatabases(server, *user);
    ordered_json files = ordered_json::array();
    for (const RightsLine& line : lines) {
      std::string comments;
      {
        // This block ends before the storage lock is taken below, so the two are not nested here.
        // Without FileInfo the comments stay empty and the database is still listed.
        MonitorGuard database(line.file->Monitor());
        if (line.file->FileInfo) comments = line.file->FileInfo->Comments;
      }
      const auto [name, id] = UnderStorage(server, [&](TKVLServerSettingsStorage&) {
        return std::pair{line.file->Name(), line.file->ID()};
      });
      files.push_back(ordered_json{{"name", name}, {"id", id}, {"rights", RightsToText(line.rights)},
                                   {"comments", comments}});
    }
    // Users and groups are read under one lock and so match each other. The files were gathered
    // earlier, under separate locks, and may be slightly older.
    ordered_json directory = UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
      ordered_json groups = ordered_json::array();
      for (const TKVLGroupObject& group : storage.Groups) {
        groups.push_back(ordered_json{{"name", group.Name()}, {"id", group.ID()}, {"description", group.Description()}});
      }
      return ordered_json{{"files", files}, {"users", UsersJSON(storage)}, {"groups", groups}};
    });
    const ordered_json info = OpenInformation(server, *user);
    // Added last, and ordered_json keeps insertion order, so these two follow files, users and
    // groups in the answer.
    directory["addon_port"] = info["addon_port"];
    directory["mirror_role"] = info["mirror_role"];
    packet.ClearText();
    packet.SetData(directory.dump());
    packet.ClearData2();
  });
}

bool HandleGetUserList(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventRequest}, [&](HandlerCall&) {
    CheckPartSizes(server, packet, 0, 0, 0);
    // The returned user is not needed, because the list is the same for whoever asks.
    SessionUser(server, context);
    const ordered_json list =
        UnderStorage(server, [](TKVLServerSettingsStorage& storage) { return ordered_json{{"users", UsersJSON(storage)}}; });
    packet.ClearText();
    packet.SetData(list.dump());
    packet.ClearData2();
  });
}

bool HandleGetDatabases(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  HandlerLog log{kEventDatabases};
  log.log_success = false;
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    const auto user = ConsoleCaller(server, context, kRoleServerAdmin | kRoleDBAdmin);
    // The request's parts are not used, so the packet can be emptied before the list is built.
    ClearAll(packet);
    XmlDocument document = NewServerInfoDocument();
    BuildDatabasesXML(server, document.DocumentElement(), user.get());
    packet.SetData(document.DocumentElement().Xml());
  });
}

// The request's text holds the database ID and its data part the key, if one is needed. The answer
// puts the outline of entries in the data part and the database's settings record in the second
// one.
bool HandleGetDatabaseXML(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  HandlerLog log{kEventDatabaseXML};
  log.log_success = false;
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall& call) {
    const auto user = ConsoleCaller(server, context, kRoleServerAdmin | kRoleDBAdmin);
    CheckPartSizes(server, packet, kMaxReadName, kMaxReadName, 0);
    const std::string id = packet.GetText();
    call.event.object_id = id;
    const auto file = DatabaseByID(server, id);
    // Server administrators skip the check on the single database. Other callers that
    // ConsoleCaller lets through need the 0x1000 bit on this one.
    if (!HasServerAdminRole(server, *user)) RequireRights(server, *user, *file, kRightManage);
    // Type and key are copied under one lock so that they belong together even if the settings
    // change right after. The comparison then runs without the lock.
    const auto [key_type, key] = UnderStorage(server, [&](TKVLServerSettingsStorage&) {
      return std::pair{file->KeyType, file->Key()};
    });
    // Only a database with its own key asks for one; for the other key types the request's data
    // part is ignored.
    if (key_type == kDatabaseKeyOwn) {
      std::string given = packet.GetData();
      const bool matches = KeyMatches(key, given);
      // Wiped before the result is acted on, since the throw below would otherwise skip it.
      OPENSSL_cleanse(given.data(), given.size());
      if (!matches) throw Exception(server.Text("IDS_305"));
    }
    // The record is turned into text under the lock, so nothing that refers to live settings
    // leaves the block.
    std::string record = UnderStorage(server, [&](TKVLServerSettingsStorage&) {
      XmlDocument document = NewServerInfoDocument();
      WriteDatabaseXML(*file, document.DocumentElement());
      call.event.object_name = file->Name();
      return document.DocumentElement().Xml();
    });
    // Loading waits until rights and key have been checked, so a refused request does not cause
    // it.
    server.OpenFileObject(*file);
    std::string outline = "<?xml version=\"1.0\" encoding=\"utf-8\"?><passwordfile xmlns=\"";
    {
      MonitorGuard database(file->Monitor());
      // The document is looked up again under the monitor, because the pointer may be empty by the
      // time the lock is held.
      if (!file->FileData) throw Exception(server.Text("IDS_34"));
      // Goes inside a quoted attribute opened above, so it needs escaping; the next append closes
      // the quote.
      AppendXmlEscaped(outline, file->FileData->XmlNamespace);
      outline += "\"><data><passwords>";
      WriteOutline(outline, file->FileData->Passwords, nullptr);
    }
    outline += "</passwords></data></passwordfile>";
    MemoryStream stream;
    stream.WriteBuffer(outline.data(), outline.size());
    packet.SetData(stream.Bytes());
    packet.SetData2(record);
  });
}

bool HandleEntriesExported(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return HandleEntriesNotice(server, context, packet, kEventEntriesExported, "strSEntriesExported");
}

bool HandleEntriesPrinted(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return HandleEntriesNotice(server, context, packet, kEventEntriesPrinted, "strSEntriesPrinted");
}

// Clears the session's open database and takes the user's line out of the database's RWUsers
// unless another session still needs it. A name that matches no database is not an error: the
// answer is still an empty packet.
bool HandleCloseDatabase(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventDatabaseClosed}, [&](HandlerCall& call) {
    CheckPartSizes(server, packet, kMaxReadName, 0, 0);
    const std::string name = packet.GetText();
    call.event.database = name;
    const auto user = SessionUser(server, context);
    context.ClearOpenDatabase();
    // The user's line stays while another of its sessions has that database open.
    bool still_open = false;
    for (const auto& other : server.SessionSnapshot()) {
      // Sessions of the same user are told by object identity, not by name. If two of them have
      // Sales open, closing the first finds the second and keeps the line; closing the second then
      // removes it.
      if (other.get() == &context || other->Client() != user) continue;
      if (SameTextAscii(other->OpenDatabase().name, name)) still_open = true;
    }
    UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
      user->SetCurrentFile("");
      TKVLFileObject* file = storage.FileObjects.FindByName(name);
      if (file == nullptr || still_open) return;
      auto& lines = file->RWUsers.Lines;
      for (auto it = lines.begin(); it != lines.end(); ++it) {
        // Lines start with the user ID followed by "=". In a line without "=", find gives npos and
        // substr takes the whole line as the ID.
        const auto eq = it->find('=');
        if (SameTextAscii(std::string_view(*it).substr(0, eq), user->ID())) {
          // Erasing invalidates the iterator, so the loop has to stop here. Only the first
          // matching line is removed.
          lines.erase(it);
          break;
        }
      }
    });
    ClearAll(packet);
  });
}

// Ties the request codes to the handlers above. Both database XML codes lead to the same handler,
// so a change there affects both requests.
void AddDatabaseReadRoutes(RouteTable& routes, HandlerServices& server) {
  const SessionHandlerRoute table[] = {
      {kRequestGetDatabase, HandleGetDatabase},        {kRequestGetDatabaseRights, HandleGetDatabaseRights},
      {kRequestGetDirectory, HandleGetDirectory},      {kRequestGetUserList, HandleGetUserList},
      {kRequestGetDatabases, HandleGetDatabases},      {kRequestGetDatabaseXML, HandleGetDatabaseXML},
      {kRequestGetDatabaseXML2, HandleGetDatabaseXML}, {kRequestEntriesExported, HandleEntriesExported},
      {kRequestEntriesPrinted, HandleEntriesPrinted},  {kRequestCloseDatabase, HandleCloseDatabase},
  };
  AddSessionHandlers(routes, server, table);
}

}  // namespace kx
