/*
 * Checks the XML form of a tenant, then the lookup and ownership rules of the collection. The XML
 * cases compare only the TAzureTenantFields part, whose defaulted equality covers all fields at
 * once.
 */
#include "core/model/azure_tenant.h"

#include <gtest/gtest.h>

#include "tests/support/german_locale.h"
#include "tests/support/xml_fixture.h"

namespace kx {
namespace {

// The XML form must not follow the process locale: the cases run under a German locale.
class TenantXmlTest : public test::GermanLocaleTest, protected test::XmlFixture {
protected:
  TenantXmlTest() : XmlFixture("Tenant") {}
};

// Gives every field a value other than its default, so that one missed in saving or loading shows
// in the comparison. The fraction .25 would show a decimal comma taken from the locale.
void FillTenant(TAzureTenant& tenant) {
  tenant.TenantId = "5f1c0e2a-0000-4000-8000-00000000000a";
  tenant.ClientId = "client";
  tenant.ClientSecret = "secret";
  tenant.AccessToken = "access";
  tenant.RefreshToken = "refresh";
  tenant.DisplayName = "Contoso";
  tenant.LastAccessed = 46000.25;
}

TEST_F(TenantXmlTest, TenantWithOnlyItsIdRoundTrips) {
  TAzureTenant tenant;
  tenant.TenantId = "T1";
  tenant.LastAccessed = 1;  // 1 or less is not written
  auto node = Element();
  node.SetAttribute("Stale", "x");
  node.AddChild("Kept");
  tenant.SaveToXML(node);
  EXPECT_EQ(node.AttributeNames(), (std::vector<std::string>{"TenantId"}));
  EXPECT_EQ(node.ChildNodes().size(), 1u);  // children stay

  TAzureTenant back;
  // Starts from a full tenant, because an empty one would pass even if loading left the absent
  // fields alone.
  FillTenant(back);
  back.LoadFromXML(node);
  TAzureTenantFields expected;
  expected.TenantId = "T1";
  EXPECT_EQ(static_cast<const TAzureTenantFields&>(back), expected);
}

TEST_F(TenantXmlTest, FullTenantRoundTrips) {
  TAzureTenant tenant;
  FillTenant(tenant);
  auto node = Element();
  tenant.SaveToXML(node);
  EXPECT_EQ(node.AttributeNames(), (std::vector<std::string>{"TenantId", "ClientId", "ClientSecret", "AccessToken",
                                                             "RefreshToken", "DisplayName", "LastAccessed"}));
  EXPECT_EQ(*node.Attribute("LastAccessed"), "46000.25");
  TAzureTenant back;
  back.LoadFromXML(node);
  EXPECT_EQ(static_cast<const TAzureTenantFields&>(back), static_cast<const TAzureTenantFields&>(tenant));
}

TEST_F(TenantXmlTest, MalformedAttributeRaisesAndLeavesTheTenantUnchanged) {
  // A decimal comma, a word and an empty text: a date that is present but empty raises, while an
  // absent one gives 0.
  for (const char* bad : {"46000,25", "soon", ""}) {
    TAzureTenant tenant;
    FillTenant(tenant);
    const TAzureTenantFields before = tenant;
    auto node = Element();
    // A valid value that differs from the filled one, so a load that changed the tenant before
    // failing on the date would be noticed.
    node.SetAttribute("TenantId", "other");
    node.SetAttribute("LastAccessed", bad);
    EXPECT_THROW(tenant.LoadFromXML(node), EVariantTypeCastError) << bad;
    EXPECT_EQ(static_cast<const TAzureTenantFields&>(tenant), before) << bad;
  }
}

TEST(TenantCollectionTest, FindByTenantIdIgnoresCase) {
  TAzureTenants tenants;
  EXPECT_EQ(tenants.FindByTenantId("x"), nullptr);
  TAzureTenant& first = tenants.Add();
  first.TenantId = "AbC-1";
  TAzureTenant& second = tenants.Add();
  second.TenantId = "def-2";
  EXPECT_EQ(tenants.FindByTenantId("abc-1"), &first);
  EXPECT_EQ(tenants.FindByTenantId("DEF-2"), &second);
  EXPECT_EQ(tenants.FindByTenantId("ghi-3"), nullptr);
  // Both tenants have an identifier, so the empty text matches neither.
  EXPECT_EQ(tenants.FindByTenantId(""), nullptr);

  // A holder keeps a removed tenant alive.
  const auto held = tenants.Shared(0);
  EXPECT_TRUE(tenants.Remove(&first));
  EXPECT_EQ(tenants.Count(), 1u);
  EXPECT_EQ(held->TenantId, "AbC-1");
  EXPECT_EQ(tenants.FindByTenantId("abc-1"), nullptr);
  // The tenant is still alive through held, but membership is what counts here.
  EXPECT_FALSE(tenants.Remove(held.get()));
  // One tenant is left, so index 1 is the first one out of range.
  EXPECT_THROW(tenants.Items(1), Exception);
}

}  // namespace
}  // namespace kx
