/*
 * Pins down how the two XML readers treat well-formed, odd and damaged input, so a change in the
 * shared scanner shows up as a changed tree. Documents go in through the text, stream, memory and
 * file loaders; the resulting nodes are checked directly, or written out again with GetText, which
 * serialises the tree, and SaveToStream, which returns the loaded text. Two parameterised suites
 * hold the attribute and text quirks as tables. Cut, mutated and very deep documents go through
 * both dialects, and the last group covers where the older one differs.
 */
#include "core/storage/classlib/xml_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/stream.h"
#include "core/storage/classlib/string_helpers.h"
#include "core/storage/classlib/vq_xml.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

// The line breaks and indentation are part of the test: the blanks after the declaration belong to
// no element, and those after the root's start tag trim to an empty text.
constexpr std::string_view kDoc =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<root a=\"1\">\r\n  <item name=\"x\">one</item>\r\n  <item name=\"y\">two</item>\r\n</root>";

// The count is an ASSERT because Items throws on a bad index. It leaves only this helper, so the
// caller's remaining checks still run.
void ExpectDocTree(const TXmlParser& p) {
  const auto& root = p.Root();
  EXPECT_EQ(root.NodeName, "root");
  EXPECT_EQ(root.GetAttribute("a"), "1");
  ASSERT_EQ(root.ChildNodes().Count(), 2u);
  EXPECT_EQ(root.ChildNodes().Items(0).GetAttribute("name"), "x");
  EXPECT_EQ(root.ChildNodes().Items(0).Text, "one");
  EXPECT_EQ(root.ChildNodes().Items(1).Text, "two");
  EXPECT_EQ(root.ChildNodes().Items(1).Parent, &root);
  EXPECT_EQ(p.Header().NodeName, "?xml");
  EXPECT_EQ(p.Header().GetAttribute("encoding"), "utf-8");
}

TEST(XmlParser, ParsesDocumentWithDeclaration) {
  TXmlParser p;
  p.LoadText(std::string(kDoc));
  ExpectDocTree(p);
  EXPECT_FALSE(ReachesXmlDepthLimit(p.Root()));
  // Both children are named "item"; the lookup ignores ASCII case and returns the first, hence
  // "one" and not "two".
  EXPECT_EQ(p.Root().GetChildValue("ITEM"), "one");
  EXPECT_EQ(p.Root().GetChildNode("missing"), nullptr);
}

TEST(XmlParser, Utf8ByteOrderMarkChangesNothing) {
  TXmlParser p;
  // The scanner builds nothing unless the text starts with '<', so a mark left in place would give
  // an empty tree.
  MemoryStream stream("\xEF\xBB\xBF" + std::string(kDoc));
  p.LoadFromStream(stream);
  ExpectDocTree(p);
}

TEST(XmlParser, Utf16MarkIsSkippedAndTheRestReadAsUtf8) {
  TXmlParser p;
  // Only the mark says UTF-16 here; the bytes after it are single-byte text. FF FE is not valid
  // UTF-8, so the mark has to go before the rest is checked, or the ANSI fallback would be taken.
  MemoryStream stream("\xFF\xFE<a>t</a>");
  p.LoadFromStream(stream);
  EXPECT_EQ(p.Root().NodeName, "a");
  EXPECT_EQ(p.Root().Text, "t");
}

TEST(XmlParser, InvalidUtf8IsReadInTheAnsiCodePage) {
  TXmlParser p;
  // E4 opens a three-byte UTF-8 sequence that the quote breaks off, and 80 is a continuation byte
  // without a lead. The whole input is therefore read as ANSI, where E4 is U+00E4 and 80 is
  // U+20AC.
  MemoryStream stream(std::string("<a k=\"\xE4\">\x80</a>"));
  p.LoadFromStream(stream);
  EXPECT_EQ(p.Root().GetAttribute("k"), "\xC3\xA4");  // a-umlaut
  EXPECT_EQ(p.Root().Text, "\xE2\x82\xAC");           // euro sign
}

// Bytes a caller holds parse as the same bytes read from a stream; valid UTF-8 is parsed where
// it lies and not kept.
TEST(XmlParser, LoadFromMemoryReadsLikeLoadFromStream) {
  for (const std::string bytes : {"\xEF\xBB\xBF" + std::string(kDoc), std::string("\xFF\xFE<a>t</a>"),
                                  std::string("<a k=\"\xE4\">\x80</a>"), std::string(kDoc)}) {
    TXmlParser from_stream, from_memory;
    MemoryStream stream(bytes);
    from_stream.LoadFromStream(stream);
    from_memory.LoadFromMemory(bytes);
    // Compared through GetText because the loaded text cannot serve: LoadFromMemory does not keep
    // it for valid UTF-8.
    EXPECT_EQ(from_memory.GetText(), from_stream.GetText()) << bytes;
  }
  TXmlParser p;
  // The temporary string is destroyed when this statement ends, so the checks after it also prove
  // that the tree holds copies and not views of the caller's bytes.
  p.LoadFromMemory(std::string(kDoc));
  ExpectDocTree(p);
  MemoryStream out;
  p.SaveToStream(out);
  EXPECT_EQ(out.Size(), 0u);
}

TEST(XmlParser, LoadFromStreamReadsOnlyTheGivenSize) {
  TXmlParser p;
  MemoryStream stream(std::string("xx<a>t</a><b/>"));
  stream.SetPosition(2);
  // From position 2 there are 12 bytes left; 8 is above 0 and below 12, so the limit applies and
  // "<b/>" stays unread.
  p.LoadFromStream(stream, 8);  // "<a>t</a>"
  MemoryStream out;
  p.SaveToStream(out);
  EXPECT_EQ(out.ToString(), "<a>t</a>");
}

TEST(XmlParser, LeadingSpaceYieldsNoElements) {
  TXmlParser p;
  p.LoadText("<old><c/></old>");
  ASSERT_EQ(p.Root().ChildNodes().Count(), 1u);
  // Each load clears the children first and then builds nothing, so an empty result shows only in
  // the child count: the root still carries the name from the document before.
  for (const char* text : {" <a><b/></a>", "\n<a><b/></a>", ""}) {
    p.LoadText(text);
    EXPECT_EQ(p.Root().ChildNodes().Count(), 0u) << text;
    EXPECT_EQ(p.Root().NodeName, "old") << "Clear keeps the root's name";
  }
}

struct AttributeCase {
  const char* doc;
  const char* name;
  const char* value;
};

class XmlAttributes : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(XmlAttributes, ValueIsRead) {
  TXmlParser p;
  p.LoadText(GetParam().doc);
  EXPECT_EQ(p.Root().NodeName, "e");
  // GetAttribute gives "" for a missing attribute as well, so presence is checked separately.
  ASSERT_TRUE(p.Root().HasAttribute(GetParam().name)) << GetParam().doc;
  EXPECT_EQ(p.Root().GetAttribute(GetParam().name), GetParam().value);
}

// Splitting looks for a space, the next '=', then the next two double quotes. In the single-quote
// case the first double quotes after a= are those of b, so a gets "d" and b is never seen. In the
// last case the quote before a hides nothing but balances the one before d; the name becomes "a
// with its quote, and the unclosed value runs to the tag's end. Tests are named by index because
// the documents contain characters that test names may not.
INSTANTIATE_TEST_SUITE_P(
    Quirks, XmlAttributes,
    ::testing::Values(AttributeCase{"<e a=\"x y\"></e>", "a", "x y"},           // space inside quotes
                      AttributeCase{"<e a=\"x>y\" b=\"2\"></e>", "b", "2"},      // '>' inside quotes
                      AttributeCase{"<e a=\"x>y\"></e>", "a", "x>y"},
                      AttributeCase{"<e a = \"v\"></e>", "a", "v"},              // spaces around '='
                      AttributeCase{"<e a=\"&amp;lt;\"></e>", "a", "&lt;"},      // one level only
                      AttributeCase{"<e a=\"&quot;&apos;&gt;&#65;\"/>", "a", "\"'>&#65;"},
                      AttributeCase{"<e a=\"  padded  \"></e>", "a", "padded"},  // trimmed
                      AttributeCase{"<e a='single' b=\"d\"></e>", "a", "d"},     // no single quotes
                      AttributeCase{"<e a=\"1\" a=\"2\"/>", "a", "1"},           // first wins
                      AttributeCase{"<e \"a=b c=\"d></e>", "\"a", "d"}),
    [](const auto& param_info) { return std::to_string(param_info.index); });

struct XmlTextCase {
  const char* doc;
  const char* text;
};

class XmlTexts : public ::testing::TestWithParam<XmlTextCase> {};

TEST_P(XmlTexts, RootTextIsRead) {
  TXmlParser p;
  p.LoadText(GetParam().doc);
  EXPECT_EQ(p.Root().Text, GetParam().text) << GetParam().doc;
}

// A closing tag skips straight to the next '<', which loses t2 after </b>. An empty element is
// closed before the text state, so in "<b/>t2" the current element is a again and t2 overwrites
// t1.
INSTANTIATE_TEST_SUITE_P(
    Quirks, XmlTexts,
    ::testing::Values(XmlTextCase{"<a>&amp;lt;</a>", "&lt;"}, XmlTextCase{"<a>   </a>", ""},
                      XmlTextCase{"<a> x &amp; y </a>", "x & y"},
                      XmlTextCase{"<a>t1<b>inner</b>t2</a>", "t1"},   // text after a child is lost
                      XmlTextCase{"<a>t1<b/>t2</a>", "t2"},            // except after an empty one
                      XmlTextCase{"<a>\"</a>", "\""}),
    [](const auto& param_info) { return std::to_string(param_info.index); });

TEST(XmlParser, TextAfterChildIsLostButChildKeepsItsOwn) {
  TXmlParser p;
  p.LoadText("<a>t1<b>inner</b>t2</a>");
  EXPECT_EQ(p.Root().ChildNodes().Items(0).Text, "inner");
}

TEST(XmlParser, SecondTopLevelElementIsIgnored) {
  TXmlParser p;
  // After </a> no element is open, so <b> counts as a second root and parsing returns there; y and
  // c are never reached, and nothing of them lands under a.
  p.LoadText("<a><x/></a><b><y/></b><c/>");
  EXPECT_EQ(p.Root().NodeName, "a");
  ASSERT_EQ(p.Root().ChildNodes().Count(), 1u);
  EXPECT_EQ(p.Root().ChildNodes().Items(0).NodeName, "x");
}

TEST(XmlParser, UnmatchedClosingTagChangesNothing) {
  TXmlParser p;
  // Closing tags met with no element open must leave the depth alone: it is unsigned, and going
  // below zero would wrap and trip the nesting limit. The surplus </a> tags test that before <c/>
  // ends parsing.
  p.LoadText("</z><a><b/></a></a></a><c/>");
  EXPECT_EQ(p.Root().NodeName, "a");
  ASSERT_EQ(p.Root().ChildNodes().Count(), 1u);
  EXPECT_EQ(p.Root().ChildNodes().Items(0).NodeName, "b");
}

TEST(XmlParser, ClosingTagNameIsNotCompared) {
  TXmlParser p;
  // </x> closes b, the current element, whatever its name; c therefore becomes b's sibling and not
  // its child.
  p.LoadText("<a><b></x><c/></a>");
  ASSERT_EQ(p.Root().ChildNodes().Count(), 2u);
  EXPECT_EQ(p.Root().ChildNodes().Items(1).NodeName, "c");
}

TEST(XmlParser, MissingClosingTagsLeaveElementsOpen) {
  TXmlParser p;
  // No '<' follows "text", so the scan returns before storing it; only the structure survives, and
  // the elements still open are closed at the end.
  p.LoadText("<a><b><c>text");
  ASSERT_EQ(p.Root().ChildNodes().Count(), 1u);
  const auto& b = p.Root().ChildNodes().Items(0);
  ASSERT_EQ(b.ChildNodes().Count(), 1u);
  EXPECT_EQ(b.ChildNodes().Items(0).NodeName, "c");
}

TEST(XmlParser, LongTagsAreReadInLinearTime) {
  // A megabyte of blanks without '=', then one of attributes without quotes: both must finish
  // quickly (a quadratic scan would not finish within the test's time-out).
  TXmlParser p;
  p.LoadText("<a" + std::string(1 << 20, ' ') + "/>");
  EXPECT_EQ(p.Root().NodeName, "a");
  std::string many = "<b";
  for (int i = 0; i < 100000; ++i) many += " k=v";
  p.LoadText(many + ">");
  EXPECT_EQ(p.Root().NodeName, "b");
  // The first k finds no double quote anywhere after its '=', so it is added with an empty value
  // and splitting stops; the other 99,999 are not looked at.
  EXPECT_EQ(p.Root().Attributes().Count(), 1u);
}

TEST(XmlParser, NameEndsAtFirstSpaceOnly) {
  TXmlParser p;
  // A tab does not end a name and does not start an attribute: without a space the whole tag is
  // the name.
  p.LoadText("<a\tb=\"1\"></a>");
  EXPECT_EQ(p.Root().NodeName, "a\tb=\"1\"");
  EXPECT_EQ(p.Root().Attributes().Count(), 0u);
}

TEST(XmlParser, GetTextFixture) {
  TXmlParser p;
  p.LoadText("<r/>");
  p.Root().SetAttribute("k", "a<b");
  // The document has no declaration, so this line comes from the header the parser is constructed
  // with. An empty element is written as a start and end tag.
  EXPECT_EQ(p.GetText(), "<?xml version=\"1.0\"?>\r\n<r k=\"a&lt;b\"></r>");
}

TEST(XmlParser, GetTextWritesTreeWithoutIndentation) {
  TXmlParser p;
  p.LoadText("<?xml version=\"1.0\"?>\n<r>\n <c a=\"&quot;x&quot;\">  t&amp;u </c>\n <d/>\n</r>");
  EXPECT_EQ(p.GetText(), "<?xml version=\"1.0\"?>\r\n<r><c a=\"&quot;x&quot;\">t&amp;u</c><d></d></r>");
}

TEST(XmlParser, SaveToStreamWritesTheLoadedText) {
  const std::string text = "<a  x=\"1\" >\n\t<b/>  </a>";
  TXmlParser p;
  p.LoadText(text);
  // The edit must not show in the output: SaveToStream writes the text as loaded, and changes to
  // the tree are written only by GetText.
  p.Root().AddChild("added");
  MemoryStream out;
  p.SaveToStream(out);
  EXPECT_EQ(out.ToString(), text);
}

TEST(XmlParser, SaveToFileAndLoadFromFileRoundTrip) {
  test::TempDir dir;
  TXmlParser p;
  p.LoadText(std::string(kDoc));
  p.SaveToFile(dir / "doc.xml");
  EXPECT_EQ(test::ReadFileBytes(dir / "doc.xml"), kDoc);
  TXmlParser q;
  q.LoadFromFile(dir / "doc.xml");
  ExpectDocTree(q);
}

TEST(XmlParser, SecureClearEmptiesTheText) {
  TXmlParser p;
  p.LoadText("<a>secret</a>");
  p.SecureClear();
  MemoryStream out;
  p.SaveToStream(out);
  EXPECT_EQ(out.Size(), 0u);
  // Clearing the text does not remove the secret from memory while the parser's nodes live.
  EXPECT_EQ(p.Root().Text, "secret") << "the tree stays";
}

TEST(XmlParser, NodeEditing) {
  TXmlNode node;
  // "A" matches the existing "a", so the third call changes its value and the count stays at 2.
  node.SetAttribute("a", "1").SetAttribute("b", "2").SetAttribute("A", "3");
  ASSERT_EQ(node.Attributes().Count(), 2u);
  EXPECT_EQ(node.Attributes().Items(0).Value, "3") << "replaced in place";
  EXPECT_EQ(node.GetAttribute("missing"), "");
  auto& child = node.AddChild("Kid");
  EXPECT_EQ(child.Parent, &node);
  EXPECT_EQ(node.Find("kID"), &child);
  EXPECT_TRUE(node.HasChildNodes());
}

TEST(XmlParser, AsciiCaseOnlyForNonAsciiNames) {
  TXmlNode node;
  node.AddChild("\xC3\x84rger");  // A-umlaut
  EXPECT_EQ(node.Find("\xC3\xA4rger"), nullptr);
  vq::TXmlParser older;
  // The older reader turns the text into ANSI bytes before decoding: U+00C3 and U+201E become C3
  // 84, which is UTF-8 for A-umlaut. Its lookup then ignores the case of that letter too.
  older.LoadText("<r><\xC3\x83\xE2\x80\x9Erger/></r>");  // UTF-8 bytes one per character
  EXPECT_NE(older.Root().ChildNodes().Find("\xC3\xA4RGER"), nullptr);
}

TEST(XmlParser, DocumentCutAtAnyByteNeverCrashes) {
  const std::string doc =
      "<?xml version=\"1.0\"?><db a=\"1\" b=\"x&amp;y\"><e id=\"1\"><f n=\"p\">v&lt;</f><g/></e>"
      "<e id=\"2\">\"quoted\" <h k=\"a>b\"/></e></db>";
  // Runs from the empty string up to and including the whole document; the cut results are not
  // checked, only that both readers and GetText survive.
  for (std::size_t cut = 0; cut <= doc.size(); ++cut) {
    TXmlParser p;
    p.LoadText(doc.substr(0, cut));
    (void)p.GetText();
    vq::TXmlParser older;
    older.LoadText(doc.substr(0, cut));
  }
  TXmlParser whole;
  whole.LoadText(doc);
  EXPECT_EQ(whole.Root().ChildNodes().Count(), 2u);
}

TEST(XmlParser, MutatedDocumentsNeverCrash) {
  const std::string doc =
      "<?xml version=\"1.0\"?><db a=\"1\" b=\"x&amp;y\"><e id=\"1\"><f n=\"p\">v&lt;</f><g/></e>"
      "<e id=\"2\">\"quoted\" <h k=\"a>b\"/></e></db>";
  constexpr char kAlphabet[] = "<>/\"= &;?x";
  // The fixed seed makes each run produce the same mutants, so a failing round can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator have short periods (the lowest just alternates), so they
    // are dropped before the modulo.
    return seed >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string mutated = doc;
    const int edits = 1 + static_cast<int>(next() % 6);
    for (int i = 0; i < edits; ++i) {
      const auto at = next() % mutated.size();
      switch (next() % 3) {
        case 0: mutated[at] = kAlphabet[next() % (sizeof kAlphabet - 1)]; break;
        case 1: mutated.erase(at, 1 + next() % 8); break;
        default: mutated.insert(at, 1, kAlphabet[next() % (sizeof kAlphabet - 1)]);
      }
      // The next edit takes a remainder by the size, which must not be zero.
      if (mutated.empty()) mutated = "<";
    }
    TXmlParser p;
    p.LoadText(mutated);
    (void)p.GetText();
    vq::TXmlParser older;
    older.LoadText(mutated);
  }
}

// Follows first children only, so it is right just for a single chain; it loops and serves as a
// check on XmlTreeDepth that shares no code with it.
std::size_t Depth(const TXmlNode& node) {
  std::size_t depth = 1;
  const TXmlNode* n = &node;
  while (n->HasChildNodes()) {
    n = &n->ChildNodes().Items(0);
    ++depth;
  }
  return depth;
}

TEST(XmlParser, DeepNestingStopsAtTheLimit) {
  std::string doc;
  constexpr std::size_t kLevels = 100000;
  for (std::size_t i = 0; i < kLevels; ++i) doc += "<n>";
  for (std::size_t i = 0; i < kLevels; ++i) doc += "</n>";
  TXmlParser p;
  p.LoadText(doc);
  // Elements 1 to 512 are built; the 513th start tag finds the depth at 512 and ends parsing
  // before a node is made.
  EXPECT_EQ(Depth(p.Root()), kMaxXmlDepth);
  EXPECT_EQ(XmlTreeDepth(p.Root()), kMaxXmlDepth);
  EXPECT_TRUE(ReachesXmlDepthLimit(p.Root()));
  EXPECT_FALSE(p.GetText().empty());
  vq::TXmlParser older;
  older.LoadText(doc);
  EXPECT_EQ(Depth(older.Root()), kMaxXmlDepth);
}

TEST(XmlParser, NestingAtTheLimitIsRead) {
  std::string doc;
  for (std::size_t i = 0; i < kMaxXmlDepth; ++i) doc += "<n>";
  // The last start tag arrives at depth 511 and is still accepted. The closing tag is needed,
  // since text with no '<' after it is not stored.
  doc += "deep</n>";
  TXmlParser p;
  p.LoadText(doc);
  const TXmlNode* n = &p.Root();
  while (n->HasChildNodes()) n = &n->ChildNodes().Items(0);
  EXPECT_EQ(n->Text, "deep");
}

TEST(XmlEscaping, GetTextEscapesLikeEscapeXmlTextAndReadsBackTrimmed) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a&lt;<>'\"  ", "a&lt;<>'\""}, {"   ", ""}, {"x<&>\"'y", "x<&>\"'y"}, {"plain", "plain"}};
  for (const auto& [text, read_back] : cases) {
    TXmlParser p;
    p.LoadText("<r/>");
    p.Root().Text = text;
    p.Root().SetAttribute("k", text);
    // The expected output uses EscapeXmlText itself, so this checks that GetText follows the same
    // rule, not what the rule is. Reading back then shows the blanks trimmed and a literal "&lt;"
    // preserved, because its '&' was escaped.
    const std::string e = EscapeXmlText(text);
    EXPECT_EQ(p.GetText(), "<?xml version=\"1.0\"?>\r\n<r k=\"" + e + "\">" + e + "</r>");
    p.LoadText(p.GetText());
    EXPECT_EQ(p.Root().Text, read_back) << text;
    EXPECT_EQ(p.Root().GetAttribute("k"), read_back) << text;
  }
  EXPECT_EQ(XmlUnescape("&amp;amp; & &bogus;"), "&amp; & &bogus;");
}

// ---- the older dialect -------------------------------------------------------------------

TEST(VqXml, OddQuoteInTextSwallowsFollowingTags) {
  vq::TXmlParser p;
  // The quote in "say "hi" is never closed, so no later '<' counts as a tag; the scan reaches the
  // end and b and c are lost.
  p.LoadText("<r><a>say \"hi</a><b/><c>x</c></r>");
  ASSERT_EQ(p.Root().ChildNodes().Count(), 1u);
  EXPECT_EQ(p.Root().ChildNodes().Items(0).NodeName, "a");
  EXPECT_EQ(p.Ident, "  ");
}

TEST(VqXml, EvenQuotesInTextHideTags) {
  vq::TXmlParser p;
  // The '<' of <b/> lies between the two quotes, so the text runs on to </a> and b is never an
  // element.
  p.LoadText("<r><a>x\"<b/>\"y</a><c/></r>");
  ASSERT_EQ(p.Root().ChildNodes().Count(), 2u);
  EXPECT_EQ(p.Root().ChildNodes().Items(0).Text, "x\"<b/>\"y");
}

TEST(VqXml, LastTopLevelElementIsRoot) {
  vq::TXmlParser p;
  p.LoadText("<a><x/></a><b><y/></b>");
  EXPECT_EQ(p.Root().NodeName, "b");
  ASSERT_EQ(p.Root().ChildNodes().Count(), 1u);
  EXPECT_EQ(p.Root().ChildNodes().Items(0).NodeName, "y");
}

TEST(VqXml, ByteOrderMarkMakesTheTreeEmpty) {
  vq::TXmlParser p;
  MemoryStream stream(std::string("\xEF\xBB\xBF<updates><v edition=\"1\"/></updates>"));
  // This reader does not skip the mark, so the text does not start with '<' and the root stays as
  // constructed, without a name.
  p.LoadFromStream(stream);
  EXPECT_EQ(p.Root().ChildNodes().Count(), 0u);
  EXPECT_EQ(p.Root().NodeName, "");
}

TEST(VqXml, InvalidUtf8Raises) {
  vq::TXmlParser p;
  MemoryStream stream(std::string("<a>\xE4</a>"));
  EXPECT_THROW(p.LoadFromStream(stream), EEncodingError);
  // The two bytes are U+00E4 in UTF-8, which becomes the single ANSI byte E4; that byte alone is
  // not valid UTF-8, so loading text can raise as well.
  EXPECT_THROW(p.LoadText("<a>\xC3\xA4</a>"), EEncodingError);  // one ANSI byte 0xE4
}

TEST(VqXml, ReadsUpdateInformation) {
  vq::TXmlParser p;
  MemoryStream stream(std::string(
      "<?xml version=\"1.0\"?>\n<versions>\n<version edition=\"server\" number=\"16.0.1\" "
      "setupfile=\"setup.exe\">Fixes</version>\n</versions>"));
  p.LoadFromStream(stream);
  // Names are compared whole, so this finds the child "version" in any case and is not confused by
  // the root's "versions".
  const auto* v = p.Root().Find("VERSION");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetAttribute("number"), "16.0.1");
  EXPECT_EQ(v->GetAttribute("setupfile"), "setup.exe");
  EXPECT_EQ(v->Text, "Fixes");
}

}  // namespace
}  // namespace kx
