/*
 * Checks the collection on small trees, built in a fresh TestDocument for each case. Items are
 * mostly made with Add, and IsGroup is set by hand where a search or count has to descend, since
 * those walks skip the SubItems of any other item. Look-up results are compared by address, so a
 * match must be the very item in the tree and not an equal one.
 */
#include "core/storage/document/entry_items.h"

#include <gtest/gtest.h>

#include "tests/support/entry_test_document.h"

namespace kx {
namespace {

using test::TestDocument;

TEST(Info2ItemsTest, AddGivesDistinctFingerprints) {
  TestDocument doc;
  const TInfo2Item& a = doc.Passwords.Add();
  const TInfo2Item& b = doc.Passwords.Add();
  EXPECT_EQ(a.FingerPrint.size(), 36u);
  EXPECT_EQ(b.FingerPrint.size(), 36u);
  EXPECT_NE(a.FingerPrint, b.FingerPrint);
}

TEST(Info2ItemsTest, AddInheritsTheFoldersCheckValueOrAtTheRootTheDocuments) {
  TestDocument doc;
  doc.Hash = "aaaa";
  TInfo2Item& folder = doc.Passwords.Add();
  EXPECT_EQ(folder.Hash, "aaaa");
  folder.IsGroup = true;
  folder.Hash = "bbbb";
  // The nearest folder decides: the child gets "bbbb" although the document still has "aaaa".
  EXPECT_EQ(folder.SubItems().Add().Hash, "bbbb");
  TInfo2Items loose;
  EXPECT_EQ(loose.Add().Hash, "");
  EXPECT_TRUE(doc.Passwords.Insert(0).FingerPrint.empty()) << "Insert gives no identity";
  EXPECT_TRUE(doc.Passwords.Items(0).Hash.empty());
}

TEST(Info2ItemsTest, NewItemsTakeTheDocumentOfTheirCollection) {
  TestDocument doc;
  TInfo2Item& folder = doc.Passwords.Add();
  EXPECT_EQ(folder.SubItems().PassFile(), &doc);
  EXPECT_EQ(folder.HistoryItems().PassFile(), &doc);
  EXPECT_EQ(folder.SubItems().GetOwner(), &folder);
  // Having no owner, a history list takes the document's check value in Add and not that of the
  // entry holding the list.
  EXPECT_EQ(folder.HistoryItems().GetOwner(), nullptr);
  TInfo2Item& child = folder.SubItems().Add();
  EXPECT_EQ(child.Document(), &doc);
  EXPECT_EQ(child.SubItems().PassFile(), &doc);
}

TEST(Info2ItemsTest, FindStaysInItsOwnCollection) {
  TestDocument doc;
  TInfo2Item& folder = doc.Passwords.Add();
  folder.IsGroup = true;
  folder.ID = "Folder";
  folder.SubItems().Add().ID = "Bank";
  TInfo2Item& mail = doc.Passwords.Add();
  mail.ID = "Mail";
  EXPECT_EQ(doc.Passwords.Find("mail"), &mail);
  EXPECT_EQ(doc.Passwords.Find("bank"), nullptr);
  EXPECT_EQ(folder.SubItems().Find("BANK"), &folder.SubItems().Items(0));
}

TEST(Info2ItemsTest, FindByFingerSearchesSubFoldersOnlyWhenRecursive) {
  TestDocument doc;
  TInfo2Item& top = doc.Passwords.Add();
  top.IsGroup = true;
  TInfo2Item& inner = top.SubItems().Add();
  inner.IsGroup = true;
  TInfo2Item& deep = inner.SubItems().Add();
  TInfo2Item& last = doc.Passwords.Add();
  std::string lower = deep.FingerPrint;
  // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(doc.Passwords.FindByFinger(deep.FingerPrint, false), nullptr);
  EXPECT_EQ(doc.Passwords.FindByFinger(lower, true), &deep);
  EXPECT_EQ(doc.Passwords.FindByFinger(last.FingerPrint, false), &last);
  EXPECT_EQ(doc.Passwords.FindByFinger("", true), nullptr);
  EXPECT_EQ(doc.Passwords.FindByFinger("00000000-0000-0000-0000-000000000000", true), nullptr);
}

TEST(Info2ItemsTest, FindByFingerTakesTheFirstInDepthFirstOrder) {
  TestDocument doc;
  TInfo2Item& folder = doc.Passwords.Add();
  folder.IsGroup = true;
  TInfo2Item& nested = folder.SubItems().Add();
  TInfo2Item& later = doc.Passwords.Add();
  // The walk goes folder, nested, later; finishing the root level before descending would return
  // later instead.
  later.FingerPrint = nested.FingerPrint;  // the nested one comes first in the walk
  EXPECT_EQ(doc.Passwords.FindByFinger(nested.FingerPrint, true), &nested);
}

TEST(Info2ItemsTest, CountsOfASmallTree) {
  TestDocument doc;
  TInfo2Item& folder = doc.Passwords.Add();
  folder.IsGroup = true;
  folder.SubItems().Add();
  folder.SubItems().Add().SetInfoClass(icDocument);
  doc.Passwords.Add();
  doc.Passwords.UpdateItemsCount();
  // One folder; the entries are the two inside it plus the one at the root, and the document is
  // among those 3.
  EXPECT_EQ(doc.Passwords.GroupsCount(), 1);
  EXPECT_EQ(doc.Passwords.ItemsCount(), 3);
  EXPECT_EQ(doc.Passwords.DocumentsCount(), 1);
  EXPECT_EQ(folder.SubItems().ItemsCount(), 0) << "collections below keep their counters";
  // Gives 2 while the stored counter of the same collection is still 0, so it does not depend on
  // UpdateItemsCount having run there.
  EXPECT_EQ(folder.GetPasswordsCount(), 2);
  EXPECT_EQ(folder.GetGroupsCount(), 0);
}

TEST(Info2ItemsTest, IdOfARootCollectionIsTheClassNameAndCannotChange) {
  TestDocument doc;
  EXPECT_EQ(doc.Passwords.ID(), "TInfo2Items");
  doc.Passwords.SetID("renamed");
  EXPECT_EQ(doc.Passwords.ID(), "TInfo2Items");
  TInfo2Item& folder = doc.Passwords.Add();
  folder.ID = "A";
  // Setting the ID through a folder's collection writes to the folder itself; the collection
  // stores no ID of its own.
  folder.SubItems().SetID("B");
  EXPECT_EQ(folder.ID, "B");
  EXPECT_EQ(folder.SubItems().ID(), "B");
}

TEST(Info2ItemsTest, FindByDateMatchesWithinAMillisecond) {
  TestDocument doc;
  TInfo2Item& a = doc.Passwords.Add();
  a.SetCDate(45000.25);
  // Half a millisecond is inside the limit, two are outside. Near 45000 a double steps by about
  // 0.6 microseconds, so rounding cannot tip either result.
  EXPECT_EQ(doc.Passwords.FindByDate(45000.25 + 0.5 / 86'400'000.0), &a);
  EXPECT_EQ(doc.Passwords.FindByDate(45000.25 + 2.0 / 86'400'000.0), nullptr);
}

}  // namespace
}  // namespace kx
