/*
 * Exercises the XML form, copying and directory lookups of user groups. The XML tests save a group
 * or build an element by hand, load it, and check which fields are replaced, emptied or left
 * alone, including the Modified flag and the state after a load that raises. The collection tests
 * fill a list with groups that do and do not follow the directory and look them up by path or
 * distinguished name. A table of paths covers the reduction to a distinguished name that the
 * second lookup relies on.
 */
#include "core/model/group.h"

#include <gtest/gtest.h>

#include "tests/support/xml_fixture.h"

namespace kx {
namespace {

class GroupXmlTest : public ::testing::Test, protected test::XmlFixture {};

TEST_F(GroupXmlTest, EmptyDescriptionAndAdsSyncAreWrittenOnce) {
  struct Case {
    const char* description;
    std::vector<std::string> attributes;
  };
  const Case cases[] = {
      // The base leaves out an empty description; the group appends it.
      {"", {"Name", "ID", "Disabled", "Description", "AdsSync"}},
      // A non-empty one stays where the base wrote it.
      {"Sales team", {"Name", "ID", "Description", "Disabled", "AdsSync"}},
  };
  for (const auto& c : cases) {
    TKVLGroupObject group;
    group.SetDescription(c.description);
    group.Members.Add("U1");  // never written
    auto node = Element();
    group.SaveToXML(node);
    // Comparing the full list of names checks the order and also that Description, which both the
    // base and the group may set, appears once.
    EXPECT_EQ(node.AttributeNames(), c.attributes) << c.description;
    EXPECT_EQ(*node.Attribute("Description"), c.description);
    EXPECT_EQ(*node.Attribute("AdsSync"), "false");
    EXPECT_FALSE(node.HasChildNodes()) << c.description;
  }
}

TEST_F(GroupXmlTest, MembershipRoundTrips) {
  TKVLGroupObject group;
  group.SetName("Sales");
  group.SetDescription("team");
  group.SetAdsPath("LDAP://CN=Sales,DC=corp");
  group.SetAuthMode(kAuthModeDirectory);
  group.AdsSync = true;
  // Added in the opposite order to the one expected below. The list sorts without regard to case,
  // so g1 comes before G2; plain byte order would put the capital G first.
  group.MemberOfGroups.Add("G2");
  group.MemberOfGroups.Add("g1");
  group.Members.Add("U1");
  auto node = Element();
  group.SaveToXML(node);

  const XmlNode groups = node.ChildNode("MemberOfGroups");
  ASSERT_FALSE(groups.IsNull());
  std::vector<std::string> ids;
  for (const auto& child : groups.ChildNodes()) {
    EXPECT_EQ(child.NodeName(), "GroupObject");
    ids.push_back(*child.Attribute("ID"));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"g1", "G2"}));
  EXPECT_EQ(node.ChildNodes().size(), 1u);  // Members is not written

  TKVLGroupObject back;
  // The saved element carries no members, so this entry can survive only if the load leaves
  // Members alone.
  back.Members.Add("KEEP");
  back.LoadFromXML(node);
  EXPECT_EQ(back.ItemFields(), group.ItemFields());
  EXPECT_TRUE(back.AdsSync);
  EXPECT_EQ(back.MemberOfGroups, group.MemberOfGroups);
  EXPECT_EQ(back.Members.Texts(), (std::vector<std::string>{"KEEP"}));  // not touched
}

TEST_F(GroupXmlTest, AbsentAttributesEmptyDescriptionAdsSyncAndGroups) {
  TKVLGroupObject group;
  group.SetDescription("old");
  group.SetAdsPath("LDAP://CN=x");
  group.AdsSync = true;
  group.MemberOfGroups.Add("G1");
  // Cleared after the setup, so that a raised flag at the end can come only from the load.
  group.SetModified(false);
  auto node = Element();
  // Name is the one attribute present; whatever happens to the other fields is the rule for absent
  // input.
  node.SetAttribute("Name", "Renamed");
  group.LoadFromXML(node);
  EXPECT_EQ(group.Name(), "Renamed");
  EXPECT_EQ(group.Description(), "");  // the base would keep it; the group empties it
  EXPECT_EQ(group.AdsPath(), "LDAP://CN=x");  // kept by the base
  EXPECT_FALSE(group.AdsSync);
  EXPECT_TRUE(group.MemberOfGroups.Empty());
  EXPECT_TRUE(group.Modified());  // through the Description setter
}

TEST_F(GroupXmlTest, GroupsAreReadFromChildrenOfAnyName) {
  TKVLGroupObject group;
  auto node = Element();
  auto groups = node.AddChild("MemberOfGroups");
  groups.AddChild("GroupObject").SetAttribute("ID", "b");
  groups.AddChild("Other").SetAttribute("ID", "A");
  // The list already holds "b", so this spelling is dropped and the first one stays, as the
  // expected result shows.
  groups.AddChild("GroupObject").SetAttribute("ID", "B");  // duplicate ignoring case
  groups.AddChild("NoId");                                 // names no group
  group.LoadFromXML(node);
  EXPECT_EQ(group.MemberOfGroups.Texts(), (std::vector<std::string>{"A", "b"}));
}

// AdsSync is in the group's own table and fails after the base attributes, the new name among
// them, were staged. AuthMode and Created are not in that table, so their errors come from the
// base reader. Neither stage may leave a trace in the object.
TEST_F(GroupXmlTest, MalformedAttributeRaisesAndLeavesTheGroupUnchanged) {
  const char* const bad[][2] = {{"AdsSync", "yes"}, {"AuthMode", "six"}, {"Created", "1,5"}};
  for (const auto& [attribute, value] : bad) {
    TKVLGroupObject group;
    group.SetName("Sales");
    group.SetDescription("old");
    group.AdsSync = true;
    group.MemberOfGroups.Add("G1");
    group.SetModified(false);
    // Both halves of the state are copied after the setup and before the load, since the group
    // object itself cannot be compared.
    const TKVLItemFields item_before = group.ItemFields();
    const TKVLGroupFields before = group;
    auto node = Element();
    node.SetAttribute("Name", "Other");
    // A well-formed membership that differs from G1, so a list replaced before the error would be
    // noticed.
    node.AddChild("MemberOfGroups").AddChild("GroupObject").SetAttribute("ID", "G9");
    node.SetAttribute(attribute, value);
    EXPECT_THROW(group.LoadFromXML(node), EVariantTypeCastError) << attribute;
    EXPECT_EQ(group.ItemFields(), item_before) << attribute;
    EXPECT_EQ(static_cast<const TKVLGroupFields&>(group), before) << attribute;
    EXPECT_FALSE(group.Modified()) << attribute;
  }
}

TEST(GroupTest, AssignToCopiesEachListIntoItsOwnField) {
  TKVLGroupObject source;
  source.SetName("Sales");
  source.SetDescription("team");
  source.AdsSync = true;
  // Both lists have the same type, so swapping them in the copy would still compile; the different
  // identifiers expose it.
  source.Members.Add("U1");
  source.MemberOfGroups.Add("G1");
  TKVLGroupObject dest;
  dest.SetModified(false);
  dest.Assign(source);
  EXPECT_EQ(dest.ID(), source.ID());
  EXPECT_EQ(dest.Description(), "team");
  EXPECT_TRUE(dest.AdsSync);
  EXPECT_EQ(dest.MemberOfGroups.Texts(), (std::vector<std::string>{"G1"}));
  EXPECT_EQ(dest.Members.Texts(), (std::vector<std::string>{"U1"}));
  // Copying must not mark the destination as modified.
  EXPECT_FALSE(dest.Modified());
}

TEST(GroupTest, IsAdminGroupIgnoresCase) {
  TKVLGroupObject group;
  EXPECT_FALSE(group.IsAdminGroup());
  // The constant is in capitals, so this lower-case form matches only when case is ignored.
  group.SetID("8085b0a7-c56d-46f9-83d7-b2ef5ea6f11a");
  EXPECT_TRUE(group.IsAdminGroup());
}

TEST(GroupCollectionTest, FindByADsSkipsGroupsThatDoNotFollowTheDirectory) {
  TKVLGroupObjects groups;
  // The references are used after further calls to Add, and their addresses are compared with the
  // results, so the collection must not move its elements as it grows.
  TKVLGroupObject& manual = groups.Add();
  manual.SetAdsPath("LDAP://CN=Sales,DC=corp");
  TKVLGroupObject& synced = groups.Add();
  synced.SetAdsPath("GC://CN=Sales,DC=corp");
  synced.AdsSync = true;
  // The manual group comes first and names the same entry, so it would be returned if AdsSync were
  // not checked. The match also has to ignore letter case and the difference between LDAP and GC.
  EXPECT_EQ(groups.FindByADs("LDAP://cn=sales,dc=corp"), &synced);
  synced.AdsSync = false;
  EXPECT_EQ(groups.FindByADs("LDAP://CN=Sales,DC=corp"), nullptr);
}

TEST(GroupCollectionTest, FindByDNComparesTheDistinguishedName) {
  TKVLGroupObjects groups;
  // First in the list and with the name searched for, but not following the directory, so the
  // search must pass over it.
  TKVLGroupObject& off = groups.Add();
  off.SetAdsPath("LDAP://CN=Sales,DC=corp");
  TKVLGroupObject& sales = groups.Add();
  // The part before the first slash, dc1.corp, has no equals sign and is dropped as a server name,
  // leaving CN=Sales,DC=corp to compare.
  sales.SetAdsPath("LDAP://dc1.corp/CN=Sales,DC=corp");
  sales.AdsSync = true;
  TKVLGroupObject& it = groups.Add();
  it.SetAdsPath("CN=IT,DC=corp");
  it.AdsSync = true;
  EXPECT_EQ(groups.FindByDN("cn=sales,dc=corp"), &sales);
  EXPECT_EQ(groups.FindByDN("CN=IT,DC=corp"), &it);
  EXPECT_EQ(groups.FindByDN("CN=HR,DC=corp"), nullptr);
}

// A server name goes together with its port, as in dc1.corp:636. In the escaped case the text
// before the first slash is CN=A and a backslash; it contains an equals sign, so nothing is cut.
// WORKGROUP has none and is removed like a server name, which leaves pc1.
TEST(GroupCollectionTest, DistinguishedNameOfADsPathTable) {
  const char* const cases[][2] = {
      {"LDAP://CN=A,DC=corp", "CN=A,DC=corp"},
      {"LDAP://dc1.corp:636/CN=A,DC=corp", "CN=A,DC=corp"},
      {"GC://CN=A\\/B,DC=corp", "CN=A\\/B,DC=corp"},  // an escaped '/' inside the name stays
      {"CN=A,DC=corp", "CN=A,DC=corp"},
      {"WinNT://WORKGROUP/pc1", "pc1"},
      {"", ""},
  };
  for (const auto& [path, dn] : cases) EXPECT_EQ(DistinguishedNameOfADsPath(path), dn) << path;
}

}  // namespace
}  // namespace kx
