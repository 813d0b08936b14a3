/*
 * Answers the console's requests to list, add, change and delete notification rules, and to add,
 * change and delete tenants. Each handler passes RunSessionHandler a body that first checks for
 * the server administrator role. A changing body then checks the part sizes, refuses on a mirror,
 * does its work on the collections inside UnderStorage, and only afterwards fills the answer and
 * marks the settings as modified. The code behind each Refuse relies on that call not returning.
 * Values needed after UnderStorage leave it as copies, so no stored object is touched outside it.
 */
#include "server/handlers/alert_tenant_handlers.h"

#include <memory>
#include <string>

#include "core/base/date_time.h"
#include "core/base/number_text.h"
#include "core/base/wipe.h"
#include "core/base/xml_node.h"
#include "core/model/alert.h"
#include "core/model/azure_tenant.h"
#include "core/model/secret_placeholder.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/protocol/packet.h"
#include "platform/os_error_text.h"
#include "server/core/base/text_format.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/admin_documents.h"
#include "server/handlers/handler_frame.h"
#include "server/handlers/route_table.h"

namespace kx {

namespace {

// Limits for the packet's text and for its XML data; a request that reads no XML passes 0 for the
// latter.
constexpr std::uint32_t kMaxText = 255;
constexpr std::uint32_t kMaxXml = 0xFFFF;

// The request's XML element. Text that is not XML raises, and so answers status 9.
XmlDocument ParseElement(HandlerServices& server, const std::string& xml) {
  XmlDocument document;
  document.LoadFromString(xml);
  // Refused here, so callers can use the root element without testing it again.
  if (document.DocumentElement().IsNull()) Refuse(server, ERROR_INVALID_DATA);
  return document;
}

// The failure lines of the saves carry facility 5 and no object.
HandlerLog SaveLog(std::uint16_t event) {
  HandlerLog log{event};
  log.failure_facility = kFacilityNotice;
  return log;
}

// Shared by adding and changing a rule; the flag decides whether a new object is made or a stored
// one is looked up by the packet's text.
bool SaveAlert(HandlerServices& server, TKXContext& context, TCSDataPacket& packet, bool adding) {
  return RunSessionHandler(server, context, packet, SaveLog(kEventAlertSaved), [&](HandlerCall& call) {
    // The role is checked before anything in the packet is parsed, so a caller without it gets no
    // further.
    const auto caller = ConsoleCaller(server, context, kRoleServerAdmin);
    CheckPartSizes(server, packet, kMaxText, kMaxXml, 0);
    RefuseOnMirror(server);
    XmlDocument document = ParseElement(server, packet.GetData());
    XmlNode element = document.DocumentElement();
    // A rule keeps its identifier: a new one has its own, a changed one the one it is found by.
    element.RemoveAttribute("ID");
    // Copied out now because AnswerText later replaces the packet's text with the answer.
    const std::string text = packet.GetText();
    const auto [id, name] = UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
      std::shared_ptr<TKVLAlertObject> alert;
      if (adding) {
        // Read whole before it joins the list: a rule that does not read adds nothing.
        alert = std::make_shared<TKVLAlertObject>();
        alert->LoadFromXML(element);
        // The count is raised first and then used as the name: with AlertCount at 4 the new rule
        // is called "5". As this follows LoadFromXML, a name sent by the console does not count
        // for a new rule. HandleDeleteAlert leaves the count alone, so after "5" is deleted the
        // next rule is "6".
        ++storage.AlertCount;
        alert->SetName(IntToText(storage.AlertCount));
        storage.Alerts.Add(alert);
      } else {
        alert = storage.Alerts.SharedOf(storage.Alerts.FindByID(text));
        if (!alert) Refuse(server, ERROR_TARGET_FOLDER_NOT_FOUND);
        alert->LoadFromXML(element);
      }
      // Set after the XML is read, so the server's own time stands whatever the element carries.
      alert->SetLastModified(Now());
      return std::pair{alert->ID(), alert->Name()};
    });
    // Filled only once the storage step has succeeded, which is why a failed save logs no object.
    call.event.object_id = id;
    call.event.object_name = name;
    const TAlertType type = adding ? taAlertAdded : taAlertModified;
    NotifyOnSuccess(server, call, caller, nullptr, type,
                    FormatText(server.Text(adding ? "IDS_176" : "IDS_177"), {name}));
    // For a new rule this is how the console learns the identifier by which it can later change or
    // delete it.
    AnswerText(packet, id);
    server.SetModified();
  });
}

}  // namespace

bool HandleSaveAlert(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  // Two codes are routed here. After the bits outside the mask are dropped, kRequestAddAlert adds
  // and the other one, kRequestModifyAlert, changes.
  return SaveAlert(server, context, packet, (packet.dwRequestType & kRequestCodeMask) == kRequestAddAlert);
}

bool HandleDeleteAlert(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventAlertDeleted}, [&](HandlerCall& call) {
    ConsoleCaller(server, context, kRoleServerAdmin);
    CheckPartSizes(server, packet, kMaxText, 0, 0);
    RefuseOnMirror(server);
    const std::string text = packet.GetText();
    const std::string name = UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
      TKVLAlertObject* alert = storage.Alerts.FindByID(text);
      if (alert == nullptr) Refuse(server, ERROR_TARGET_FOLDER_NOT_FOUND);
      // The identifier goes into the event and the name into a local before Remove, because the
      // pointer must not be used after it. An unknown identifier is refused first and leaves the
      // event without an object.
      call.event.object_id = alert->ID();
      std::string removed = alert->Name();
      storage.Alerts.Remove(alert);
      return removed;
    });
    call.event.object_name = name;
    NotifyOnSuccess(server, call, nullptr, nullptr, taAlertDeleted, FormatText(server.Text("IDS_134"), {name}));
    ClearAll(packet);
    server.SetModified();
  });
}

bool HandleGetAlerts(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  HandlerLog log{kEventAlerts};
  // Reading the list leaves no log line when it succeeds. The handler also has no mirror check and
  // no SetModified, since it changes nothing.
  log.log_success = false;
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    ConsoleCaller(server, context, kRoleServerAdmin);
    // Clears the request's own parts first, so that the answer carries nothing but the document.
    ClearAll(packet);
    XmlDocument document = NewServerInfoDocument();
    BuildAlertsXML(server, document.DocumentElement());
    packet.SetData(document.DocumentElement().Xml());
  });
}

bool HandleSaveTenant(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  // Both codes save alike: an unknown TenantId adds a tenant.
  return RunSessionHandler(server, context, packet, SaveLog(kEventTenantSaved), [&](HandlerCall& call) {
    ConsoleCaller(server, context, kRoleServerAdmin);
    CheckPartSizes(server, packet, kMaxText, kMaxXml, 0);
    RefuseOnMirror(server);
    XmlDocument document = ParseElement(server, packet.GetData());
    const XmlNode element = document.DocumentElement();
    const std::string text = packet.GetText();
    const auto [tenant_id, display_name] = UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
      // Looked up by the packet's text, not by the TenantId inside the XML, so a tenant's
      // identifier can itself be changed: text "T-1" with TenantId "T-2" in the element finds T-1
      // and renames it.
      TAzureTenant* tenant = storage.AzureTenants.FindByTenantId(text);
      // Staged, so that a refusal changes nothing; it wipes itself.
      TAzureTenant staged = tenant != nullptr ? *tenant : TAzureTenant();
      staged.LoadFromXML(element);
      if (tenant != nullptr) {
        // A placeholder sent back unchanged is replaced by the stored secret; any other text, even
        // an empty one, becomes the new value. This has to happen before the stored secrets are
        // wiped below.
        KeepSecretOnPlaceholder(staged.ClientSecret, tenant->ClientSecret);
        KeepSecretOnPlaceholder(staged.AccessToken, tenant->AccessToken);
        KeepSecretOnPlaceholder(staged.RefreshToken, tenant->RefreshToken);
      } else {
        // A new tenant has no stored secret to fall back on, so a placeholder becomes empty
        // instead of being saved as if it were a secret.
        KeepSecretOnPlaceholder(staged.ClientSecret, {});
        KeepSecretOnPlaceholder(staged.AccessToken, {});
        KeepSecretOnPlaceholder(staged.RefreshToken, {});
      }
      // The identifier must stay unique. Finding the tenant itself just means that its identifier
      // did not change; finding another one, such as an existing T-2 when T-1 is renamed to it,
      // ends the save while only the staged copy has been altered.
      const TAzureTenant* holder = storage.AzureTenants.FindByTenantId(staged.TenantId);
      if (holder != nullptr && holder != tenant) Refuse(server, ERROR_ALREADY_EXISTS);
      if (tenant != nullptr) {
        // Overwrites the old secrets before the assignment, which could otherwise release or reuse
        // their memory with the text still in it. The staged copy already holds the secrets that
        // are to be kept.
        WipeString(tenant->ClientSecret);
        WipeString(tenant->AccessToken);
        WipeString(tenant->RefreshToken);
        *tenant = staged;
      } else {
        storage.AzureTenants.Add(std::make_shared<TAzureTenant>(staged));
      }
      return std::pair{staged.TenantId, staged.DisplayName};
    });
    call.event.object_id = tenant_id;
    call.event.object_name = display_name;
    // The answer is the display name, unlike the saving of a rule, which answers with the
    // identifier.
    AnswerText(packet, display_name);
    server.SetModified();
  });
}

bool HandleDeleteTenant(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  return RunSessionHandler(server, context, packet, {kEventTenantDeleted}, [&](HandlerCall& call) {
    ConsoleCaller(server, context, kRoleServerAdmin);
    CheckPartSizes(server, packet, kMaxText, 0, 0);
    RefuseOnMirror(server);
    const std::string text = packet.GetText();
    UnderStorage(server, [&](TKVLServerSettingsStorage& storage) {
      TAzureTenant* tenant = storage.AzureTenants.FindByTenantId(text);
      if (tenant == nullptr) Refuse(server, ERROR_TARGET_FOLDER_NOT_FOUND);
      // Both values are copied into the event before Remove, after which the pointer may no longer
      // be valid. Unlike the deletion of a rule, this sends no notification.
      call.event.object_id = tenant->TenantId;
      call.event.object_name = tenant->DisplayName;
      // Users and groups that name the tenant keep it; a synchronisation under way keeps its copy.
      storage.AzureTenants.Remove(tenant);
    });
    ClearAll(packet);
    server.SetModified();
  });
}

void AddAlertTenantRoutes(RouteTable& routes, HandlerServices& server) {
  // Adding and changing share one handler for each kind of object. HandleSaveAlert tells them
  // apart by the request code, HandleSaveTenant by whether the tenant is found.
  const SessionHandlerRoute table[] = {
      {kRequestGetAlerts, HandleGetAlerts},       {kRequestDeleteAlert, HandleDeleteAlert},
      {kRequestAddAlert, HandleSaveAlert},        {kRequestModifyAlert, HandleSaveAlert},
      {kRequestAddTenant, HandleSaveTenant},      {kRequestModifyTenant, HandleSaveTenant},
      {kRequestDeleteTenant, HandleDeleteTenant},
  };
  AddSessionHandlers(routes, server, table);
}

}  // namespace kx
