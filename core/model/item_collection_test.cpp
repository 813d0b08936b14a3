/*
 * Exercises the collection through its typed wrapper: lookups, unique names, the lifetime of
 * removed items and the count that needs no lock. Items are made inside the collection and then
 * used by reference, which works because the list holds pointers and its growth does not move the
 * items.
 */
#include "core/model/item_collection.h"

#include <gtest/gtest.h>

#include "core/base/text_case.h"

namespace kx {
namespace {

using Items = TKVLItemCollection<TKVLItem>;

// The name is set after the item has joined, and names are not checked for duplicates, so "Sales"
// and "sales" can coexist.
TKVLItem& AddNamed(Items& items, const std::string& name) {
  TKVLItem& item = items.Add();
  item.SetName(name);
  return item;
}

TEST(ItemCollectionTest, LookupsIgnoreCase) {
  Items items;
  TKVLItem& sales = AddNamed(items, "Sales");
  sales.SetGUID("ab12");
  sales.SetAzureId("az-1");
  TKVLItem& second = AddNamed(items, "sales");
  EXPECT_EQ(items.FindByName("SALES"), &sales);  // the first in collection order
  // Generated identifiers are upper case, so lower-casing one gives a really different text to
  // look up.
  EXPECT_EQ(items.FindByID(AsciiLower(second.ID())), &second);
  EXPECT_EQ(items.FindByGUID("AB12"), &sales);
  EXPECT_EQ(items.FindByAzureId("AZ-1"), &sales);
  EXPECT_EQ(items.FindByName("Sale"), nullptr);
  EXPECT_EQ(items.FindByName(""), nullptr);  // empty against non-empty
}

TEST(ItemCollectionTest, EmptyTextsMatchEachOther) {
  Items items;
  TKVLItem& named = AddNamed(items, "x");
  named.SetGUID("g");
  TKVLItem& bare = items.Add();
  // The first item has both a name and a GUID, so an empty search text must pass over it.
  EXPECT_EQ(items.FindByName(""), &bare);
  EXPECT_EQ(items.FindByGUID(""), &bare);
}

TEST(ItemCollectionTest, GetNameAndGetUniqueName) {
  Items items;
  const TKVLItem& group = AddNamed(items, "Group");
  AddNamed(items, "group2");
  EXPECT_EQ(items.GetUniqueName("Group"), "Group3");
  EXPECT_EQ(items.GetUniqueName("Other"), "Other2");
  EXPECT_EQ(items.GetName(group.ID()), "Group");
  EXPECT_EQ(items.GetName("nope"), "<Unknown>");
  std::vector<std::string> names;
  for (const TKVLItem& item : items) names.push_back(item.Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Group", "group2"}));
}

TEST(ItemCollectionTest, RemovedItemStaysAliveForItsHolders) {
  Items items;
  AddNamed(items, "a");
  TKVLItem& b = AddNamed(items, "b");
  // The shared pointer has to be taken while the item is still listed; without it Remove would
  // destroy b and the later checks would use a dead object.
  std::shared_ptr<TKVLItem> held = items.SharedOf(&b);
  EXPECT_EQ(b.Collection(), &items);
  EXPECT_TRUE(items.Remove(&b));
  EXPECT_FALSE(items.Remove(&b));
  EXPECT_EQ(items.Count(), 1u);
  EXPECT_EQ(held->Name(), "b");
  EXPECT_EQ(held->Collection(), nullptr);
  // One item is left, so index 1 is the first one out of range.
  EXPECT_THROW(items.Items(1), Exception);
  items.Add(held);  // a detached item may join again
  EXPECT_EQ(items.Count(), 2u);
  EXPECT_THROW(items.Add(held), Exception);  // but not twice
}

TEST(ItemCollectionTest, TheCountWithoutLockFollowsEveryChange) {
  Items items;
  const auto same = [&] { EXPECT_EQ(items.CountWithoutLock(), items.Count()); };
  same();
  TKVLItem& a = AddNamed(items, "a");
  AddNamed(items, "b");
  AddNamed(items, "c");
  same();
  // Delete, Remove and Clear are each followed by a check.
  items.Delete(2);
  same();
  items.Remove(&a);
  same();
  items.Clear();
  same();
  EXPECT_EQ(items.CountWithoutLock(), 0u);
}

TEST(ItemCollectionTest, ClearDetachesItems) {
  std::shared_ptr<TKVLItem> held;
  {
    Items items;
    held = items.SharedOf(&AddNamed(items, "a"));
    items.Clear();
    EXPECT_EQ(held->Collection(), nullptr);
    // This item stays in the collection, so the destructor has to detach it, where the first one
    // was detached by Clear.
    held = items.SharedOf(&AddNamed(items, "b"));
  }
  EXPECT_EQ(held->Collection(), nullptr);  // the collection is gone; no dangling pointer
}

}  // namespace
}  // namespace kx
