#pragma once
// Read-only views of an XML text, made by the system's reader (the scanner of xml_scan.h, with
// the quirks xml_parser.h lists, in the current dialect). Names, texts and attribute values are
// views into the text, trimmed as TXmlParser trims them; only a text whose entities had to be
// resolved is copied, into the parser's arena. Nothing is allocated per node, so a large
// document is read at the speed of its bytes and its values are copied once, straight into the
// objects that keep them.
//
// The views are valid while their parser lives and the text it read stays unchanged (a text
// given by LoadFromMemory belongs to the caller). The parser wipes what it copied.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/storage/classlib/xml_parser.h"

namespace kx {

class Stream;
namespace xml_detail {
class ViewTree;
}

struct TXmlAttributeView {
  std::string_view Name;
  std::string_view Value;
};

class TXmlView {
public:
  std::string_view NodeName() const { return name_; }
  std::string_view Text() const { return text_; }
  const TXmlView* Parent() const { return parent_; }
  std::span<const TXmlAttributeView> Attributes() const { return attributes_; }
  std::span<const TXmlView* const> ChildNodes() const { return children_; }
  bool HasChildNodes() const { return !children_.empty(); }

  // As TXmlNode's: names compared ignoring the case of ASCII letters, the first one counts.
  const TXmlView* Find(std::string_view name) const;
  // The value, or an empty text.
  std::string_view GetAttribute(std::string_view name) const;
  bool HasAttribute(std::string_view name) const;
  // That child's text, or an empty text.
  std::string_view GetChildValue(std::string_view name) const;

private:
  friend class xml_detail::ViewTree;

  std::string_view name_;
  std::string_view text_;
  const TXmlView* parent_ = nullptr;
  std::span<const TXmlAttributeView> attributes_;
  std::span<const TXmlView* const> children_;
};

class TXmlViewParser {
public:
  TXmlViewParser();
  ~TXmlViewParser();
  TXmlViewParser(const TXmlViewParser&) = delete;
  TXmlViewParser& operator=(const TXmlViewParser&) = delete;

  // As TXmlParser::LoadFromStream (a byte-order mark skipped, text that is not UTF-8 read in the
  // ANSI code page): the bytes from the stream's position to its end. A stream that holds them
  // in memory is read in place and must stay unchanged while the views are used; others are
  // copied into the parser.
  void LoadFromStream(Stream& stream);
  // The same for bytes the caller holds (and wipes).
  void LoadFromMemory(std::string_view bytes);

  // The document element; a node without a name when the text has none.
  const TXmlView& Root() const { return *root_; }
  // The declaration, or nullptr.
  const TXmlView* Header() const { return header_; }
  // Whether parsing stopped at kMaxXmlDepth (ReachesXmlDepthLimit of the same text).
  bool ReachesDepthLimit() const { return deepest_ >= kMaxXmlDepth; }

  // Wipes and gives back the parser's copies (the text it read, resolved texts) and the views.
  void Release();

private:
  void Parse(std::string_view text);

  xml_detail::NodeArena nodes_;
  xml_detail::NodeArena texts_;
  std::string text_;  // the parser's copy of the text, when it made one
  const TXmlView* root_;
  const TXmlView* header_ = nullptr;
  std::size_t deepest_ = 0;
};

}  // namespace kx
