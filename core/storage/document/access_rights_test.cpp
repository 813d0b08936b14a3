/*
 * Checks how a permission record survives its XML and JSON forms, when it counts as active, and
 * how the list that holds such records adds, finds, copies and removes them. FullPermission
 * supplies a well-filled record that the round-trip tests save, load into a fresh object and
 * compare as a whole. The two loaders treat gaps differently: XML resets what is absent, JSON
 * leaves it alone, so the reading tests start from non-default values to tell the two apart. The
 * date tests run against a fake clock, because the validity state depends on the current day.
 */
#include "core/storage/document/access_rights.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"
#include "tests/support/german_locale.h"
#include "tests/support/xml_fixture.h"

namespace kx {
namespace {

using nlohmann::ordered_json;

// Attr has its top bit set so that the signed and unsigned text forms differ. Both dates are whole
// days because the XML form drops fractions; a time of day here would break the XML round trip.
TKVLAccessRights FullPermission() {
  TKVLAccessRights p;
  p.UserID = "5B1E0C7A-2F44-4D0B-9C1E-AA11BB22CC33";
  p.Attr = 0x80002003;
  p.AttrDeny = 0x8;
  p.ItemAllowRights.Lines = {"11111111-1111-1111-1111-111111111111=8193", "22222222-2222-2222-2222-222222222222=3"};
  p.ItemDenyRights.Lines = {"33333333-3333-3333-3333-333333333333=8"};
  p.Issuer = "7C0D3F21-9E5A-4B6C-8D7E-1F2A3B4C5D6E";
  p.ValidFrom = 46000;
  p.ExpiryDate = 46100;
  p.SealStatus = 2;
  p.Approvers.Lines = {"A", "B"};
  return p;
}

TEST(AccessRightsTest, AddGrantsEverythingButGrantShareSealAndSecondPassword) {
  TKVLAccessUsers users;
  const TKVLAccessRights& p = users.Add();
  // The clear bits are 0x000E1000, that is bit 12 and bits 17 to 19; every other right is granted.
  EXPECT_EQ(p.Attr, 0xFFF1EFFFu);
  EXPECT_EQ(p.AttrDeny, 0u);
  EXPECT_EQ(p.ID.size(), 36u);
  EXPECT_EQ(p.Issuer, "9A6DBC50-B8FF-487F-964A-96858296B8F5");
  EXPECT_EQ(p.ValidFrom, 0);
  EXPECT_EQ(p.ExpiryDate, 0);
  EXPECT_EQ(p.SealStatus, 0);
  // p is read after another Add, so growing the list must not move the records already in it.
  EXPECT_NE(users.Add().ID, p.ID);
  EXPECT_EQ(users.Count(), 2u);

  // A record made outside a list starts with no rights at all, whereas Add grants nearly all of
  // them.
  const TKVLAccessRights alone;
  EXPECT_EQ(alone.Attr, 0u);
  EXPECT_EQ(alone.Issuer, kAdminUserID);
}

TEST(AccessRightsTest, XmlFormOfANewPermission) {
  TKVLAccessUsers users;
  const TKVLAccessRights& p = users.Add();
  p.SaveToXML(XmlNode());  // a null node is ignored rather than crashing
  test::XmlFixture xml("Client");
  auto item = xml.Element();
  p.SaveToXML(item);

  // ValidFrom and ExpiryDate are left out because both are 0. The comparison also fixes the order
  // of the attributes.
  EXPECT_EQ(item.AttributeNames(),
            (std::vector<std::string>{"ID", "UserID", "Attr", "AttrDeny", "Issuer", "SealStatus"}));
  // Attr is written as a signed 32-bit number: 0xFFF1EFFF is 4294045695, and less 4294967296 that
  // gives -921601.
  EXPECT_EQ(*item.Attribute("Attr"), "-921601");
  EXPECT_EQ(*item.Attribute("AttrDeny"), "0");
  EXPECT_EQ(*item.Attribute("SealStatus"), "0");
  std::vector<std::string> children;
  // Empty lists still produce their elements, with neither text nor children.
  for (const auto& child : item.ChildNodes()) {
    children.push_back(child.NodeName());
    EXPECT_EQ(child.Text(), "");
    EXPECT_FALSE(child.HasChildNodes());
  }
  EXPECT_EQ(children, (std::vector<std::string>{"ItemsAllow", "ItemsDeny", "Approvers"}));
}

TEST(AccessRightsTest, XmlFormWritesWholeDaysAndCrLfLines) {
  TKVLAccessRights p = FullPermission();
  // The fraction tells cutting from rounding, which would give 46001.
  p.ValidFrom = 46000.75;
  test::XmlFixture xml("Client");
  auto item = xml.Element();
  p.SaveToXML(item);
  EXPECT_EQ(*item.Attribute("ValidFrom"), "46000");
  EXPECT_EQ(*item.Attribute("ExpiryDate"), "46100");
  EXPECT_EQ(*item.Attribute("Attr"), "-2147475453");
  // The last line gets its line break too.
  EXPECT_EQ(item.ChildNode("Approvers").Text(), "A\r\nB\r\n");
}

TEST(AccessRightsTest, XmlRoundTripGivesEqualFields) {
  const TKVLAccessRights original = FullPermission();
  test::XmlFixture xml("Client");
  original.SaveToXML(xml.Element());
  TKVLAccessRights copy;
  copy.LoadFromXML(xml.Reparse());
  EXPECT_EQ(copy, original);
}

TEST(AccessRightsTest, XmlReadingOfMissingAndMalformedValues) {
  test::XmlFixture xml;
  const XmlNode client = xml.Parse(R"(<Client ValidFrom="soon" ExpiryDate="46000.5"><ItemsAllow>a=1
b=2
</ItemsAllow></Client>)");
  // Starting from a filled record proves that absent attributes are reset instead of keeping their
  // old values.
  TKVLAccessRights p = FullPermission();
  p.LoadFromXML(client);
  EXPECT_EQ(p.ID, "");
  EXPECT_EQ(p.UserID, "");
  EXPECT_EQ(p.Attr, 0u);
  EXPECT_EQ(p.AttrDeny, 0u);
  EXPECT_EQ(p.Issuer, kAdminUserID);
  // A date that is not a number reads as 0 without an error, unlike the integer attributes tested
  // below.
  EXPECT_EQ(p.ValidFrom, 0);
  // Reading keeps the time of day, although writing would cut it off.
  EXPECT_EQ(p.ExpiryDate, 46000.5);
  EXPECT_EQ(p.SealStatus, 0);
  EXPECT_EQ(p.ItemAllowRights.Lines, (TStringLines{"a=1", "b=2"}));
  EXPECT_TRUE(p.ItemDenyRights.Lines.empty());
  EXPECT_TRUE(p.Approvers.Lines.empty());

  // An integer attribute that is present must parse and fit. 4294967296 is one more than 32 bits
  // hold and 256 one more than a byte holds; empty text raises as well, while a missing attribute
  // reads as 0.
  for (const char* bad : {R"(<Client Attr="all"/>)", R"(<Client AttrDeny=""/>)", R"(<Client SealStatus="x"/>)",
                          R"(<Client Attr="4294967296"/>)", R"(<Client SealStatus="256"/>)"}) {
    const XmlNode spoilt = xml.Parse(bad);
    EXPECT_THROW(p.LoadFromXML(spoilt), EVariantTypeCastError) << bad;
  }
}

TEST(AccessRightsTest, XmlDatesDoNotDependOnTheLocale) {
  TKVLAccessRights p;
  {
    // German uses a decimal comma, so a parser that followed the locale would stop at the dot and
    // read 46000. The block restores the locale before the checks.
    const test::ScopedGermanLocale german;
    if (!german.Active()) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    test::XmlFixture xml;
    p.LoadFromXML(xml.Parse(R"(<Client ValidFrom="46000.5" Attr="-1"/>)"));
  }
  EXPECT_EQ(p.ValidFrom, 46000.5);
  EXPECT_EQ(p.Attr, 0xFFFFFFFFu);
}

TEST(AccessRightsTest, JsonFormOfANewPermission) {
  TKVLAccessUsers users;
  const TKVLAccessRights& p = users.Add();
  ordered_json o = ordered_json::object();
  p.SaveToJSON(o);
  std::vector<std::string> keys;
  for (const auto& [key, value] : o.items()) keys.push_back(key);
  // Unlike the XML form, the dates are written even when they are 0. The order can be compared
  // only because ordered_json keeps insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{"ID", "UserID", "Attr", "AttrDeny", "Issuer", "ValidFrom", "ExpiryDate",
                                            "SealStatus", "ItemAllowRights", "ItemDenyRights", "Approvers"}));
  // The numbers travel as text, and Attr is unsigned here: the same bits that XML writes as
  // -921601.
  EXPECT_EQ(o["Attr"], "4294045695");
  EXPECT_EQ(o["AttrDeny"], "0");
  EXPECT_EQ(o["ValidFrom"], "0");
  EXPECT_EQ(o["ExpiryDate"], "0");
  EXPECT_EQ(o["SealStatus"], "0");
  EXPECT_EQ(o["ItemAllowRights"], ordered_json::array());
}

TEST(AccessRightsTest, JsonRoundTripGivesEqualFields) {
  const TKVLAccessRights original = FullPermission();
  ordered_json o = ordered_json::object();
  original.SaveToJSON(o);
  TKVLAccessRights copy;
  copy.LoadFromJSON(ordered_json::parse(o.dump()));
  EXPECT_EQ(copy, original);
  // nlohmann::json sorts its keys, so this load passes only if fields are looked up by name and
  // not by position.
  TKVLAccessRights unordered;
  unordered.LoadFromJSON(nlohmann::json::parse(o.dump()));
  EXPECT_EQ(unordered, original);
}

TEST(AccessRightsTest, JsonAttrSignedAndUnsignedGiveTheSameBits) {
  struct Case {
    const char* json;
    std::uint32_t attr;
  };
  // Numbers and numeric text are both accepted, signed or unsigned. Text that is no integer, such
  // as "1.5", gives 0, yet the JSON number 8193.0 is taken as 8193.
  const Case cases[] = {
      {R"({"Attr":"4294045695"})", 0xFFF1EFFF}, {R"({"Attr":"-921601"})", 0xFFF1EFFF},
      {R"({"Attr":4294045695})", 0xFFF1EFFF},   {R"({"Attr":-921601})", 0xFFF1EFFF},
      {R"({"Attr":"8193"})", 8193},             {R"({"Attr":"lots"})", 0},
      {R"({"Attr":null})", 0},                  {R"({"Attr":"1.5"})", 0},
      {R"({"Attr":8193.0})", 8193},
      {R"({})", 0x1234},  // absent: unchanged
  };
  for (const auto& c : cases) {
    TKVLAccessRights p;
    // A start value other than 0 separates "set to 0" from "left unchanged".
    p.Attr = 0x1234;
    p.LoadFromJSON(ordered_json::parse(c.json));
    EXPECT_EQ(p.Attr, c.attr) << c.json;
  }
}

TEST(AccessRightsTest, JsonReadsOnlyPresentKeys) {
  TKVLAccessRights p = FullPermission();
  const TKVLAccessRights before = p;
  // A number given for a text field becomes its text. Within an array, null and objects are
  // skipped while 5 becomes "5"; a value that is not an array leaves the list as it was.
  p.LoadFromJSON(ordered_json::parse(R"({"UserID":12,"ValidFrom":"x","SealStatus":"3",
      "Approvers":["C",5,null,{"x":1},"D"],"ItemDenyRights":"not an array"})"));
  EXPECT_EQ(p.UserID, "12");
  EXPECT_EQ(p.ValidFrom, 0);
  EXPECT_EQ(p.SealStatus, 3);
  EXPECT_EQ(p.Approvers.Lines, (TStringLines{"C", "5", "D"}));
  EXPECT_EQ(p.ID, before.ID);
  EXPECT_EQ(p.Attr, before.Attr);
  EXPECT_EQ(p.ExpiryDate, before.ExpiryDate);
  EXPECT_EQ(p.ItemAllowRights.Lines, before.ItemAllowRights.Lines);
  EXPECT_EQ(p.ItemDenyRights.Lines, before.ItemDenyRights.Lines);
}

class AccessRightsDateTest : public ::testing::Test {
protected:
  // At 13:30 the current moment is already later than today_, which is midnight. Comparing with
  // the moment instead of the day would make a permission expire during its last day.
  void SetUp() override { clock_->SetLocal({2026, 5, 10, 13, 30, 0, 0}); }
  test::ScopedFakeClock clock_;
  const TDateTime today_ = EncodeDate(2026, 5, 10);
};

TEST_F(AccessRightsDateTest, IsActiveWithinTheValidityDays) {
  struct Case {
    TDateTime valid_from, expiry;
    bool active, expired, waiting;
  };
  // Exactly one of the three states holds in each case. In the last one the expiry is noon
  // yesterday, which must not be rounded up to today.
  const Case cases[] = {
      {0, 0, true, false, false},
      {0, today_, true, false, false},            // the expiry day still counts
      {0, today_ - 1, false, true, false},        // the day after expiry
      {today_ + 1, 0, false, false, true},        // starts tomorrow
      {today_, today_, true, false, false},       // starts today
      {1, 1, true, false, false},                 // 1 or less means not set
      {0, today_ - 0.5, false, true, false},      // a time of day on the expiry date
  };
  for (const auto& c : cases) {
    TKVLAccessRights p;
    p.ValidFrom = c.valid_from;
    p.ExpiryDate = c.expiry;
    EXPECT_EQ(p.IsActive(), c.active) << c.valid_from << " " << c.expiry;
    EXPECT_EQ(p.IsExpired(), c.expired) << c.valid_from << " " << c.expiry;
    EXPECT_EQ(p.IsWaiting(), c.waiting) << c.valid_from << " " << c.expiry;
  }
}

TEST(AccessUsersTest, LookupsIgnoreCase) {
  TKVLAccessUsers users;
  users.Add().UserID = "abcdef00-0000-0000-0000-000000000001";
  TKVLAccessRights& second = users.Add();
  second.UserID = "ABCDEF00-0000-0000-0000-000000000002";
  // FindByID compares UserID, whereas FindByFingerPrint below compares the record's own ID.
  EXPECT_EQ(users.FindByID("ABCDEF00-0000-0000-0000-000000000001"), &users.Items(0));
  EXPECT_EQ(users.FindByID("abcdef00-0000-0000-0000-000000000002"), &second);
  EXPECT_EQ(users.FindByID("unknown"), nullptr);
  EXPECT_EQ(users.FindByID(""), nullptr);

  std::string lower = second.ID;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(users.FindByFingerPrint(lower), &second);
  EXPECT_EQ(users.FindByFingerPrint("00000000-0000-0000-0000-000000000000"), nullptr);
  EXPECT_THROW(users.Items(2), Exception);
}

TEST(AccessUsersTest, CopiesAreDeepAndAssignCopiesTheIdentifier) {
  TKVLAccessUsers users;
  users.Add() = FullPermission();
  TKVLAccessUsers copy = users;
  ASSERT_EQ(copy.Count(), 1u);
  EXPECT_EQ(copy.Items(0), users.Items(0));
  EXPECT_NE(&copy.Items(0), &users.Items(0));
  // Growing a list inside the copy would show up in the original if the two shared it.
  copy.Items(0).Approvers.Lines.push_back("X");
  EXPECT_EQ(users.Items(0).Approvers.Lines.size(), 2u);

  TKVLAccessRights other;
  other.Assign(users.Items(0));
  EXPECT_EQ(other, users.Items(0));
  // Assign copies the fields but not the membership: a record outside a list has index -1.
  EXPECT_EQ(other.Index(), -1);
  // Copies into and out of a list leave each permission where it was.
  users.Add(other);
  EXPECT_EQ(users.Items(0).Index(), 0);
  EXPECT_EQ(users.Items(1).Index(), 1);
  users.Items(0).Assign(other);
  EXPECT_EQ(users.Items(0).Index(), 0);

  EXPECT_TRUE(copy.Remove(&copy.Items(0)));
  // The pointer belongs to the other list, so nothing is removed and the result is false.
  EXPECT_FALSE(copy.Remove(&users.Items(0)));
  EXPECT_EQ(copy.Count(), 0u);
}

TEST(AccessUsersTest, NameValueLines) {
  const TStringLines lines = {"novalue", "AB-01=8193", "ab-01=1", "cd=="};
  // Names match without regard to case and the first match wins, so the later "ab-01=1" is not
  // reached.
  EXPECT_EQ(IndexOfName(lines, "ab-01"), 1u);
  EXPECT_EQ(ValueOfName(lines, "AB-01"), "8193");
  // The split is at the first equals sign; the rest, here another one, is the value.
  EXPECT_EQ(ValueOfName(lines, "cd"), "=");
  EXPECT_FALSE(ValueOfName(lines, "novalue").has_value());
  // CR LF, CR and LF each end a line. A blank line in the middle is kept, but the final break adds
  // no empty line, so splitting joined lines gives the same lines back.
  EXPECT_EQ(SplitLines("a\r\nb\rc\n\nd\r\n"), (TStringLines{"a", "b", "c", "", "d"}));
  EXPECT_EQ(SplitLines(""), TStringLines{});
  EXPECT_EQ(JoinLines({"a", "b"}), "a\r\nb\r\n");
}

}  // namespace
}  // namespace kx
