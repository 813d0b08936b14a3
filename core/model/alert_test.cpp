/*
 * Checks the XML form of a notification rule, copying between rules and the search in the entry
 * list. The XML tests either save a rule and load the element into a second one, or build an
 * element by hand and load that. FillAlert gives each of the rule's own fields a value other than
 * its default, so a field lost on the way shows as a difference. Comparisons go through
 * TKVLAlertFields, since the rule class deletes its own equality.
 */
#include "core/model/alert.h"

#include <gtest/gtest.h>

#include "tests/support/xml_fixture.h"

namespace kx {
namespace {

class AlertXmlTest : public ::testing::Test, protected test::XmlFixture {};

// The files are listed as DB2 before DB1 so that sorting would be noticed, and the two entries
// cover both values of IsGroup.
void FillAlert(TKVLAlertObject& alert) {
  alert.SetName("Large deletions");
  alert.SetDescription("tell the auditors");
  alert.AlertType = taMultipleDeletion;
  alert.Params = "10";
  alert.Recipients = {"a@example.com", "b@example.com"};
  alert.WriteJournal = true;
  alert.UseSelFiles = true;
  alert.SelectedFiles = {"DB2", "DB1"};
  alert.UseSelUsers = true;
  alert.SelectedUsers = {"U1", "G1"};
  alert.UseSelEntries = true;
  alert.SelectedEntries.Add({"E1", "Mail", false, "DB1"});
  alert.SelectedEntries.Add({"F1", "Banking", true, "DB2"});
}

std::vector<std::string> ChildNames(const XmlNode& node) {
  std::vector<std::string> names;
  for (const auto& child : node.ChildNodes()) names.push_back(child.NodeName());
  return names;
}

TEST_F(AlertXmlTest, RuleWithoutListsWritesNoChildren) {
  TKVLAlertObject alert;
  auto node = Element();
  alert.SaveToXML(node);
  // Description comes after WriteJournal here: the text is empty, so the base wrote no such
  // attribute and the rule's own write appended it.
  EXPECT_EQ(node.AttributeNames(),
            (std::vector<std::string>{"Name", "ID", "Disabled", "AlertType", "Params", "WriteJournal", "Description",
                                      "UseSelFiles", "UseSelUsers", "UseSelEntries"}));
  EXPECT_EQ(*node.Attribute("AlertType"), "0");
  EXPECT_EQ(*node.Attribute("Params"), "");
  EXPECT_EQ(*node.Attribute("Description"), "");
  EXPECT_EQ(*node.Attribute("UseSelEntries"), "false");
  // All four lists are empty, so none of their elements may appear, although the three UseSel
  // switches are still written.
  EXPECT_FALSE(node.HasChildNodes());
}

TEST_F(AlertXmlTest, FullRuleRoundTrips) {
  TKVLAlertObject alert;
  FillAlert(alert);
  auto node = Element();
  alert.SaveToXML(node);
  // With a text to write, the base puts Description right after ID, and setting it again later
  // leaves it in that place.
  EXPECT_EQ(node.AttributeNames(),
            (std::vector<std::string>{"Name", "ID", "Description", "Disabled", "AlertType", "Params", "WriteJournal",
                                      "UseSelFiles", "UseSelUsers", "UseSelEntries"}));
  EXPECT_EQ(ChildNames(node),
            (std::vector<std::string>{"Recipients", "SelectedFiles", "SelectedUsers", "SelectedEntries"}));
  EXPECT_EQ(ChildNames(node.ChildNode("Recipients")), (std::vector<std::string>{"Recipient", "Recipient"}));
  EXPECT_EQ(*node.ChildNode("Recipients").ChildNodes()[1].Attribute("Email"), "b@example.com");
  EXPECT_EQ(*node.ChildNode("SelectedFiles").ChildNodes()[0].Attribute("ID"), "DB2");  // list order kept
  EXPECT_EQ(ChildNames(node.ChildNode("SelectedUsers")), (std::vector<std::string>{"SelUser", "SelUser"}));
  const XmlNode folder = node.ChildNode("SelectedEntries").ChildNodes()[1];
  EXPECT_EQ(folder.NodeName(), "SelEntry");
  EXPECT_EQ(folder.AttributeNames(), (std::vector<std::string>{"ID", "Name", "IsGroup", "DB"}));
  EXPECT_EQ(*folder.Attribute("IsGroup"), "true");

  // This rule starts from defaults, so what makes it equal to the first one must have come out of
  // the element.
  TKVLAlertObject back;
  back.LoadFromXML(node);
  EXPECT_EQ(back.ItemFields(), alert.ItemFields());
  EXPECT_EQ(static_cast<const TKVLAlertFields&>(back), static_cast<const TKVLAlertFields&>(alert));
}

TEST_F(AlertXmlTest, EveryAlertTypeRoundTripsByOrdinal) {
  // A few fixed points of the stored order.
  static_assert(taFailedConnectAdmin == 0 && taAlertAdded == 13 && taBackupCreated == 25 &&
                taEntryExpires == 28 && taDBSizeChanges == 30 && taPermissionDeleted == 33);
  // The ordinals run from 0 to 33 and are what the XML stores. Inserting a constant in the middle
  // would change the meaning of rules already saved, and these assertions then stop the build.
  static_assert(kAlertTypeCount == 34);
  for (std::int32_t ordinal = 0; ordinal < kAlertTypeCount; ++ordinal) {
    TKVLAlertObject alert;
    alert.AlertType = static_cast<TAlertType>(ordinal);
    auto node = Element();
    alert.SaveToXML(node);
    EXPECT_EQ(*node.Attribute("AlertType"), std::to_string(ordinal));
    TKVLAlertObject back;
    // An absent AlertType keeps its old value, so the target starts at 33 and not at the default
    // 0. A load that skipped the attribute would otherwise pass unnoticed for ordinal 0.
    back.AlertType = taPermissionDeleted;
    back.LoadFromXML(node);
    EXPECT_EQ(back.AlertType, ordinal);
  }
  EXPECT_TRUE(IsAlertType(33));
  EXPECT_FALSE(IsAlertType(34));
  EXPECT_FALSE(IsAlertType(-1));
}

TEST_F(AlertXmlTest, AbsentAttributesKeepWhileAbsentListsClear) {
  TKVLAlertObject alert;
  FillAlert(alert);
  // Copies only the rule's own fields, before the load changes them.
  const TKVLAlertFields before = alert;
  auto node = Element();
  node.SetAttribute("Name", "Renamed");
  alert.LoadFromXML(node);

  TKVLAlertFields expected = before;  // AlertType, Params and the switches are kept
  expected.Recipients.clear();
  expected.SelectedFiles.clear();
  expected.SelectedUsers.clear();
  expected.SelectedEntries.Clear();
  EXPECT_EQ(static_cast<const TKVLAlertFields&>(alert), expected);
  EXPECT_TRUE(alert.WriteJournal);
  EXPECT_EQ(alert.Description(), "tell the auditors");  // the base keeps it
}

TEST_F(AlertXmlTest, ListsAreReadFromChildrenOfAnyName) {
  TKVLAlertObject alert;
  auto node = Element();
  auto recipients = node.AddChild("Recipients");
  recipients.AddChild("Recipient").SetAttribute("Email", "a@example.com");
  recipients.AddChild("Other").SetAttribute("Email", "b@example.com");
  recipients.AddChild("Recipient");  // no address: an empty line
  // One child called X is enough to show that the name is not looked at; SelectedFiles gets no
  // element and must end up empty.
  node.AddChild("SelectedUsers").AddChild("X").SetAttribute("ID", "U1");
  auto entries = node.AddChild("SelectedEntries");
  entries.AddChild("SelEntry").SetAttribute("ID", "E1");
  entries.AddChild("Other").SetAttribute("IsGroup", "true");
  alert.LoadFromXML(node);
  EXPECT_EQ(alert.Recipients, (std::vector<std::string>{"a@example.com", "b@example.com", ""}));
  EXPECT_EQ(alert.SelectedUsers, (std::vector<std::string>{"U1"}));
  EXPECT_TRUE(alert.SelectedFiles.empty());
  ASSERT_EQ(alert.SelectedEntries.Count(), 2u);
  EXPECT_EQ(alert.SelectedEntries.Items(0), (TKVLAlertEntry{"E1", "", false, ""}));
  // The second child has only IsGroup. Its ID is empty and not "E1", so nothing carries over from
  // the entry read before it.
  EXPECT_EQ(alert.SelectedEntries.Items(1), (TKVLAlertEntry{"", "", true, ""}));
}

TEST_F(AlertXmlTest, DuplicateSelectedEntryIsKept) {
  TKVLAlertObject alert;
  auto node = Element();
  auto entries = node.AddChild("SelectedEntries");
  entries.AddChild("SelEntry").SetAttribute("ID", "E1");
  // The two IDs differ only in case, which FindEntry treats as equal. The load does not look for
  // duplicates, so both stay and the search gives the first, at index 0.
  entries.AddChild("SelEntry").SetAttribute("ID", "e1");
  alert.LoadFromXML(node);
  ASSERT_EQ(alert.SelectedEntries.Count(), 2u);
  EXPECT_EQ(alert.SelectedEntries.FindEntry("E1"), 0);
}

TEST_F(AlertXmlTest, MalformedAttributeRaisesAndLeavesTheRuleUnchanged) {
  struct Case {
    const char* what;
    void (*spoil)(XmlNode&);
  };
  // Each case spoils one value. "28x" must not be read as 28, and 4294967296 is 2^32, which cut to
  // 32 bits would pass as ordinal 0. An empty switch is an error, not an absent one. The base case
  // fails in the first read of the load, the SelEntry case in the last, after everything else has
  // been staged.
  const Case cases[] = {
      {"AlertType", [](XmlNode& n) { n.SetAttribute("AlertType", "28x"); }},
      {"AlertType range", [](XmlNode& n) { n.SetAttribute("AlertType", "4294967296"); }},
      {"WriteJournal", [](XmlNode& n) { n.SetAttribute("WriteJournal", "maybe"); }},
      {"UseSelEntries", [](XmlNode& n) { n.SetAttribute("UseSelEntries", ""); }},
      {"SelEntry IsGroup",
       [](XmlNode& n) { n.AddChild("SelectedEntries").AddChild("SelEntry").SetAttribute("IsGroup", "x"); }},
      {"base", [](XmlNode& n) { n.SetAttribute("Disabled", "2x"); }},
  };
  for (const auto& c : cases) {
    TKVLAlertObject alert;
    FillAlert(alert);
    // Cleared here so that the check at the end can tell whether the failed load marked the rule
    // as changed.
    alert.SetModified(false);
    const TKVLItemFields item_before = alert.ItemFields();
    const TKVLAlertFields before = alert;
    auto node = Element();
    // These two values are well formed. If the load stored attributes as it read them, "changed"
    // or "99" could already be in the rule when the spoiled one raises.
    node.SetAttribute("Description", "changed");
    node.SetAttribute("Params", "99");
    c.spoil(node);
    EXPECT_THROW(alert.LoadFromXML(node), EVariantTypeCastError) << c.what;
    EXPECT_EQ(alert.ItemFields(), item_before) << c.what;
    EXPECT_EQ(static_cast<const TKVLAlertFields&>(alert), before) << c.what;
    EXPECT_FALSE(alert.Modified()) << c.what;
  }
}

TEST(AlertTest, AssignToCopiesEveryFieldByValue) {
  TKVLAlertObject source;
  FillAlert(source);
  TKVLAlertObject dest;
  // Starts unmarked, so the check after Assign shows that copying does not set the mark.
  dest.SetModified(false);
  dest.Assign(source);
  EXPECT_EQ(dest.ItemFields().ID, source.ID());
  EXPECT_EQ(static_cast<const TKVLAlertFields&>(dest), static_cast<const TKVLAlertFields&>(source));
  EXPECT_FALSE(dest.Modified());
  // Changes the copy alone; the source must still say "Mail", which proves that the entries are
  // not shared.
  dest.SelectedEntries.Items(0).name = "changed";
  EXPECT_EQ(source.SelectedEntries.Items(0).name, "Mail");
}

TEST(AlertEntriesTest, FindEntryIgnoresCaseAndGivesMinusOneWhenAbsent) {
  TKVLAlertEntries entries;
  EXPECT_EQ(entries.FindEntry("E1"), -1);
  entries.Add().ID = "AB-12";
  entries.Add().ID = "cd-34";
  entries.Add().ID = "CD-34";
  EXPECT_EQ(entries.FindEntry("ab-12"), 0);
  EXPECT_EQ(entries.FindEntry("Cd-34"), 1);  // the first of two
  EXPECT_EQ(entries.FindEntry("EF-56"), -1);
  // No entry here has an empty ID, so an empty search text finds nothing.
  EXPECT_EQ(entries.FindEntry(""), -1);
  // The other two entries move to indexes 0 and 1, so "ab-12" is gone and index 5 below is well
  // past the end.
  entries.Delete(0);
  EXPECT_EQ(entries.FindEntry("ab-12"), -1);
  EXPECT_THROW(entries.Items(5), Exception);
}

}  // namespace
}  // namespace kx
