#include "server/handlers/category_icon_handlers.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/number_text.h"
#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/model/user.h"
#include "core/storage/classlib/xml_parser.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/custom_icons.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/debug_log.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_event_log.h"
#include "server/core/entry_changes.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/handler_frame.h"
#include "server/handlers/route_table.h"

namespace kx {

namespace {

constexpr std::uint32_t kMaxName = 255;
constexpr std::uint32_t kMaxIcon = 0xFFFF;

constexpr std::uint16_t kEventChangeFailed = 303;
constexpr std::uint16_t kEventDeleteFailed = 306;

// Which parts the answer keeps after the push.
enum class AnswerParts { TextOnly, TextAndData2 };

// The other sessions that may receive a change of the database's shared lists: the push
// candidates whose user holds bit 0x2000 on the database. Worked out before the database's lock
// is taken (the rights take the settings').
std::vector<std::shared_ptr<TKXContext>> ListListeners(HandlerServices& server, const TKXContext& sender,
                                                       const TKVLFileObject& file, std::string_view database) {
  std::vector<std::shared_ptr<TKXContext>> to;
  for (const auto& [other, user] : PushCandidates(server, &sender, database)) {
    if ((server.GetEffectiveRights(user.get(), file, nullptr) & kRightAccess) != 0) to.push_back(other);
  }
  return to;
}

// The frame of these requests: sizes, mirror, database by name (2), rights on the database (5),
// then the document opened; the change under the database's lock; the database marked changed;
// status 0; the packet pushed as it came; then the answer's parts cut down. Only failures are
// logged, without object fields.
bool RunListChange(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, std::uint16_t failure_event,
                   std::uint32_t data_limit, std::uint32_t data2_limit, std::uint32_t rights, AnswerParts parts,
                   const std::function<void(TPassFile&)>& change) {
  HandlerLog log{failure_event};
  log.log_success = false;
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall& call) {
    CheckPartSizes(server, packet, kMaxName, data_limit, data2_limit);
    RefuseOnMirror(server);
    const auto [name, file, user] = NamedDatabase(server, context, packet, call, rights);
    server.OpenFileObject(*file);
    const auto to = ListListeners(server, context, *file, name);
    {
      MonitorGuard guard(file->Monitor());
      if (!file->FileData) throw EOSError(ERROR_FILE_NOT_FOUND, server.Language());
      change(*file->FileData);
      file->SetDataModified();
    }
    MarkDatabaseChanged(server, *file);
    packet.dwResult = 0;
    PushEntryChange(server, to, packet);
    packet.ClearData();
    if (parts == AnswerParts::TextOnly) packet.ClearData2();
  });
}

// Data2 of the icon requests: the CRC as decimal text, the low 32 bits of a 64-bit number; 0
// when it is not one.
std::uint32_t IconCRCOf(const TCSDataPacket& packet) {
  return static_cast<std::uint32_t>(TextToInt(packet.GetData2()).value_or(0));
}

}  // namespace

bool HandleAddCategory(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunListChange(server, context, packet, kEventChangeFailed, kMaxName, 0, kRightAccess, AnswerParts::TextOnly,
                       [&](TPassFile& document) { AddSortedUnique(document.Categories, packet.GetData()); });
}

bool HandleDeleteCategory(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunListChange(server, context, packet, kEventDeleteFailed, kMaxName, 0, kRightAccess, AnswerParts::TextOnly,
                       [&](TPassFile& document) {
                         const std::string name = packet.GetData();
                         auto& lines = document.Categories.Lines;
                         const auto it = std::find_if(lines.begin(), lines.end(),
                                                      [&](const std::string& line) { return AnsiSameText(line, name); });
                         if (it != lines.end()) lines.erase(it);
                       });
}

bool HandleClearCategories(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunListChange(server, context, packet, kEventDeleteFailed, 0, 0, kRightModify, AnswerParts::TextOnly,
                       [](TPassFile& document) { document.Categories.Clear(); });
}

bool HandleSaveIcon(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunListChange(server, context, packet, kEventChangeFailed, kMaxIcon, kMaxName, kRightAccess,
                       AnswerParts::TextAndData2, [&](TPassFile& document) {
    const std::string xml = packet.GetData();
    // Text without a root element is no icon: refused before anything changes.
    {
      TXmlParser parser;
      parser.LoadFromMemory(xml);
      if (parser.Root().NodeName.empty()) throw EOSError(ERROR_INVALID_DATA, server.Language());
    }
    const std::uint32_t crc = IconCRCOf(packet);
    const std::ptrdiff_t found = document.IconItems.FindIcon(crc);
    // The icon is read into a copy first, so that bad Base64 leaves the list as it was. It takes
    // the CRC of its XML as it comes.
    TIconItems staged;
    TIconItem& icon = staged.Add();
    if (found >= 0) document.IconItems.Items(static_cast<std::size_t>(found)).AssignTo(icon);
    MemoryStream stream(xml);
    icon.LoadFromStream(stream);
    TIconItem& target =
        found >= 0 ? document.IconItems.Items(static_cast<std::size_t>(found)) : document.IconItems.Add();
    icon.AssignTo(target);
  });
}

bool HandleDeleteIcon(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunListChange(server, context, packet, kEventDeleteFailed, kMaxName, kMaxName, kRightAccess,
                       AnswerParts::TextAndData2, [&](TPassFile& document) {
    const std::ptrdiff_t found = document.IconItems.FindIcon(IconCRCOf(packet));
    if (found < 0) throw EOSError(ERROR_TARGET_FOLDER_NOT_FOUND, server.Language());
    document.IconItems.Items(static_cast<std::size_t>(found)).Hidden = true;
  });
}

void AddCategoryIconRoutes(RouteTable& routes, HandlerServices& server) {
  const SessionHandlerRoute table[] = {
      {kRequestAddCategory, HandleAddCategory},         {kRequestDeleteCategory, HandleDeleteCategory},
      {kRequestClearCategories, HandleClearCategories}, {kRequestSaveIcon, HandleSaveIcon},
      {kRequestDeleteIcon, HandleDeleteIcon},
  };
  AddSessionHandlers(routes, server, table);
}

}  // namespace kx
