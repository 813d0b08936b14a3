/*
 * Pins down how a policy turns its three-state switches into rights bits, and how it survives XML,
 * copying and refused input. The tables start from a new policy, change one field and compare
 * whole bit masks, so a bit moved by accident shows up as well. The XML tests save a policy into
 * an element, alter that element and load it back. A refused load is compared with a snapshot
 * taken beforehand, which holds LoadFromXML to changing either everything or nothing. RightsToText
 * and the collection's default policy are covered separately.
 */
#include "core/model/policy.h"

#include <gtest/gtest.h>

#include "core/storage/document/access_rights.h"
#include "tests/support/german_locale.h"
#include "tests/support/xml_fixture.h"

namespace kx {
namespace {

// A new policy already has True switches worth 0x10FF0, so they appear in the results whatever
// field a row sets. For the first row, 0x2001 | 0x10FF0 = 0x12FF1. The 0x200F row then loses 0x8
// to the text "false" and ends at 0x12FF7, where Null leaves 0x12FFF.
TEST(PolicyTest, ModifyAttrTable) {
  struct Case {
    const char* what;
    TPolicyField field;
    Variant value;
    std::uint32_t base;
    std::uint32_t result;
  };
  const Case cases[] = {
      {"initial policy", pfAllowRead, Variant::Null(), 0x2001, 0x12FF1},
      {"access bit passes alone", pfAllowRead, Variant::Null(), 0x2000, 0x12FF0},
      {"text false clears delete", pfAllowDelete, Variant("false"), 0x200F, 0x12FF7},
      {"null keeps delete", pfAllowDelete, Variant::Null(), 0x200F, 0x12FFF},
      {"true sets grant", pfAllowGrant, Variant(true), 0x2000, 0x13FF0},
      {"text TRUE sets seal", pfAllowSeal, Variant("TRUE"), 0, 0x50FF0},
      {"number 0 clears print", pfAllowPrint, Variant("0"), 0x100, 0x10EF0},
      {"false clears dictionary check", pfDictionaryCheck, Variant(false), 0x10, 0x10FE0},
      {"unrelated bits pass", pfAllowRead, Variant::Null(), 0x80000000, 0x80010FF0},
  };
  // Each row gets a fresh policy, since a field set for one row would otherwise change the masks
  // of the rows after it.
  for (const auto& c : cases) {
    TKVLPolicyObject policy;
    policy.SetField(c.field, c.value);
    EXPECT_EQ(policy.ModifyAttr(c.base), c.result) << c.what;
  }
}

// 0xF1FFF has 17 bits: twelve in 0xFFF, then 0x1000 and the four from 0x10000 to 0x80000. The gap
// at 0x2000, 0x4000 and 0x8000 must come through unchanged.
TEST(PolicyTest, ModifyAttrOfAPolicyWithEveryFieldFalseClearsAllSeventeenBits) {
  TKVLPolicyObject policy;
  for (const auto& info : PolicyFieldTable()) {
    // Fields with right 0, such as the password rules, take no part in ModifyAttr, and the integer
    // ones are not switches.
    if (info.right != 0) policy.SetField(info.field, false);
  }
  EXPECT_EQ(policy.ModifyAttr(0xFFFFFFFF), 0xFFFFFFFFu & ~0xF1FFFu);
  EXPECT_EQ(policy.GetAttr(), 0u);
}

TEST(PolicyTest, GetAttrAndIsPolicyEnabled) {
  TKVLPolicyObject policy;
  // The initial True switches give 0x10FF0 in ModifyAttr; GetAttr leaves out 0x10
  // (DictionaryCheck) and 0x800 (AllowPolicy), hence 0x107E0.
  EXPECT_EQ(policy.GetAttr(), 0x107E0u);
  EXPECT_TRUE(policy.IsPolicyEnabled(kRightRead));  // Null counts as enabled
  policy.SetField(pfAllowRead, "false");
  EXPECT_FALSE(policy.IsPolicyEnabled(kRightRead));
  // These two fields lie outside GetAttr's 15 bits, so IsPolicyEnabled answers true for them even
  // when they are False.
  policy.SetField(pfDictionaryCheck, false);
  policy.SetField(pfAllowPolicy, false);
  EXPECT_TRUE(policy.IsPolicyEnabled(kRightDictionaryCheck));
  EXPECT_TRUE(policy.IsPolicyEnabled(kRightPolicy));
  EXPECT_TRUE(policy.IsPolicyEnabled(kRightRead | kRightModify));  // not a single bit of GetAttr
  policy.SetField(pfAllowGrant, true);
  EXPECT_EQ(policy.GetAttr(), 0x117E0u);
}

// Once 0x2000 is present, the first position shows R or, without the read bit, X; the other
// positions show a letter or a dash. Bits 0x10 and 0x800 have no letter, so adding them to 0x2000
// still gives a lone X. Without 0x2000 the text is empty, even with the read bit set.
TEST(PolicyTest, RightsToTextTable) {
  struct Case {
    std::uint32_t flags;
    const char* text;
  };
  const Case cases[] = {
      {0x2003, "RM-------------"},
      {0x2000, "X--------------"},
      {0x1, ""},
      {0xFFFFFFFF, "RMIDCFAPESYGHLN"},
      {0x2000 | 0x10 | 0x800, "X--------------"},
      {0x2000 | 0x10000 | 0x1000, "X---------YG---"},
      {0x2000 | 0x80000 | 0x40000, "X------------LN"},
  };
  for (const auto& c : cases) EXPECT_EQ(RightsToText(c.flags), c.text) << std::hex << c.flags;
}

TEST(PolicyTest, SetFieldRefusesValuesOfTheWrongKind) {
  TKVLPolicyObject policy;
  EXPECT_THROW(policy.SetField(pfAllowRead, "maybe"), EVariantTypeCastError);
  EXPECT_TRUE(policy.Field(pfAllowRead).IsNull());
  EXPECT_THROW(policy.SetField(pfPolicyMinLength, "ten"), EVariantTypeCastError);
  // A numeric text is not enough for an integer field: "1.5" is refused rather than rounded, and
  // the earlier 10 stays.
  EXPECT_THROW(policy.SetField(pfPolicyMinLength, "1.5"), EVariantTypeCastError);
  EXPECT_EQ(policy.FieldAsInteger(pfPolicyMinLength), 10);
  policy.SetField(pfPolicyMinLength, "12");
  EXPECT_EQ(policy.FieldAsInteger(pfPolicyMinLength), 12);
  policy.SetField(pfPolicyMinLength, Variant::Null());
  EXPECT_EQ(policy.FieldAsInteger(pfPolicyMinLength), 0);  // Null reads as 0 where copied
  EXPECT_FALSE(policy.FieldAsBoolean(pfAllowRead));       // and as False
}

class PolicyXmlTest : public test::GermanLocaleTest, protected test::XmlFixture {};

TEST_F(PolicyXmlTest, InitialPolicyWritesOnlySetFields) {
  TKVLPolicyObject policy;
  auto node = Element();
  policy.SaveToXML(node);
  // The eight fields that start as Null are missing here, AllowRead and AllowGrant among them.
  // MustUseSecondPass is False, which counts as set, so it is written.
  EXPECT_EQ(node.AttributeNames(),
            (std::vector<std::string>{"Name", "ID", "Disabled", "PolicyForce", "PolicyMinLength",
                                      "PolicyIncludeAtLeast", "PolicyMinGroups", "PolicySelectedGroups",
                                      "DictionaryCheck", "AutoComplete", "AddonFill", "AddonSuggest", "AllowPrint",
                                      "AllowExport", "AllowSaveAs", "AllowPolicy", "AllowSynchronize",
                                      "MustUseSecondPass", "InfoClasses"}));
  EXPECT_EQ(*node.Attribute("PolicyForce"), "true");
  EXPECT_EQ(*node.Attribute("PolicyMinLength"), "10");
  EXPECT_EQ(*node.Attribute("MustUseSecondPass"), "false");
  // 2147483647 is 0x7FFFFFFF: every bit but the top one.
  EXPECT_EQ(*node.Attribute("InfoClasses"), "2147483647");
}

TEST_F(PolicyXmlTest, RoundTripKeepsNullAndTexts) {
  TKVLPolicyObject policy;
  // The field keeps the text it was given instead of turning it into a Boolean, so the same
  // upper-case "FALSE" must come back after loading.
  policy.SetField(pfAllowDelete, "FALSE");
  policy.SetField(pfAutoComplete, Variant::Null());
  policy.SetInfoClasses(0xFFFFFFFF);
  auto node = Element();
  policy.SaveToXML(node);

  TKVLPolicyObject back;
  back.SetField(pfAllowRead, true);  // absent in the element: becomes Null, not kept
  back.LoadFromXML(node);
  EXPECT_TRUE(back.Field(pfAllowRead).IsNull());
  EXPECT_TRUE(back.Field(pfAutoComplete).IsNull());
  EXPECT_EQ(VarToStrDef(back.Field(pfAllowDelete), ""), "FALSE");
  EXPECT_EQ(back.InfoClasses(), 0xFFFFFFFFu);
  EXPECT_EQ(back.ModifyAttr(0x2028), policy.ModifyAttr(0x2028));
  EXPECT_EQ(back.ItemFields(), policy.ItemFields());
}

// A signed text is accepted for the mask: -1 wraps to 0xFFFFFFFF instead of being refused.
TEST_F(PolicyXmlTest, NegativeInfoClassesKeepsItsLow32Bits) {
  TKVLPolicyObject policy;
  auto node = Element();
  policy.SaveToXML(node);
  node.SetAttribute("InfoClasses", "-1");
  policy.LoadFromXML(node);
  EXPECT_EQ(policy.InfoClasses(), 0xFFFFFFFFu);
}

TEST_F(PolicyXmlTest, InvalidValueIsRefusedWithThePolicyUnchanged) {
  struct Case {
    const char* attribute;
    const char* value;  // nullptr: remove the attribute
  };
  // The rows fail at different stages: a switch, an integer field, the mask and the base item's
  // AuthMode. An empty attribute is not the same as an absent one, so MustUseSecondPass="" is
  // refused, while InfoClasses is refused when absent too.
  const Case cases[] = {
      {"AllowRead", "yes"},      {"PolicyMinLength", "ten"}, {"PolicyMinGroups", "3.5"},
      {"InfoClasses", "all"},    {"InfoClasses", nullptr},   {"AuthMode", "x"},
      {"MustUseSecondPass", ""},
  };
  for (const auto& c : cases) {
    TKVLPolicyObject source;
    // The source differs from the target in AllowRead and in its name, so a load that stored some
    // values before failing would be noticed.
    source.SetField(pfAllowRead, true);
    source.SetName("changed");
    auto node = Element();
    source.SaveToXML(node);
    if (c.value != nullptr) {
      node.SetAttribute(c.attribute, c.value);
    } else {
      node.RemoveAttribute(c.attribute);
    }

    TKVLPolicyObject policy;
    policy.SetInfoClasses(5);
    const TKVLPolicyFields before = policy.PolicyFields();
    const TKVLItemFields item_before = policy.ItemFields();
    EXPECT_THROW(policy.LoadFromXML(node), EVariantTypeCastError) << c.attribute;
    EXPECT_EQ(policy.PolicyFields(), before) << c.attribute;
    EXPECT_EQ(policy.ItemFields(), item_before) << c.attribute;
  }
}

TEST(PolicyTest, AssignToCopiesEveryField) {
  TKVLPolicyObject source;
  // False replaces an initial Null here, so a copy that treated the two alike would fail the
  // comparison.
  source.SetField(pfAllowSeal, false);
  source.SetField(pfPolicyMinGroups, 2);
  source.SetInfoClasses(7);
  source.SetDescription("d");
  TKVLPolicyObject dest;
  dest.Assign(source);
  EXPECT_EQ(dest.PolicyFields(), source.PolicyFields());
  EXPECT_EQ(dest.Description(), "d");
}

TEST(PolicyTest, DefaultPolicyIsAddedOnce) {
  TKVLPolicyObjects policies;
  TKVLPolicyObject& first = policies.DefaultPolicy();
  EXPECT_EQ(policies.Count(), 1u);
  EXPECT_EQ(&policies.DefaultPolicy(), &first);
  EXPECT_EQ(first.PolicyFields(), InitialPolicyFields());
  EXPECT_EQ(first.GetParent(), nullptr);
  TKVLPolicyObject parent;
  policies.SetParent(&parent);
  // The parent is looked up through the collection at the time of the call, so a policy added
  // before SetParent sees it too. A policy outside a collection has none.
  EXPECT_EQ(first.GetParent(), &parent);
  TKVLPolicyObject loose;
  EXPECT_EQ(loose.GetParent(), nullptr);
}

}  // namespace
}  // namespace kx
