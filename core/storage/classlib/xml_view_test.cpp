/*
 * Checks the view parser against TXmlParser, which serves as the reference: both read the same
 * text and their trees are compared node by node. The texts are hand-picked oddities, nesting
 * around the depth limit, and one long document that is also cut short and randomly edited. Two
 * further tests cover what such a comparison cannot show: whether a stream's bytes are used in
 * place or copied, and what the lookup methods return.
 */
#include "core/storage/classlib/xml_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/stream.h"
#include "core/storage/classlib/xml_parser.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

// The views of a text are TXmlParser's nodes of the same text, node for node.
void ExpectSameTree(const TXmlNode& node, const TXmlView& view, const std::string& path) {
  ASSERT_EQ(view.NodeName(), node.NodeName) << path;
  ASSERT_EQ(view.Text(), node.Text) << path;
  // The counts are compared before the loops because one index runs over both lists. A failed
  // ASSERT leaves only this call, so the caller goes on with the node's siblings.
  ASSERT_EQ(view.Attributes().size(), node.Attributes().Count()) << path;
  for (std::size_t i = 0; i < view.Attributes().size(); ++i) {
    ASSERT_EQ(view.Attributes()[i].Name, node.Attributes().Items(i).Name) << path;
    ASSERT_EQ(view.Attributes()[i].Value, node.Attributes().Items(i).Value) << path;
  }
  ASSERT_EQ(view.ChildNodes().size(), node.ChildNodes().Count()) << path;
  for (std::size_t i = 0; i < view.ChildNodes().size(); ++i) {
    // Compares addresses, not contents: the child must point back to this very view.
    ASSERT_EQ(view.ChildNodes()[i]->Parent(), &view) << path;
    // path holds the ancestors of the node under test. The root reports an empty path, its
    // children "/db" and their children "/db/item".
    ExpectSameTree(node.ChildNodes().Items(i), *view.ChildNodes()[i], path + "/" + node.NodeName);
  }
}

// text must outlive both parsers, since the views point into it; a temporary argument does, as it
// lives until the call is over.
void ExpectSameAsNodes(const std::string& text) {
  TXmlParser nodes;
  nodes.LoadFromMemory(text);
  TXmlViewParser views;
  views.LoadFromMemory(text);
  ExpectSameTree(nodes.Root(), views.Root(), "");
  if (views.Header() != nullptr) {
    ExpectSameTree(nodes.Header(), *views.Header(), "?xml");
  } else {
    EXPECT_EQ(nodes.Header().Attributes().Count(), 1u) << "the parser's own declaration: no header was read";
  }
  // The view parser answers from the depth it recorded while reading, the other side from the
  // finished tree, so two separate ways of counting have to agree.
  EXPECT_EQ(views.ReachesDepthLimit(), ReachesXmlDepthLimit(nodes.Root()));
}

// Texts and tags long enough to cross the scanner's 16-byte steps at every offset.
const std::string& LongDocument() {
  static const std::string doc = [] {
    std::string d = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<db version=\"15.0\" owner=\"a&amp;b\">";
    for (int i = 0; i < 24; ++i) {
      const std::string pad(static_cast<std::size_t>(i), 'p');
      // The '>' inside the quoted note must not end the tag. For i = 1 the text after the tag is
      // "p&amp;p&lt;x" between blanks, so trimming and entities are both exercised.
      d += "<item id=\"" + pad + "\" note=\"q>" + pad + "\" >  " + pad + "&amp;" + pad + "&lt;x " + "</item>";
      d += "<field name=\"PIN" + pad + "\" value=\"" + pad + "&quot;\"/>text" + pad;
      // An attribute value without quotes; for i = 0 the tag is "<x a= />", with no value at all.
      d += "<" + pad + "x a=" + pad + " />";
    }
    return d + "</db>";
  }();
  return doc;
}

TEST(XmlViewParser, ReadsWhatTheNodeParserReadsQuirksIncluded) {
  // Covers empty and tagless input, unclosed quotes and tags, stray end tags, several roots,
  // repeated declarations and byte-order marks. In the "<mixed>" text the byte E4 is followed by
  // '<', which is no continuation byte, so the text is not UTF-8 despite its mark and is converted
  // whole.
  const std::vector<std::string> texts = {
      "",
      "   <a/>",
      "text",
      "<a>t</a>",
      "<a x=\"1\" y=\"2\">t<b/>after</a>",
      "<a>t1<b>inner</b>t2</a>",
      "<a k='single' m=\"x>y\">v</a>",
      "<a k=\"unclosed></a>",
      "<a k=>v</a>",
      "<a\tb=\"1\"></a>",
      "<a  b = \" 1 \" c=\"&amp;lt;&#65;&unknown;\">  &quot;&apos;&gt;&lt;&amp;  </a>",
      "<a><x/></a><b><y/></b><c/>",
      "</z><a><b/></a></a></a><c/>",
      "<a><b></x><c/></a>",
      "<a><b><c>text",
      "<a><b",
      "<?xml version=\"1.0\"?>\n<r>\n <c a=\"&quot;x&quot;\">  t&amp;u </c>\n <d/>\n</r>",
      "<?XML v=\"2\"?><?xml v=\"3\"?><r/>",
      "<?xml?>",
      "<r>say \"hi</r>",
      "<r><a>x\"<b/>\"y</a><c/></r>",
      "\xEF\xBB\xBF<bom>\xE2\x82\xAC</bom>",
      "\xFF\xFE<u>x</u>",
      "<ansi>\xE4\xF6\xFC</ansi>",
      "\xEF\xBB\xBF<mixed>\xE4</mixed>",
      "<a" + std::string(1 << 16, ' ') + "/>",
      LongDocument(),
  };
  for (const std::string& text : texts) {
    // Cut to 80 bytes so that a failure in the text with 65536 blanks stays readable.
    SCOPED_TRACE(text.substr(0, 80));
    ExpectSameAsNodes(text);
  }
}

TEST(XmlViewParser, StopsAtTheDepthLimitAsTheNodeParserDoes) {
  for (const std::size_t levels : {kMaxXmlDepth - 1, kMaxXmlDepth, kMaxXmlDepth + 1, std::size_t{5000}}) {
    std::string doc;
    for (std::size_t i = 0; i < levels; ++i) doc += "<n a=\"1\">";
    doc += "deep";
    for (std::size_t i = 0; i < levels; ++i) doc += "</n>";
    SCOPED_TRACE(levels);
    ExpectSameAsNodes(doc);
    TXmlViewParser views;
    views.LoadFromMemory(doc);
    // Checked against levels as well, because the comparison above would also pass if both parsers
    // were wrong in the same way.
    EXPECT_EQ(views.ReachesDepthLimit(), levels >= kMaxXmlDepth);
  }
}

TEST(XmlViewParser, CutOrMutatedDocumentsReadAsTheNodeParserReadsThem) {
  const std::string& doc = LongDocument();
  // Steps of 7 share no factor with 16, so the cut lengths take every remainder of the scanner's
  // step size.
  for (std::size_t cut = 0; cut <= doc.size(); cut += 7) ExpectSameAsNodes(doc.substr(0, cut));
  constexpr char kAlphabet[] = "<>/\"= &;?xq";
  // The fixed seed gives the same edits on each run, so a failing round can be repeated.
  std::uint32_t seed = 4711;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest 8 are dropped.
    return seed >> 8;
  };
  for (int round = 0; round < 1500; ++round) {
    std::string mutated = doc;
    const int edits = 1 + static_cast<int>(next() % 8);
    for (int i = 0; i < edits; ++i) {
      const auto at = next() % mutated.size();
      switch (next() % 3) {
        // The - 1 leaves out the literal's closing zero: 11 characters, indexes 0 to 10.
        case 0: mutated[at] = kAlphabet[next() % (sizeof kAlphabet - 1)]; break;
        case 1: mutated.erase(at, 1 + next() % 8); break;
        default: mutated.insert(at, 1, kAlphabet[next() % (sizeof kAlphabet - 1)]);
      }
      // An empty text would make the next edit divide by zero in the modulo.
      if (mutated.empty()) mutated = "<";
    }
    SCOPED_TRACE(round);
    ExpectSameAsNodes(mutated);
    // An ASSERT in a helper does not end this test by itself; without this check the remaining
    // rounds would run on after a mismatch.
    if (HasFatalFailure()) return;
  }
}

// A memory stream is read where it lies; a file is copied into the parser. Both read the same.
TEST(XmlViewParser, ReadsMemoryInPlaceAndFilesThroughACopy) {
  const std::string& doc = LongDocument();
  MemoryStream memory(doc);
  TXmlViewParser in_place;
  in_place.LoadFromStream(memory);
  EXPECT_EQ(memory.Position(), memory.Size());
  // The root's name has no entity, so its view has to lie inside the stream's own memory. Void
  // pointers make a failure print addresses instead of text.
  const auto* first = static_cast<const void*>(in_place.Root().NodeName().data());
  EXPECT_GE(first, static_cast<const void*>(memory.Memory()));
  EXPECT_LT(first, static_cast<const void*>(memory.Memory() + memory.Size()));

  test::TempDir dir;
  {
    // The block closes the file before it is opened again for reading.
    FileStream file(dir / "doc.xml", FileStream::Mode::Create);
    file.WriteBuffer(doc.data(), doc.size());
  }
  FileStream file(dir / "doc.xml", FileStream::Mode::OpenRead);
  TXmlViewParser copied;
  copied.LoadFromStream(file);
  TXmlParser nodes;
  nodes.LoadFromMemory(doc);
  ExpectSameTree(nodes.Root(), copied.Root(), "");
  ExpectSameTree(nodes.Root(), in_place.Root(), "");

  copied.Release();
  // Root() is asked again here, since views taken before Release are no longer valid.
  EXPECT_TRUE(copied.Root().NodeName().empty());
  EXPECT_FALSE(copied.Root().HasChildNodes());
}

TEST(XmlViewParser, LooksUpChildrenAndAttributesAsNodesDo) {
  TXmlViewParser views;
  // Holds two attributes and two children whose names differ only in case, so that the lookups
  // below show which one wins.
  views.LoadFromMemory("<r A=\"1\" a=\"2\"><Child>one</Child><child>two</child><empty/></r>");
  const TXmlView& root = views.Root();
  EXPECT_EQ(root.GetAttribute("a"), "1") << "the first of that name, ASCII case ignored";
  EXPECT_TRUE(root.HasAttribute("A"));
  EXPECT_FALSE(root.HasAttribute("b"));
  EXPECT_EQ(root.GetAttribute("b"), "");
  EXPECT_EQ(root.GetChildValue("CHILD"), "one");
  EXPECT_EQ(root.GetChildValue("none"), "");
  ASSERT_NE(root.Find("empty"), nullptr);
  EXPECT_FALSE(root.Find("empty")->HasChildNodes());
  EXPECT_EQ(root.Find("missing"), nullptr);
}

}  // namespace
}  // namespace kx
