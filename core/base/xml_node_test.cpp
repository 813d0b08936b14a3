/*
 * Pins down the XML layer's behaviour on which its callers depend: absent against empty
 * attributes, attribute order, element-only iteration, number reading, and text through a save and
 * a reload. Most tests build or parse a small document and compare exact names, values or output.
 * The failure cases check both the exception type and, for malformed text, the state left behind.
 */
#include "core/base/xml_node.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(XmlNodeTest, AbsentAttributeIsNullAndEmptyAttributeIsEmptyText) {
  XmlDocument doc;
  doc.LoadFromString(R"(<r present=""/>)");
  const auto root = doc.DocumentElement();
  EXPECT_FALSE(root.Attribute("missing").has_value());
  EXPECT_FALSE(root.HasAttribute("missing"));
  ASSERT_TRUE(root.Attribute("present").has_value());
  EXPECT_EQ(*root.Attribute("present"), "");
  EXPECT_FALSE(root.IntAttribute("missing").has_value());
}

TEST(XmlNodeTest, SettingAnAttributeReplacesInPlaceOrAppends) {
  XmlDocument doc;
  auto root = doc.CreateDocumentElement("n");
  root.SetAttribute("a", "1");
  root.SetAttributeInt("b", -921601);
  root.SetAttributeBool("c", true);
  // The second value for "a" must stay in front of b and c, and it holds the characters that need
  // escaping inside a quoted attribute.
  root.SetAttribute("a", "x<&\"y");
  root.SetAttributeBool("d", false);
  EXPECT_EQ(root.AttributeNames(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(doc.SaveToString(), R"(<n a="x&lt;&amp;&quot;y" b="-921601" c="true" d="false"/>)");

  XmlDocument again;
  again.LoadFromString(doc.SaveToString());
  EXPECT_EQ(*again.DocumentElement().Attribute("a"), "x<&\"y");
}

TEST(XmlNodeTest, ChildNodesAreElementsWhateverTheirNames) {
  XmlDocument doc;
  // The texts t and u and the comment lie between the elements, and "a" occurs twice, so skipping
  // and repeated names are both covered.
  doc.LoadFromString("<r>t<a/><b x='1'/>u<!--c--><a/></r>");
  std::vector<std::string> names;
  for (const auto& child : doc.DocumentElement().ChildNodes()) names.push_back(child.NodeName());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(*doc.DocumentElement().ChildNode("b").Attribute("x"), "1");
  EXPECT_TRUE(doc.DocumentElement().ChildNode("z").IsNull());
}

TEST(XmlNodeTest, ClearingRemovesAttributesAndChildren) {
  XmlDocument doc;
  doc.LoadFromString(R"(<r a="1" b="2">text<c/><d/></r>)");
  auto root = doc.DocumentElement();
  root.ClearAttributes();
  root.ClearChildNodes();
  EXPECT_EQ(root.Xml(), "<r/>");
  EXPECT_FALSE(root.HasChildNodes());
}

struct IntCase {
  const char* text;
  std::optional<std::int64_t> value;  // empty: raises
};

TEST(XmlNodeTest, IntAttributeAcceptsWholeNumbersAndRaisesOnOtherText) {
  // 4294045695 is beyond a signed 32-bit integer, so it shows that the whole 64-bit range is used.
  const IntCase cases[] = {
      {"0", 0}, {"-921601", -921601}, {" 42 ", 42}, {"4294045695", 4294045695LL},
      {"", std::nullopt}, {"abc", std::nullopt}, {"1.5", std::nullopt}, {"12x", std::nullopt},
  };
  for (const auto& c : cases) {
    XmlDocument doc;
    auto root = doc.CreateDocumentElement("r");
    root.SetAttribute("v", c.text);
    if (c.value) {
      EXPECT_EQ(root.IntAttribute("v"), c.value) << c.text;
    } else {
      EXPECT_THROW(root.IntAttribute("v"), EVariantTypeCastError) << c.text;
    }
  }
}

TEST(XmlNodeTest, TextSurvivesEscapingAndLineBreaksReadBackAsLineFeeds) {
  XmlDocument doc;
  auto root = doc.CreateDocumentElement("r");
  // The carriage return is written as it stands, and parsing turns CR LF into a single LF, so 8
  // characters come back as 7.
  root.AddChild("t").SetText("a<b&c\r\nd");
  root.AddChild("empty").SetText("");
  XmlDocument again;
  again.LoadFromString(doc.SaveToString());
  EXPECT_EQ(again.DocumentElement().ChildNode("t").Text(), "a<b&c\nd");
  EXPECT_EQ(again.DocumentElement().ChildNode("empty").Text(), "");
}

TEST(XmlNodeTest, MalformedTextRaisesAndExternalEntitiesAreNotLoaded) {
  XmlDocument doc;
  // The closing tag of r meets the still open a. The null root afterwards shows that no partial
  // tree remains.
  EXPECT_THROW(doc.LoadFromString("<r><a></r>"), EXmlParseError);
  EXPECT_TRUE(doc.DocumentElement().IsNull());

  // The entity declaration is not processed, so the reference in r never brings in the file's
  // content.
  doc.LoadFromString(R"(<!DOCTYPE r [<!ENTITY e SYSTEM "file:///etc/passwd">]><r>&e;</r>)");
  EXPECT_EQ(doc.DocumentElement().Text().find("root:"), std::string::npos);
}

}  // namespace
}  // namespace kx
