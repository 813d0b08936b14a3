/*
 * Pins down the conversion rules of Variant by feeding small values through the VarTo...Def
 * functions and comparing results. The cases separate Null, which yields the caller's default,
 * from Empty, which yields a zero value, and show which texts are refused with an exception and
 * which fall back. The last tests tie Variant to TVariantValue and to XML attributes.
 */
#include "core/model/variant.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(VariantTest, NullGivesTheDefaultAndEmptyGivesZero) {
  const Variant null = Variant::Null();
  EXPECT_EQ(VarToStrDef(null, "d"), "d");
  EXPECT_TRUE(VarToBoolDef(null, true));
  EXPECT_EQ(VarToIntDef(null, 7), 7);
  EXPECT_EQ(VarToFloatDef(null, 2.5), 2.5);

  const Variant empty;
  EXPECT_EQ(VarToStrDef(empty, "d"), "");
  EXPECT_FALSE(VarToBoolDef(empty, true));
  EXPECT_EQ(VarToIntDef(empty, 7), 0);
}

TEST(VariantTest, BooleanConversions) {
  struct Case {
    Variant value;
    bool result;
  };
  // The literals pick the const char* constructor; without that overload a pointer would convert
  // to bool and "FALSE" would count as true.
  const Case cases[] = {
      {Variant("true"), true}, {Variant("FALSE"), false}, {Variant("TrUe"), true}, {Variant("0"), false},
      {Variant("-1"), true},   {Variant("2.5"), true},    {Variant(0), false},     {Variant(true), true},
  };
  // The default passed is the opposite of the expected result, so a conversion that merely
  // returned its default would fail here.
  for (const auto& c : cases) EXPECT_EQ(VarToBoolDef(c.value, !c.result), c.result) << VarToStrDef(c.value, "");
  EXPECT_THROW(VarToBoolDef(Variant("yes"), false), EVariantTypeCastError);
  // An empty text is refused, unlike an Empty Variant, which gives False.
  EXPECT_THROW(VarToBoolDef(Variant(""), false), EVariantTypeCastError);
}

TEST(VariantTest, IntegerConversions) {
  EXPECT_EQ(VarToIntDef(Variant(" 42 "), 0), 42);
  // Written as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(VarToIntDef(Variant("-2147483648"), 0), -2147483647 - 1);
  EXPECT_EQ(VarToIntDef(Variant(true), 0), -1);
  EXPECT_THROW(VarToIntDef(Variant("2147483648"), 0), EVariantTypeCastError);
  EXPECT_THROW(VarToIntDef(Variant("1.5x"), 0), EVariantTypeCastError);
  EXPECT_THROW(VarToIntDef(Variant("abc"), 0), EVariantTypeCastError);
}

TEST(VariantTest, FloatConversionFallsBackToTheDefault) {
  EXPECT_EQ(VarToFloatDef(Variant("45000.5"), 0), 45000.5);
  // The comma is no decimal separator, so the text is not a number and -1 comes back.
  EXPECT_EQ(VarToFloatDef(Variant("45000,5"), -1), -1);
  EXPECT_EQ(VarToFloatDef(Variant("x"), 3), 3);
}

TEST(VariantTest, TextForms) {
  EXPECT_EQ(VarToStrDef(Variant(true), ""), "true");
  EXPECT_EQ(VarToStrDef(Variant(false), ""), "false");
  EXPECT_EQ(VarToStrDef(Variant(-10), ""), "-10");
  EXPECT_EQ(VarToStrDef(Variant(0.5), ""), "0.5");
  EXPECT_EQ(VarToStrDef(Variant("TRUE"), ""), "TRUE");
}

TEST(VariantTest, SharesThePublishedPropertyValue) {
  EXPECT_TRUE(std::holds_alternative<TVarNull>(Variant::Null().Value()));
  EXPECT_EQ(Variant(TVariantValue(std::string("10"))), Variant("10"));
  EXPECT_EQ(Variant(TVariantValue(std::int64_t{3})).GetType(), Variant::Type::Integer);
}

TEST(VariantTest, AbsentAttributeReadsAsNull) {
  XmlDocument doc;
  auto node = doc.CreateDocumentElement("P");
  node.SetAttribute("A", "");
  EXPECT_TRUE(AttributeVariant(node, "B").IsNull());
  const Variant a = AttributeVariant(node, "A");
  // Present but empty is a text of length 0, not Null.
  ASSERT_NE(a.AsText(), nullptr);
  EXPECT_EQ(*a.AsText(), "");
}

}  // namespace
}  // namespace kx
