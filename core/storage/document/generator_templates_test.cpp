/*
 * Checks the defaults of a new generator template, the copying of its properties and the search by
 * name.
 */
#include "core/storage/document/generator_templates.h"

#include <gtest/gtest.h>

#include "core/base/code_page.h"

namespace kx {
namespace {

TEST(GenTemplateTest, NewTemplateHasTheGeneratorDefaults) {
  TGenTemplates templates;
  const TGenTemplate& t = templates.Add();
  EXPECT_TRUE(t.Lower && t.Upper && t.Numbers && t.Special && t.CheckDictionary);
  EXPECT_FALSE(t.UseOnlyChars || t.Additional || t.ForcePwd || t.Exclude2 || t.NoConsecutive);
  for (const auto pos : {t.LowerPos, t.UpperPos, t.NumbersPos, t.SpecialPos, t.AdditionalPos}) EXPECT_EQ(pos, 20);
  EXPECT_EQ(t.Rounds, 10);
  EXPECT_EQ(t.MaxLength, 0);
  // Twelve characters, the acute accent (U+00B4) among them.
  const std::u32string expected = U"oO0LlI1,\u00B4`'\"";
  std::u32string got;
  // DecodeUtf8 moves pos past each character, so the loop has no step of its own. Counting bytes
  // would give 13, because the acute accent takes two in UTF-8.
  for (std::size_t pos = 0; pos < t.ExcludeChars.size();) got += DecodeUtf8(t.ExcludeChars, pos);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.size(), 12u);
}

TEST(GenTemplateTest, AssignCopiesAllProperties) {
  TGenTemplates templates;
  TGenTemplate& source = templates.Add();
  // The values set here differ from the defaults, so a property that is not copied shows up in
  // dest.
  source.TemplateName = "Strong";
  source.UseOnlyText = "abc";
  source.Lower = false;
  source.SpecialPos = 7;
  source.AdditionalText = "#";
  source.ExcludeChars = "x";
  source.Rounds = 3;
  source.CheckDictionary = false;
  TGenTemplate& dest = templates.Add();
  source.AssignTo(dest);
  EXPECT_EQ(dest.TemplateName, "Strong");
  EXPECT_EQ(dest.UseOnlyText, "abc");
  EXPECT_FALSE(dest.Lower);
  EXPECT_EQ(dest.SpecialPos, 7);
  EXPECT_EQ(dest.AdditionalText, "#");
  EXPECT_EQ(dest.ExcludeChars, "x");
  EXPECT_EQ(dest.Rounds, 3);
  EXPECT_FALSE(dest.CheckDictionary);
  // Fails when a property is added to the class info or removed from it without a change here.
  EXPECT_EQ(TGenTemplate::StaticClassInfo().Properties().size(), 21u);
}

TEST(GenTemplatesTest, FindIgnoresLetterCase) {
  TGenTemplates templates;
  templates.Add().TemplateName = "Web";
  templates.Add().TemplateName = "Ärger-PIN";
  ASSERT_NE(templates.Find("WEB"), nullptr);
  EXPECT_EQ(templates.Find("WEB"), &templates.Items(0));
  EXPECT_EQ(templates.Find("ärger-pin"), &templates.Items(1));
  EXPECT_EQ(templates.Find("Webb"), nullptr);
  // Find() has no special case for an empty name; it finds nothing because no template here has
  // one.
  EXPECT_EQ(templates.Find(""), nullptr);
}

}  // namespace
}  // namespace kx
