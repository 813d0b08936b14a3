// The notification-rule and tenant requests against the real server (no listener): who may send
// them, how new rules are named, that a rule that does not read adds nothing, tenants found,
// added and refused by TenantId, and secrets that survive the console's round trip.

#include "server/handlers/alert_tenant_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/alert.h"
#include "core/model/azure_tenant.h"
#include "core/model/secret_placeholder.h"
#include "platform/os_error_text.h"
#include "server/handlers/admin_documents.h"
#include "tests/support/handler_database_fixture.h"

namespace kx {
namespace {

// Drives the handlers through the fixture's Run, one new session per request, and compares the
// answer with the stored settings, the raised notifications and the logged events. Send builds the
// request and sends it as sa_ unless a caller is given; AddAlert narrows it to new rules. The
// helpers that look into the settings take the settings monitor themselves and return copies, so
// results can be compared after the lock is gone. Expected refusals are written as error codes,
// which are turned into the system's message because the answer carries text.
std::string Message(std::uint32_t code) { return SysErrorMessage(code); }

class AlertTenantRequests : public test::HandlerDatabaseFixture {
protected:
  // dba_ is there to show that a database administrator's role is not enough for these requests;
  // ann_ is added with no role named.
  AlertTenantRequests() {
    sa_ = AddUser("sa", kRoleServerAdmin);
    dba_ = AddUser("dba", kRoleDBAdmin);
    ann_ = AddUser("ann");
  }

  // The request's text comes before its data here, while Run takes it last. Most of these requests
  // name their rule or tenant in the text, so it is the argument that tests give most often.
  Answer Send(Handler handler, std::uint32_t code, const std::string& text, const std::string& data = {},
              const std::string& data2 = {}, std::shared_ptr<TKVLUserObject> caller = nullptr) {
    return Run(handler, NewSession(caller ? caller : sa_, "10.0.0.1", false), code, data, data2, text);
  }
  Answer AddAlert(const std::string& xml) { return Send(HandleSaveAlert, kRequestAddAlert, "", xml); }

  std::vector<std::string> AlertNames() {
    MonitorGuard guard(t_.Settings().Monitor());
    std::vector<std::string> names;
    for (const TKVLAlertObject& alert : t_.Settings().Alerts) names.push_back(alert.Name());
    return names;
  }
  // Flushes first, so that a notification still waiting is not missed. The list must keep what was
  // raised earlier: tests compare its size before and after a request, or read the messages of
  // several requests at once.
  std::vector<TRaisedAlert> Raised() {
    Server().Notifications().FlushNotifications();
    return t_.Alerts();
  }
  // An unknown TenantId gives a default tenant, not a failure, so an empty field alone does not
  // prove that the tenant exists. Check the count or a filled field when that matters.
  TAzureTenant Tenant(const std::string& id) {
    MonitorGuard guard(t_.Settings().Monitor());
    const TAzureTenant* tenant = t_.Settings().AzureTenants.FindByTenantId(id);
    return tenant != nullptr ? *tenant : TAzureTenant();
  }
  std::size_t TenantCount() {
    MonitorGuard guard(t_.Settings().Monitor());
    return t_.Settings().AzureTenants.Count();
  }

  std::shared_ptr<TKVLUserObject> sa_, dba_, ann_;
};

// The Name is a decoy: an added rule must ignore it and take the counter's number. AlertType 31
// has to read back as taPermissionAdded.
constexpr char kRule[] = R"(<Client Name="chosen by the console" AlertType="31"><Recipients><Recipient Email="a@kx.test"/></Recipients></Client>)";

// ---- alerts ------------------------------------------------------------------------------------

TEST_F(AlertTenantRequests, NewRulesAreNumberedByTheCounterWhateverTheirName) {
  const Answer first = AddAlert(kRule);
  ASSERT_TRUE(first.ok) << first.text;
  const Answer second = AddAlert(kRule);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(AlertNames(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(first.text.size(), 36u);
  EXPECT_NE(first.text, second.text);
  // The text an addition answers with is the new rule's ID, which deletes and changes send back to
  // name the rule.
  const Answer deleted = Send(HandleDeleteAlert, kRequestDeleteAlert, second.text);
  ASSERT_TRUE(deleted.ok) << deleted.text;
  EXPECT_EQ(deleted.text + deleted.data + deleted.data2, "");
  // The counter stays at 2 after the deletion, so the next rule is "3". Numbering by the length of
  // the list would have given "2" a second time.
  ASSERT_TRUE(AddAlert(kRule).ok);
  EXPECT_EQ(AlertNames(), (std::vector<std::string>{"1", "3"}));

  // The rule read its XML; a change keeps the rule's ID.
  {
    MonitorGuard guard(t_.Settings().Monitor());
    const TKVLAlertObject& rule = t_.Settings().Alerts.Items(0);
    EXPECT_EQ(rule.AlertType, taPermissionAdded);
    EXPECT_EQ(rule.Recipients, std::vector<std::string>{"a@kx.test"});
    EXPECT_EQ(t_.Settings().AlertCount, 3);
  }
  // The rule is found by the request's text, and the ID "X" in the XML is ignored. Unlike an
  // addition, a change does take the Name from the XML.
  const Answer changed = Send(HandleSaveAlert, kRequestModifyAlert, first.text,
                              R"(<Client ID="X" Name="renamed" AlertType="32"/>)");
  ASSERT_TRUE(changed.ok) << changed.text;
  EXPECT_EQ(changed.text, first.text);
  EXPECT_EQ(AlertNames(), (std::vector<std::string>{"renamed", "3"}));

  std::vector<std::string> messages;
  for (const auto& a : Raised()) messages.push_back(a.message);
  // One message per request, in the order sent. A new rule is announced under its number, not the
  // console's name, and a changed rule under the name it has after the change.
  EXPECT_EQ(messages, (std::vector<std::string>{"New alert \"1\" has been created.", "New alert \"2\" has been created.",
                                                "Notification \"2\" has been deleted.",
                                                "New alert \"3\" has been created.",
                                                "Notification \"renamed\" has been modified."}));
  const auto saved = Events(kEventAlertSaved);
  // Additions and changes share one event code: three additions and one change make four. The
  // deletion is logged under its own code.
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[0].facility, kFacilityUser);
  EXPECT_EQ(saved[0].object_id, first.text);
  EXPECT_EQ(saved[0].object_name, "1");
  ASSERT_EQ(Events(kEventAlertDeleted).size(), 1u);
  EXPECT_EQ(Events(kEventAlertDeleted)[0].object_name, "2");
}

TEST_F(AlertTenantRequests, ARuleThatDoesNotReadOrIsNotFoundChangesAndNotifiesNothing) {
  // One good rule comes first, so that the refusals below have a list, a notification count and an
  // event to leave untouched.
  ASSERT_TRUE(AddAlert(kRule).ok);
  const std::size_t raised = Raised().size();
  // The first text is not XML at all; the second is well formed but has an AlertType that is no
  // number. Only the failed status is checked, as the message depends on what went wrong.
  for (const char* bad : {"not xml", "<Client AlertType=\"many\"/>"}) {
    const Answer answer = AddAlert(bad);
    EXPECT_FALSE(answer.ok) << bad;
    EXPECT_EQ(answer.result, kStatusFailed);
  }
  ExpectRefused(Send(HandleSaveAlert, kRequestModifyAlert, "unknown", kRule), Message(ERROR_TARGET_FOLDER_NOT_FOUND));
  ExpectRefused(Send(HandleDeleteAlert, kRequestDeleteAlert, "unknown"), Message(ERROR_TARGET_FOLDER_NOT_FOUND));
  EXPECT_EQ(AlertNames(), std::vector<std::string>{"1"});
  EXPECT_EQ(Raised().size(), raised);
  // The failure lines: facility 5 for the saves, no object named.
  const auto saved = Events(kEventAlertSaved);
  // One successful addition, two rules that do not read and one change of an unknown rule. The
  // loop starts at 1 to pass over the success.
  ASSERT_EQ(saved.size(), 4u);
  for (std::size_t i = 1; i < saved.size(); ++i) {
    EXPECT_EQ(saved[i].facility, kFacilityNotice);
    EXPECT_EQ(saved[i].severity, kSeverityError);
    EXPECT_EQ(saved[i].object_id + saved[i].object_name, "");
  }
}

TEST_F(AlertTenantRequests, OnlyServerAdministratorsAndNeverOnAMirror) {
  struct Case {
    Handler handler;
    std::uint32_t code;
    std::string text, data;
  };
  // Several cases name rules or tenants that do not exist. They must still be refused for rights,
  // size or mirror, which shows that those checks come before the lookup.
  const std::vector<Case> changes = {
      {HandleSaveAlert, kRequestAddAlert, "", kRule},
      {HandleSaveAlert, kRequestModifyAlert, "unknown", kRule},
      {HandleDeleteAlert, kRequestDeleteAlert, "unknown", ""},
      {HandleSaveTenant, kRequestAddTenant, "T", "<Tenant TenantId=\"T\"/>"},
      {HandleSaveTenant, kRequestModifyTenant, "T", "<Tenant TenantId=\"T\"/>"},
      {HandleDeleteTenant, kRequestDeleteTenant, "unknown", ""},
  };
  for (const Case& c : changes) {
    SCOPED_TRACE(c.code);
    ExpectRefused(Send(c.handler, c.code, c.text, c.data, {}, ann_), Message(ERROR_ACCESS_DENIED));
    ExpectRefused(Send(c.handler, c.code, c.text, c.data, {}, dba_), Message(ERROR_ACCESS_DENIED));
    // Sent by sa_, so the rights are in order and only the unexpected second data part can be the
    // reason for the refusal.
    ExpectRefused(Send(c.handler, c.code, c.text, c.data, "x"), Message(ERROR_BAD_LENGTH));
  }
  ExpectRefused(Send(HandleGetAlerts, kRequestGetAlerts, "", "", {}, dba_), Message(ERROR_ACCESS_DENIED));
  ExpectRefused(Send(HandleDeleteAlert, kRequestDeleteAlert, "unknown", "x"), Message(ERROR_BAD_LENGTH));
  // Set only after the rights and size checks, because from here on the changes are refused even
  // for sa_.
  SetMirror();
  for (const Case& c : changes) {
    SCOPED_TRACE(c.code);
    ExpectRefused(Send(c.handler, c.code, c.text, c.data), Message(ERROR_NOT_SUPPORTED));
  }
  EXPECT_TRUE(AlertNames().empty());
  EXPECT_EQ(TenantCount(), 0u);
  // Listing works on a mirror.
  const Answer listed = Send(HandleGetAlerts, kRequestGetAlerts, "t", "d", "d2");
  ASSERT_TRUE(listed.ok) << listed.text;
  EXPECT_EQ(listed.text + listed.data2, "");
  EXPECT_EQ(listed.data, "<KXServerInfo><Alerts/></KXServerInfo>");
}

// ---- tenants -----------------------------------------------------------------------------------

TEST_F(AlertTenantRequests, BothSaveCodesAddAnUnknownTenantAndChangeAKnownOne) {
  // Each code gets a TenantId of its own, so its first save meets an unknown tenant and its second
  // a known one. The change code thus has to add, and the add code has to change.
  for (std::uint32_t code : {kRequestAddTenant, kRequestModifyTenant}) {
    SCOPED_TRACE(code);
    const std::string id = "T-" + std::to_string(code);
    const Answer added =
        Send(HandleSaveTenant, code, id, "<Tenant TenantId=\"" + id + "\" ClientId=\"C\" DisplayName=\"One\"/>");
    ASSERT_TRUE(added.ok) << added.text;
    EXPECT_EQ(added.text, "One");
    EXPECT_EQ(added.data + added.data2, "");
    // Taken after the addition, so the second save has to alter the stored tenant and not append
    // another.
    const std::size_t count = TenantCount();
    const Answer changed =
        Send(HandleSaveTenant, code, id, "<Tenant TenantId=\"" + id + "\" ClientId=\"C2\" DisplayName=\"Two\"/>");
    ASSERT_TRUE(changed.ok) << changed.text;
    EXPECT_EQ(TenantCount(), count);
    EXPECT_EQ(Tenant(id).ClientId, "C2");
    EXPECT_EQ(Tenant(id).DisplayName, "Two");
  }
  const auto saved = Events(kEventTenantSaved);
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[0].object_name, "One");
  EXPECT_EQ(saved[0].facility, kFacilityUser);
}

TEST_F(AlertTenantRequests, ATenantIdOfAnotherTenantIsRefusedAndNothingChanges) {
  ASSERT_TRUE(Send(HandleSaveTenant, kRequestAddTenant, "A", R"(<Tenant TenantId="A" DisplayName="a"/>)").ok);
  ASSERT_TRUE(Send(HandleSaveTenant, kRequestAddTenant, "B", R"(<Tenant TenantId="B" DisplayName="b"/>)").ok);
  // The request's text names the tenant to change and the XML gives the TenantId it is to have.
  // "a" collides with "A", so TenantIds are compared without regard to letter case.
  ExpectRefused(Send(HandleSaveTenant, kRequestModifyTenant, "B", R"(<Tenant TenantId="a" DisplayName="x"/>)"),
                Message(ERROR_ALREADY_EXISTS));
  // "C" is unknown, so this would be an addition, but the TenantId in the XML is already taken.
  // The check covers new tenants as well as changed ones.
  ExpectRefused(Send(HandleSaveTenant, kRequestAddTenant, "C", R"(<Tenant TenantId="A" DisplayName="x"/>)"),
                Message(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(TenantCount(), 2u);
  EXPECT_EQ(Tenant("B").DisplayName, "b");
  EXPECT_EQ(Events(kEventTenantSaved).back().facility, kFacilityNotice);
  // A tenant may take a new TenantId that nobody has.
  ASSERT_TRUE(Send(HandleSaveTenant, kRequestModifyTenant, "B", R"(<Tenant TenantId="D" DisplayName="d"/>)").ok);
  EXPECT_EQ(Tenant("D").DisplayName, "d");
  // Still two: "B" became "D" in place and was not joined by a third tenant.
  EXPECT_EQ(TenantCount(), 2u);
}

TEST_F(AlertTenantRequests, SecretsSurviveTheRoundTripThroughThePlaceholder) {
  {
    // The tenant is written straight into the settings, so the secrets are in place without
    // relying on the save that is being tested.
    MonitorGuard guard(t_.Settings().Monitor());
    TAzureTenant& tenant = t_.Settings().AzureTenants.Add();
    tenant.TenantId = "T";
    tenant.ClientSecret = "secret";
    tenant.AccessToken = "access";
    tenant.RefreshToken = "refresh";
  }
  // What the console received, sent back with one secret changed.
  XmlDocument document = NewServerInfoDocument();
  {
    // The block ends before the save is sent, so the handler does not run while this thread still
    // holds the read lock.
    StoresReadLock stores(Server().Stores());
    BuildTenantsXML(Server(), document.DocumentElement());
  }
  XmlNode element = document.DocumentElement().ChildNode("AzureTenants").ChildNode("Tenant");
  element.SetAttribute("DisplayName", "Renamed");
  // Only this secret is overwritten. ClientSecret and RefreshToken go back exactly as
  // BuildTenantsXML wrote them, and the stored values must come through unchanged.
  element.SetAttribute("AccessToken", "new access");
  const Answer saved = Send(HandleSaveTenant, kRequestModifyTenant, "T", element.Xml());
  ASSERT_TRUE(saved.ok) << saved.text;
  const TAzureTenant stored = Tenant("T");
  EXPECT_EQ(stored.DisplayName, "Renamed");
  EXPECT_EQ(stored.ClientSecret, "secret");
  EXPECT_EQ(stored.AccessToken, "new access");
  EXPECT_EQ(stored.RefreshToken, "refresh");
  // A new tenant never stores the placeholder itself.
  const std::string placeholder(kSecretPlaceholder);
  // A new tenant has no stored secret to keep, so the placeholder has to end up as an empty one.
  ASSERT_TRUE(Send(HandleSaveTenant, kRequestAddTenant, "N",
                   "<Tenant TenantId=\"N\" ClientSecret=\"" + placeholder + "\"/>")
                  .ok);
  EXPECT_EQ(Tenant("N").ClientSecret, "");
}

TEST_F(AlertTenantRequests, DeletingATenantLeavesItsUsersAlone) {
  ASSERT_TRUE(Send(HandleSaveTenant, kRequestAddTenant, "T", R"(<Tenant TenantId="T" DisplayName="Contoso"/>)").ok);
  {
    MonitorGuard guard(t_.Settings().Monitor());
    ann_->SetTenantId("T");
  }
  ExpectRefused(Send(HandleDeleteTenant, kRequestDeleteTenant, "unknown"), Message(ERROR_TARGET_FOLDER_NOT_FOUND));
  // Lower case "t" finds the tenant stored as "T". The event below carries the stored TenantId,
  // not the spelling that was sent.
  const Answer deleted = Send(HandleDeleteTenant, kRequestDeleteTenant, "t");
  ASSERT_TRUE(deleted.ok) << deleted.text;
  EXPECT_EQ(deleted.text + deleted.data + deleted.data2, "");
  EXPECT_EQ(TenantCount(), 0u);
  MonitorGuard guard(t_.Settings().Monitor());
  EXPECT_EQ(ann_->TenantId(), "T");
  const auto events = Events(kEventTenantDeleted);
  // The refused deletion is logged too and comes first, so the successful one is at index 1.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].object_id, "T");
  EXPECT_EQ(events[1].object_name, "Contoso");
}

}  // namespace
}  // namespace kx
