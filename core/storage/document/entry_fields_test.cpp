/*
 * Exercises the custom-field and transaction-number lists in memory, without an owning entry or a
 * document, so the values here are protected with the built-in string key. Each test builds its
 * own list, changes items through the references that Add returns, and checks lookup, numbering,
 * copying or the choice of the active number. Some references are used after further Add calls, so
 * the tests also rely on items keeping their address while a list grows.
 */
#include "core/storage/document/entry_fields.h"

#include <gtest/gtest.h>

#include "core/base/exceptions.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/document/entry_item.h"

namespace kx {
namespace {

TEST(PswFieldsTest, FindIndexOfAndInputIdIgnoreLetterCase) {
  TPswFields fields;
  TPswField& user = fields.Add();
  user.name = "Benutzer";
  user.InputId = "login-name";
  TPswField& pin = fields.Add();
  pin.name = "PIN";
  EXPECT_TRUE(user.Visible) << "new fields start visible";
  EXPECT_EQ(fields.Find("benutzer"), &user);
  EXPECT_EQ(fields.IndexOf("pin"), 1);
  EXPECT_EQ(fields.IndexOf("none"), -1);
  EXPECT_EQ(fields.FindByInputId("LOGIN-NAME"), &user);
  EXPECT_EQ(fields.FindByInputId(""), nullptr) << "pin has an empty input id";
  EXPECT_TRUE(pin.IsThisNameExists("BENUTZER"));
  EXPECT_FALSE(pin.IsThisNameExists("pin")) << "the field itself does not count";
}

TEST(PswFieldsTest, AssignCopiesEverythingButTheTabOrder) {
  TPswFields fields;
  TPswField& source = fields.Add();
  source.name = "n";
  source.SetValue("v");
  source.Visible = false;
  source.InputId = "i";
  source.TabOrder = 4;
  TPswField& dest = fields.Add();
  source.AssignTo(dest);
  EXPECT_EQ(dest.name, "n");
  EXPECT_EQ(dest.Value, source.Value);
  EXPECT_FALSE(dest.Visible);
  EXPECT_EQ(dest.InputId, "i");
  EXPECT_EQ(dest.TabOrder, 0);
  TTANItem tan;
  // A TTANItem is a collection item too, but a field copies itself only into another field and
  // raises for the rest.
  EXPECT_THROW(source.AssignTo(tan), EConvertError);
}

TEST(PswFieldsTest, GlobalFieldsUseTheStringKey) {
  TPswFields global;
  TPswField& field = global.Add();
  field.SetValue("shared");
  // Comparing protected forms works because protecting the same text twice gives the same result;
  // IsUnique depends on that as well.
  EXPECT_EQ(field.Value, ProtectString("shared"));
  EXPECT_EQ(field.GetValue(), "shared");
}

TEST(TANItemsTest, AddNumbersAfterTheHighestNumberOrTheCount) {
  TTANItems tans;
  EXPECT_EQ(tans.GetLastNumber(), "1");
  EXPECT_EQ(tans.Add().sNumber, "1");
  EXPECT_EQ(tans.Add().sNumber, "2");
  tans.Delete(0);
  // One item is left and it is numbered 2, so the highest number decides: 2 + 1 = 3, where the
  // count alone would give 2 again.
  EXPECT_EQ(tans.Add().sNumber, "3");
  tans.Items(0).sNumber = "7";
  EXPECT_EQ(tans.GetLastNumber(), "8");
  for (std::size_t i = 0; i < tans.Count(); ++i) tans.Items(i).sNumber = "1";
  EXPECT_EQ(tans.GetLastNumber(), "3");  // two items numbered 1: the count wins
  tans.Items(0).sNumber = "abc";
  // "abc" counts as 0 and the other item is still numbered 1, so the count of two is the larger: 2
  // + 1 = 3.
  EXPECT_EQ(tans.GetLastNumber(), "3");
}

TEST(TANItemsTest, ValuesUseTheStringKeyAndFindWorks) {
  TTANItems tans;
  TTANItem& tan = tans.Add();
  tan.SetValue("123456");
  EXPECT_EQ(tan.Value, ProtectString("123456"));
  EXPECT_EQ(tan.GetValue(), "123456");
  EXPECT_FALSE(tans.IsUnique(ProtectString("123456")));
  EXPECT_TRUE(tans.IsUnique(ProtectString("654321")));
  EXPECT_EQ(tans.Find("1"), &tan);
  EXPECT_EQ(tans.Find("2"), nullptr);
}

TEST(TANItemsTest, ActiveTanFallsBackToTheFirstUnused) {
  TTANItems tans;
  TTANItem& first = tans.Add();
  TTANItem& second = tans.Add();
  EXPECT_EQ(tans.GetActiveTAN(), &first);
  first.Used = 45000;
  EXPECT_EQ(tans.GetActiveTAN(), &second);
  second.Used = 45001;
  EXPECT_EQ(tans.GetActiveTAN(), nullptr);
  second.Used = 1.0;
  tans.SetActiveTAN(&second);
  EXPECT_EQ(tans.GetActiveTAN(), &second) << "Used 1.0 still counts as active";
  second.Used = 45001;
  EXPECT_EQ(tans.GetActiveTAN(), nullptr);
  second.Used = 0;
  // The first item is already used, so with the active one gone there is nothing left to fall back
  // to.
  tans.Delete(1);  // a deleted active item is never handed out
  EXPECT_EQ(tans.GetActiveTAN(), nullptr);
}

TEST(TANItemsTest, AssignCopiesAllFields) {
  TTANItems tans;
  TTANItem& source = tans.Add();
  source.SetValue("999");
  source.Used = 45000.5;
  source.Amount = 125'5000;  // 125.50
  source.Comment = "rent";
  source.CCode = "X1";
  TTANItems copy;
  AssignPublished(tans, copy);
  ASSERT_EQ(copy.Count(), 1u);
  const TTANItem& dest = copy.Items(0);
  EXPECT_EQ(dest.sNumber, "1");
  EXPECT_EQ(dest.GetValue(), "999");
  EXPECT_EQ(dest.Used, 45000.5);
  EXPECT_EQ(dest.Amount, 125'5000);
  EXPECT_EQ(dest.Comment, "rent");
  EXPECT_EQ(dest.CCode, "X1");
  const TPropInfo* amount = TTANItem::StaticClassInfo().FindProperty("Amount");
  ASSERT_NE(amount, nullptr);
  // The field holds 1,255,000 units, which the published property turns into 1,255,000 / 10,000 =
  // 125.5.
  EXPECT_DOUBLE_EQ(amount->get_float(source), 125.5);
}

}  // namespace
}  // namespace kx
