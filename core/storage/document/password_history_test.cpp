/*
 * Exercises the password history from outside: the form of the hash, trimming to a limit, and
 * lookup by hash. Expected hashes come from GetHash itself, so no digest is fixed here and the
 * tests check consistency rather than a particular algorithm. A fake clock supplies the time where
 * a date is compared.
 */
#include "core/storage/document/password_history.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/fake_clock.h"

namespace kx {
namespace {

bool IsUpperHex32(const std::string& text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

TEST(MPHistoryTest, GetHashIs32UpperCaseHexDigitsAndDependsOnThePassword) {
  const std::string a = TMPHistoryItems::GetHash("secret");
  EXPECT_TRUE(IsUpperHex32(a)) << a;
  EXPECT_EQ(TMPHistoryItems::GetHash("secret"), a);
  EXPECT_NE(TMPHistoryItems::GetHash("Secret"), a);
  EXPECT_NE(TMPHistoryItems::GetHash("secret2"), a);
}

TEST(MPHistoryTest, AddNewOfAnEmptyPasswordAddsNothing) {
  TMPHistoryItems history;
  EXPECT_EQ(history.AddNew("", 5), nullptr);
  EXPECT_EQ(history.Count(), 0u);
  EXPECT_EQ(history.GetPassAge(), 0);
}

TEST(MPHistoryTest, AddNewDropsTheOldestBeyondTheMaximum) {
  test::ScopedFakeClock clock;
  TMPHistoryItems history;
  for (int day = 1; day <= 3; ++day) {
    clock->SetLocal({2024, 1, day, 12, 0, 0, 0});
    // At a limit of 3 these three additions trim nothing, so each must return its item.
    ASSERT_NE(history.AddNew(SecureString("pw" + std::to_string(day)), 3), nullptr);
  }
  clock->SetLocal({2024, 1, 4, 12, 0, 0, 0});
  // The fourth addition pushes out "pw1": index 0 becomes "pw2" and the new item ends at index 2.
  const TMPHistoryItem* item = history.AddNew("pw4", 3);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(history.Count(), 3u);
  EXPECT_EQ(history.Items(0).Hash, TMPHistoryItems::GetHash("pw2"));
  // Compares addresses: the returned pointer must still refer to the stored item after an older
  // one was deleted.
  EXPECT_EQ(&history.Items(2), item);
  EXPECT_EQ(item->Hash, TMPHistoryItems::GetHash("pw4"));
  EXPECT_DOUBLE_EQ(history.GetPassAge(), EncodeDateTime({2024, 1, 4, 12, 0, 0, 0}));
}

TEST(MPHistoryTest, AddNewWithAMaximumBelowOneKeepsNothing) {
  TMPHistoryItems history;
  // One item exists beforehand, so a limit of 0 has to remove the old entry as well as the new
  // one.
  history.AddNew("a", 5);
  EXPECT_EQ(history.AddNew("b", 0), nullptr);
  EXPECT_EQ(history.Count(), 0u);
}

TEST(MPHistoryTest, FindByHashIgnoresLetterCase) {
  TMPHistoryItems history;
  history.AddNew("first", 10);
  const TMPHistoryItem* second = history.AddNew("second", 10);
  // Stored hashes are upper case, so a lower-case copy matches only if the comparison ignores
  // case.
  std::string lower = TMPHistoryItems::GetHash("second");
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_EQ(history.FindByHash(lower), second);
  EXPECT_EQ(history.FindByHash(TMPHistoryItems::GetHash("third")), nullptr);
}

}  // namespace
}  // namespace kx
