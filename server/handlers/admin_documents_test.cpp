// The Alerts and AzureTenants sections of the administration documents: element names, one
// child per object in collection order, and no stored secret ever in the text.

#include "server/handlers/admin_documents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/secret_placeholder.h"
#include "core/model/settings_storage.h"
#include "server/core/stores/stores.h"
#include "tests/support/fake_handler_services.h"

namespace kx {
namespace {

// Runs the real builders against fake services and judges the result by its text, as a reader of
// the document would get it.
class AdminDocuments : public testing::Test {
protected:
  // The same storage the builders read, so a test prepares its case by filling the collections
  // directly.
  TKVLServerSettingsStorage& Storage() { return server_.Stores().ServerSettingsStorage(); }

  // The document's text after one builder ran, read back.
  template <class Build>
  XmlDocument Built(Build build) {
    // Saved to text and parsed again, so the assertions see only what survives serialisation. The
    // stores' read lock covers the builder alone; the finished document no longer needs it.
    XmlDocument document = NewServerInfoDocument();
    {
      StoresReadLock stores(server_.Stores());
      build(server_, document.DocumentElement());
    }
    XmlDocument parsed;
    parsed.LoadFromString(document.SaveToString());
    return parsed;
  }

  // Keeps the order of the nodes, so one comparison checks number, names and sequence together.
  static std::vector<std::string> Names(const std::vector<XmlNode>& nodes) {
    std::vector<std::string> names;
    for (const XmlNode& node : nodes) names.push_back(node.NodeName());
    return names;
  }

  // GoogleTest creates a new fixture for each test, so the collections start empty; the test of
  // empty sections relies on that.
  FakeHandlerServices server_;
};

TEST_F(AdminDocuments, AlertsSectionHoldsOneClientPerRuleInOrder) {
  {
    // The inner block gives the monitor back before the builder takes it.
    MonitorGuard guard(Storage().Monitor());
    // Added as "2" and then "1": a builder that sorted by name would fail the comparison by index
    // below.
    for (const char* name : {"2", "1"}) {
      TKVLAlertObject& alert = Storage().Alerts.Add();
      alert.SetName(name);
      alert.AlertType = taPermissionAdded;
      alert.Recipients = {std::string("r") + name + "@kx.test"};
    }
  }
  XmlDocument document = Built(BuildAlertsXML);
  const XmlNode section = document.DocumentElement().ChildNode("Alerts");
  ASSERT_FALSE(section.IsNull());
  const auto clients = section.ChildNodes();
  ASSERT_EQ(Names(clients), (std::vector<std::string>{"Client", "Client"}));
  // Each is the rule's own XML: it reads back into an equal rule.
  MonitorGuard guard(Storage().Monitor());
  for (std::size_t i = 0; i < clients.size(); ++i) {
    TKVLAlertObject read;
    read.LoadFromXML(clients[i]);
    EXPECT_EQ(read.ID(), Storage().Alerts.Items(i).ID());
    EXPECT_EQ(read.Name(), Storage().Alerts.Items(i).Name());
    // The casts select the comparison of the shared TKVLAlertFields part; identifier and name are
    // checked separately above.
    EXPECT_EQ(static_cast<const TKVLAlertFields&>(read), static_cast<const TKVLAlertFields&>(Storage().Alerts.Items(i)));
  }
}

// A section must exist even without objects, so each is first tested for being there and then for
// having no children. A missing section and an empty one are different results.
TEST_F(AdminDocuments, EmptyCollectionsGiveEmptySections) {
  XmlDocument alerts = Built(BuildAlertsXML);
  XmlDocument tenants = Built(BuildTenantsXML);
  EXPECT_FALSE(alerts.DocumentElement().ChildNode("Alerts").IsNull());
  EXPECT_FALSE(alerts.DocumentElement().ChildNode("Alerts").HasChildNodes());
  EXPECT_FALSE(tenants.DocumentElement().ChildNode("AzureTenants").IsNull());
  EXPECT_FALSE(tenants.DocumentElement().ChildNode("AzureTenants").HasChildNodes());
}

// One tenant has all three secrets set and the other none, which covers both outcomes of the
// replacement in one document.
TEST_F(AdminDocuments, TenantSecretsTravelOnlyAsThePlaceholder) {
  const std::string secret = "client-secret-value", access = "eyJ-access", refresh = "0.refresh";
  {
    MonitorGuard guard(Storage().Monitor());
    TAzureTenant& full = Storage().AzureTenants.Add();
    full.TenantId = "T-1";
    full.ClientId = "C-1";
    full.ClientSecret = secret;
    full.AccessToken = access;
    full.RefreshToken = refresh;
    full.DisplayName = "Contoso";
    full.LastAccessed = 46000.5;
    TAzureTenant& bare = Storage().AzureTenants.Add();
    bare.TenantId = "T-2";
    bare.DisplayName = "Fabrikam";
  }
  XmlDocument document = Built(BuildTenantsXML);
  const std::string text = document.SaveToString();
  // Searches the whole text rather than single attributes, so a secret written under any name
  // would be found.
  for (const std::string& hidden : {secret, access, refresh}) EXPECT_EQ(text.find(hidden), std::string::npos);

  const auto tenants = document.DocumentElement().ChildNode("AzureTenants").ChildNodes();
  ASSERT_EQ(Names(tenants), (std::vector<std::string>{"Tenant", "Tenant"}));
  TAzureTenant full;
  full.LoadFromXML(tenants[0]);
  EXPECT_EQ(full.TenantId, "T-1");
  EXPECT_EQ(full.ClientId, "C-1");
  EXPECT_EQ(full.DisplayName, "Contoso");
  // The fraction .5 shows that the time of day also survives the way through text, not just the
  // whole days.
  EXPECT_DOUBLE_EQ(full.LastAccessed, 46000.5);
  EXPECT_EQ(full.ClientSecret, kSecretPlaceholder);
  EXPECT_EQ(full.AccessToken, kSecretPlaceholder);
  EXPECT_EQ(full.RefreshToken, kSecretPlaceholder);
  // Unset secrets stay absent: the console can tell "none" from "kept".
  for (const char* name : {"ClientSecret", "AccessToken", "RefreshToken"}) EXPECT_FALSE(tenants[1].HasAttribute(name));
  EXPECT_EQ(*tenants[1].Attribute("TenantId"), "T-2");
}

TEST(SecretPlaceholder, KeepsTheStoredSecretOnlyWhenThePlaceholderComesBack) {
  struct Case {
    // The first argument is changed in place, which is why the loop below takes its cases by
    // non-const reference. With "old" stored, the placeholder gives "old", "new" gives "new" and
    // an empty text clears the secret. The placeholder with nothing stored gives an empty text, so
    // the placeholder itself never ends up as a secret.
    std::string incoming, stored, expected;
  } cases[] = {
      {std::string(kSecretPlaceholder), "old", "old"},
      {"new", "old", "new"},
      {"", "old", ""},
      {std::string(kSecretPlaceholder), "", ""},
  };
  for (Case& c : cases) {
    KeepSecretOnPlaceholder(c.incoming, c.stored);
    EXPECT_EQ(c.incoming, c.expected);
  }
  // The opposite direction, from storage to document: only a secret that is set turns into the
  // placeholder.
  EXPECT_EQ(SecretForDocument(""), "");
  EXPECT_EQ(SecretForDocument("x"), kSecretPlaceholder);
}

}  // namespace
}  // namespace kx
