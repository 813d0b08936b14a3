/*
 * The tests look up published properties by name in the class info of TTestContainer and hand the
 * descriptors, together with an object, to the default, stored, conversion and copy routines. They
 * pin down the type names, the ranges accepted on writing and the text form of sets. The second
 * half works on TCollection: creating, inserting, moving, extracting and copying items, where
 * TWatchedItem logs each change of owner it is told about. Objects are built afresh in every test,
 * so no test depends on another.
 */
#include "core/storage/classlib/property_descriptors.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/base/exceptions.h"
#include "tests/support/settings_test_classes.h"

namespace kx {
namespace {

using test::TTestContainer;
using test::TTestItem;

TEST(PropertyDescriptors, AncestorsComeFirstAndLookupIgnoresCase) {
  const auto& props = TTestContainer::StaticClassInfo().Properties();
  // A shorter list must end the test here, because the next lines index it without a check.
  ASSERT_GE(props.size(), 3u);
  EXPECT_EQ(props[0]->name, "Name");
  EXPECT_EQ(props[1]->name, "Tag");
  EXPECT_EQ(props[2]->name, "Enabled");
  // The lookup ignores case, but the descriptor still reports the declared spelling "Ratio".
  const auto* p = TTestContainer::StaticClassInfo().FindProperty("rATIO");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "Ratio");
  EXPECT_EQ(TTestContainer::StaticClassInfo().FindProperty("Nope"), nullptr);
  EXPECT_TRUE(TTestContainer::StaticClassInfo().InheritsFrom(TComponent::StaticClassInfo()));
}

// One row: the property to look up, then the type name and kind its descriptor must report.
struct TypeCase {
  const char* property;
  const char* type_name;
  TTypeKind kind;
};

// Each row runs as a test of its own, so one wrong descriptor does not hide the others.
class PropertyTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(PropertyTypes, NameAndKindAreThoseOfTheClassLibrary) {
  const auto* p = TTestContainer::StaticClassInfo().FindProperty(GetParam().property);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type_name, GetParam().type_name);
  EXPECT_EQ(p->kind, GetParam().kind);
}

// The kind can't be guessed from the type name: Boolean is an enumeration, TDateTime a float, and
// both Cardinal and Byte share tkInteger with Integer. The lambda names each test after its
// property, so a property may appear only once and must be a valid test name.
INSTANTIATE_TEST_SUITE_P(
    Container, PropertyTypes,
    ::testing::Values(TypeCase{"Tag", "NativeInt", TTypeKind::tkInt64},
                      TypeCase{"Enabled", "Boolean", TTypeKind::tkEnumeration},
                      TypeCase{"Count", "Integer", TTypeKind::tkInteger},
                      TypeCase{"Mask", "Cardinal", TTypeKind::tkInteger},
                      TypeCase{"Level", "Byte", TTypeKind::tkInteger},
                      TypeCase{"Mode", "TTestMode", TTypeKind::tkEnumeration},
                      TypeCase{"Flags", "TTestFlags", TTypeKind::tkSet},
                      TypeCase{"Ratio", "Double", TTypeKind::tkFloat},
                      TypeCase{"Stamp", "TDateTime", TTypeKind::tkFloat},
                      TypeCase{"Title", "string", TTypeKind::tkUString},
                      TypeCase{"Big", "Int64", TTypeKind::tkInt64},
                      TypeCase{"Lines", "TStrings", TTypeKind::tkClass},
                      TypeCase{"Items", "TTestItems", TTypeKind::tkClass},
                      TypeCase{"Sub", "TTestSub", TTypeKind::tkClass}),
    [](const auto& param_info) { return std::string(param_info.param.property); });

TEST(PropertyDescriptors, DefaultAndStoredRules) {
  TTestContainer c;
  const auto& info = c.ClassInfo();
  // The result of FindProperty is dereferenced unchecked, so only names that exist may be passed.
  auto is_default = [&](const char* name) { return IsDefaultPropertyValue(c, *info.FindProperty(name)); };
  EXPECT_TRUE(is_default("Enabled"));
  EXPECT_FALSE(is_default("Count")) << "no declared default: always written";
  EXPECT_TRUE(is_default("Mask"));
  EXPECT_TRUE(is_default("Ratio"));
  EXPECT_TRUE(is_default("Title"));
  EXPECT_TRUE(is_default("Big"));
  EXPECT_TRUE(is_default("Tag"));
  EXPECT_FALSE(is_default("Lines")) << "an object that is there is written";
  // Each of the five now differs from the value that counted as default above, which shows that
  // the answer depends on the object's current state.
  c.Enabled = false;
  c.Mask = 16;
  c.Ratio = 0.5;
  c.Title = "t";
  c.Big = -1;
  for (const char* name : {"Enabled", "Mask", "Ratio", "Title", "Big"}) EXPECT_FALSE(is_default(name)) << name;

  // Whether a property is stored is asked per object: Secret changes from not stored to stored
  // when its value goes from "hidden" to "shown", with the same descriptor.
  EXPECT_FALSE(IsStoredProp(c, *info.FindProperty("Name")));
  c.Secret = "hidden";
  EXPECT_FALSE(IsStoredProp(c, *info.FindProperty("Secret")));
  c.Secret = "shown";
  EXPECT_TRUE(IsStoredProp(c, *info.FindProperty("Secret")));
}

TEST(PropertyDescriptors, AccessorsConvertAndCheckRanges) {
  TTestContainer c;
  const auto& info = c.ClassInfo();
  info.FindProperty("Mode")->set_ordinal(c, 2);
  EXPECT_EQ(c.Mode, test::TTestMode::tmAuto);
  // 4294967295 is the largest unsigned 32-bit value; it has to arrive whole although it would not
  // fit a signed 32-bit integer.
  info.FindProperty("Mask")->set_ordinal(c, 0xFFFFFFFFLL);
  EXPECT_EQ(c.Mask, 0xFFFFFFFFU);
  // Each value is the first one out of range: 256 follows the largest byte, 3 follows tmAuto (2),
  // and 0x80000000 is 2147483648, one above the largest signed 32-bit integer.
  EXPECT_THROW(info.FindProperty("Level")->set_ordinal(c, 256), EConvertError);
  EXPECT_THROW(info.FindProperty("Mode")->set_ordinal(c, 3), EConvertError);
  EXPECT_THROW(info.FindProperty("Count")->set_ordinal(c, 0x80000000LL), EConvertError);
  // The refused 256 must not have been stored in truncated or any other form.
  EXPECT_EQ(c.Level, 0);
}

// Bit 0 stands for a, bit 1 for b and bit 2 for c. Parsing is more lenient than writing: "[C, a]"
// has brackets, a blank and another letter case, and still gives 4 + 1 = 0b101.
TEST(PropertyDescriptors, EnumerationAndSetText) {
  const auto& flags = test::TestFlagType();
  EXPECT_EQ(SetToString(flags, 0b011), "a,b");
  EXPECT_EQ(SetToString(flags, 0), "");
  EXPECT_EQ(StringToSet(flags, "a,b"), 0b011u);
  EXPECT_EQ(StringToSet(flags, "[C, a]"), 0b101u);
  EXPECT_EQ(StringToSet(flags, ""), 0u);
  EXPECT_EQ(StringToSet(flags, "[]"), 0u);
  // One unknown element fails the whole text, whereas GetEnumValue below answers an unknown name
  // with -1.
  EXPECT_THROW(StringToSet(flags, "a,x"), EPropertyConvertError);
  EXPECT_EQ(GetEnumName(ordinal_types::Boolean(), 1), "True");
  EXPECT_EQ(GetEnumValue(ordinal_types::Boolean(), "false"), 0);
  EXPECT_EQ(GetEnumValue(test::TestModeType(), "tmNone"), -1);
}

TEST(PropertyDescriptors, AssignPublishedCopiesDeeply) {
  TTestContainer a;
  a.Count = 5;
  a.Flags = 0b100;
  a.Title = "title";
  a.Lines.Add("l1");
  a.AddItem("one", 1);
  a.AddItem("two", 2);
  a.Sub.Depth = 9;
  TTestContainer b;
  // The target starts with an item of its own, so a copy that appended would end with three items
  // instead of two.
  b.AddItem("old", 0);
  AssignPublished(a, b);
  EXPECT_EQ(b.Count, 5);
  EXPECT_EQ(b.Flags, 0b100u);
  EXPECT_EQ(b.Title, "title");
  EXPECT_EQ(b.Lines.Lines, a.Lines.Lines);
  ASSERT_EQ(b.Items.Count(), 2u);
  // Different addresses show that the items were created anew and are not shared between the
  // containers.
  EXPECT_NE(&b.Items.Items(0), &a.Items.Items(0));
  EXPECT_EQ(b.Items.ItemAs<TTestItem>(1).Caption, "two");
  EXPECT_EQ(b.Sub.Depth, 9);

  TComponent plain;
  EXPECT_THROW(AssignPublished(a, plain), Exception) << "a component is not a TTestContainer";
}

TEST(PropertyDescriptors, CollectionCreatesItemsOfItsClass) {
  // The collection gets only the class info, so Add has to create the right class from that.
  TCollection items(TTestItem::StaticClassInfo());
  auto& item = items.Add();
  EXPECT_EQ(item.ClassName(), "TTestItem");
  EXPECT_EQ(items.Count(), 1u);
  items.Clear();
  EXPECT_EQ(items.Count(), 0u);
}

// An item that records the collection changes it is told about.
class TWatchedItem : public TCollectionItem {
public:
  // The info is built on the first call and links to the parent's info. It adds no properties, and
  // its factory lets a collection create items of this class.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info("TWatchedItem", &TCollectionItem::StaticClassInfo(), {},
                                 props::Factory<TWatchedItem>());
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::vector<std::pair<TCollection*, TCollection*>> changes;  // (old, new)

protected:
  // The entry is made before the inherited call, since afterwards Collection() would already
  // return the new owner and the old one would be lost.
  void SetCollection(TCollection* value) override {
    changes.emplace_back(Collection(), value);
    TCollectionItem::SetCollection(value);
  }
};

TEST(PropertyDescriptors, CollectionItemsKnowTheirCollectionAndMove) {
  TCollection a(TWatchedItem::StaticClassInfo());
  TCollection b(TWatchedItem::StaticClassInfo());
  // The casts hold because both collections create TWatchedItem. Inserting at 0 pushes first from
  // index 0 to index 1.
  auto& first = static_cast<TWatchedItem&>(a.Add());
  auto& second = static_cast<TWatchedItem&>(a.Insert(0));
  EXPECT_EQ(first.Collection(), &a);
  EXPECT_EQ(first.changes, (std::vector<std::pair<TCollection*, TCollection*>>{{nullptr, &a}}));
  EXPECT_EQ(second.Index(), 0);
  EXPECT_EQ(first.Index(), 1);

  // Index 1 of a is first; it goes to the end of b, which is empty, and so gets index 0 there.
  a.MoveItem(1, b);
  EXPECT_EQ(first.Collection(), &b);
  EXPECT_EQ(first.changes.back(), std::make_pair(&a, &b)) << "the old collection is still visible to the hook";
  EXPECT_EQ(a.Count(), 1u);
  EXPECT_EQ(b.IndexOf(first), 0);
  a.MoveItem(0, a);  // onto itself: nothing happens
  // The single entry dates from the insertion; a move within the same place must not call the
  // hook.
  EXPECT_EQ(second.changes.size(), 1u);

  // Extract hands ownership to the caller, and taken keeps the object alive for the checks on
  // first that follow.
  auto taken = b.Extract(0);
  EXPECT_EQ(taken.get(), &first);
  EXPECT_EQ(first.Collection(), nullptr);
  EXPECT_EQ(first.Index(), -1);
  EXPECT_EQ(b.Count(), 0u);

  a.Delete(0);
  EXPECT_EQ(a.Count(), 0u);
  // With a empty, index 0 is no longer valid for deleting or moving, and 1 lies beyond the only
  // possible insert position, 0.
  EXPECT_THROW(a.Delete(0), Exception);
  EXPECT_THROW(a.Insert(1), Exception);
  EXPECT_THROW(a.MoveItem(0, b), Exception);
}

// Loading appends every entry of a folder and every user one at a time: a collection of a
// hundred thousand items is built, moved and read back whole and in order.
TEST(PropertyDescriptors, HundredThousandItemsKeepTheirOrderAndOwner) {
  constexpr std::int32_t kCount = 100'000;
  TCollection items(TTestItem::StaticClassInfo());
  // Values 1 to 99999 are appended and 0 is then put in front, so position i must hold the value
  // i.
  for (std::int32_t i = 1; i < kCount; ++i) static_cast<TTestItem&>(items.Add()).Value = i;
  static_cast<TTestItem&>(items.Insert(0)).Value = 0;
  ASSERT_EQ(items.Count(), static_cast<std::size_t>(kCount));
  for (std::int32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(items.ItemAs<TTestItem>(static_cast<std::size_t>(i)).Value, i);
    ASSERT_EQ(items.Items(static_cast<std::size_t>(i)).Collection(), &items);
  }
  EXPECT_EQ(items.Items(kCount - 1).Index(), kCount - 1);

  // From the back, so that each move leaves the source without shifting it.
  TCollection target(TTestItem::StaticClassInfo());
  // The test compares before it decrements: with three items the body sees 2, 1 and 0, and the
  // unsigned counter is not used after it wraps.
  for (std::size_t left = items.Count(); left-- > 0;) items.MoveItem(left, target);
  EXPECT_EQ(items.Count(), 0u);
  ASSERT_EQ(target.Count(), static_cast<std::size_t>(kCount));
  for (std::int32_t i = 0; i < kCount; ++i) {
    // Moving from the back reverses the order, so position 0 now holds 99999.
    ASSERT_EQ(target.ItemAs<TTestItem>(static_cast<std::size_t>(i)).Value, kCount - 1 - i);
    ASSERT_EQ(target.Items(static_cast<std::size_t>(i)).Collection(), &target);
  }
}

TEST(PropertyDescriptors, AssignPublishedOfACollectionCopiesItsItems) {
  TTestContainer source;
  source.AddItem("one", 1);
  source.AddItem("two", 2);
  TCollection copy(TTestItem::StaticClassInfo());
  // This item must be gone after the copy, or the count would be 3.
  copy.Add();
  AssignPublished(source.Items, copy);
  ASSERT_EQ(copy.Count(), 2u);
  EXPECT_EQ(copy.ItemAs<TTestItem>(1).Caption, "two");
  // The copied items must name copy as their owner, not the collection they were copied from.
  EXPECT_EQ(copy.Items(1).Collection(), &copy);
}

}  // namespace
}  // namespace kx
