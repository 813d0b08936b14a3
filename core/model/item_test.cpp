/*
 * Checks a single item: its identifier, the modified mark, copying, the XML form and the domain
 * taken from a directory path. Several cases start from one fully filled item and compare whole
 * field structs, so a field lost in copying, writing or reading shows up without a check of its
 * own.
 */
#include "core/model/item.h"

#include <gtest/gtest.h>

#include <set>

#include "core/model/item_collection.h"
#include "tests/support/german_locale.h"
#include "tests/support/xml_fixture.h"

namespace kx {
namespace {

// The XML form must not follow the process locale: every case runs under a German locale.
class ItemXmlTest : public test::GermanLocaleTest, protected test::XmlFixture {};

// Gives every field a value other than its default. The three dates differ, so a mix-up between
// them is noticed, and their fractions are exact in binary, so they can be compared for equality
// after a trip through text. The item ends up marked modified, which is why callers that test the
// mark clear it first.
void FillItem(TKVLItem& item) {
  item.SetName("Sales");
  item.SetID("11111111-2222-3333-4444-555555555555");
  item.SetIsFolder(true);
  item.SetCreated(45000.25);
  item.SetLastModified(45000.5);
  item.SetLastAccessed(45001.75);
  item.SetDisabled(true);
  item.SetDescription("desc");
  item.SetDepartment("dept");
  item.SetAdsPath("LDAP://CN=Sales,DC=corp,DC=example");
  item.SetGUID("a1b2");
  item.SetAzureId("az");
  item.SetTenantId("tn");
  item.SetAuthMode(6);
}

TEST(ItemTest, NewItemHasAFreshUpperCaseIdentifier) {
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    TKVLItem item;
    const std::string& id = item.ID();
    // 36 characters are 32 hexadecimal digits and four hyphens, with no braces around them; the
    // first hyphen follows eight digits.
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_of("abcdef{}"), std::string::npos) << id;
    EXPECT_EQ(id[8], '-');
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 50u);
}

// Name and Created have plain setters and leave the mark alone. The next three calls use marking
// setters but pass the values a new item already has.
TEST(ItemTest, SettersMarkModifiedOnlyOnChange) {
  TKVLItem item;
  item.SetName("x");
  item.SetCreated(5);
  EXPECT_FALSE(item.Modified());
  item.SetDescription("");
  item.SetDisabled(false);
  item.SetAuthMode(0);
  EXPECT_FALSE(item.Modified());
  item.SetDescription("d");
  EXPECT_TRUE(item.Modified());

  TKVLItem other;
  other.SetAdsPath("LDAP://x");
  other.SetModified(false);
  other.SetAdsPath("ldap://x");  // texts compare with letter case significant
  EXPECT_TRUE(other.Modified());
}

TEST(ItemTest, AssignToCopiesAllButDepartmentAndLeavesModified) {
  TKVLItem source;
  FillItem(source);
  TKVLItem dest;
  dest.SetDepartment("keep");
  // Setting Department raised the mark, so it is cleared to show that Assign does not raise it
  // again.
  dest.SetModified(false);
  dest.Assign(source);
  TKVLItemFields expected = source.ItemFields();
  expected.Department = "keep";
  EXPECT_EQ(dest.ItemFields(), expected);
  EXPECT_FALSE(dest.Modified());
}

TEST_F(ItemXmlTest, EmptyItemWritesOnlyNameIdAndDisabled) {
  TKVLItem item;
  item.SetCreated(1);  // dates of 1 or less are not written
  auto node = Element();
  // The old attribute and child must vanish, which shows that the node is cleared before writing.
  node.SetAttribute("Stale", "x");
  node.AddChild("Old");
  item.SaveToXML(node);
  EXPECT_EQ(node.AttributeNames(), (std::vector<std::string>{"Name", "ID", "Disabled"}));
  EXPECT_EQ(*node.Attribute("Name"), "");
  EXPECT_EQ(*node.Attribute("Disabled"), "false");
  EXPECT_FALSE(node.HasChildNodes());
}

TEST_F(ItemXmlTest, FullItemWritesEveryAttributeInOrder) {
  TKVLItem item;
  FillItem(item);
  auto node = Element();
  item.SaveToXML(node);
  // The order is that of SaveToXML, not of the struct: LastModified comes before Created, and
  // Disabled is last.
  EXPECT_EQ(node.AttributeNames(),
            (std::vector<std::string>{"Name", "ID", "IsFolder", "LastModified", "Created", "LastAccessed",
                                      "Description", "Department", "AdsPath", "AdsGUID", "AzureId", "TenantId",
                                      "AuthMode", "Disabled"}));
  // The decimal sign is a point although the locale in force uses a comma.
  EXPECT_EQ(*node.Attribute("LastModified"), "45000.5");
  EXPECT_EQ(*node.Attribute("Created"), "45000.25");
  EXPECT_EQ(*node.Attribute("IsFolder"), "true");
  EXPECT_EQ(*node.Attribute("AuthMode"), "6");

  TKVLItem back;
  back.LoadFromXML(node);
  EXPECT_EQ(back.ItemFields(), item.ItemFields());
  EXPECT_TRUE(back.Modified());
}

TEST_F(ItemXmlTest, AbsentAttributesKeepOrReset) {
  TKVLItem item;
  FillItem(item);
  const TKVLItemFields before = item.ItemFields();
  item.SetModified(false);
  auto node = Element();
  // Name is the only attribute present, so every other field goes through its rule for absence.
  node.SetAttribute("Name", "Renamed");
  item.LoadFromXML(node);

  TKVLItemFields expected = before;
  expected.name = "Renamed";
  // Reset when absent.
  expected.IsFolder = false;
  expected.Created = 0;
  expected.LastAccessed = 0;
  expected.Disabled = false;
  expected.Department = "";
  expected.AuthMode = 0;
  // Kept: ID, LastModified, Description, AdsPath, GUID, AzureId, TenantId.
  EXPECT_EQ(item.ItemFields(), expected);
  // The mark comes from fields such as Disabled and AuthMode falling back to their defaults; the
  // new name alone would not raise it.
  EXPECT_TRUE(item.Modified());
}

TEST_F(ItemXmlTest, ReadingTheSameValuesLeavesModifiedAlone) {
  TKVLItem item;
  FillItem(item);
  auto node = Element();
  item.SaveToXML(node);
  // Clears the mark left by FillItem, so that only the load could raise it again.
  item.SetModified(false);
  item.LoadFromXML(node);
  EXPECT_FALSE(item.Modified());
}

TEST_F(ItemXmlTest, MalformedAttributeRaisesAndLeavesTheItemUnchanged) {
  // "45000,5" is a valid number in the German locale and must still fail. The empty IsFolder shows
  // that present but empty differs from absent, which would reset the flag without an error.
  const char* const bad[][2] = {
      {"AuthMode", "six"}, {"Disabled", "maybe"}, {"Created", "45000,5"}, {"LastModified", "x"},
      {"IsFolder", ""},
  };
  for (const auto& [attribute, value] : bad) {
    TKVLItem item;
    FillItem(item);
    item.SetModified(false);
    const TKVLItemFields before = item.ItemFields();
    auto node = Element();
    // These two values are valid and differ from the item's, so a load that applied attributes one
    // by one would be caught.
    node.SetAttribute("Name", "Other");
    node.SetAttribute("Description", "changed");
    node.SetAttribute(attribute, value);
    EXPECT_THROW(item.LoadFromXML(node), EVariantTypeCastError) << attribute;
    EXPECT_EQ(item.ItemFields(), before) << attribute;
    EXPECT_FALSE(item.Modified()) << attribute;
  }
}

TEST(ItemTest, GetDomainTable) {
  struct Case {
    const char* path;
    const char* domain;
  };
  // Covers prefixes in either case, blanks around a part, paths with no domain part, and a WinNT
  // path without the slash that ends its first segment.
  const Case cases[] = {
      {"LDAP://CN=A,OU=B,DC=one,DC=two", "one.two"},
      {"GC://dc=one,dc=two", "one.two"},
      {"LDAP://DC=one, DC= two ,CN=x", "one.two"},  // trailing parts leave no '.'
      {"LDAP://CN=A,OU=B", ""},
      {"WinNT://WORKGROUP/pc1/user", "WORKGROUP"},
      {"winnt:// corp /user", "corp"},
      {"WinNT://WORKGROUP", ""},
      {"CN=x", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    TKVLItem item;
    item.SetAdsPath(c.path);
    EXPECT_EQ(item.GetDomain(), c.domain) << c.path;
  }
}

}  // namespace
}  // namespace kx
