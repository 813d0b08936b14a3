/*
 * Turns XML bytes into a tree of views that point into those bytes, and answers name lookups on
 * that tree. Both load methods drop the previous document first, then settle which UTF-8 text to
 * read: the caller's bytes, the parser's copy or a converted copy. Parse hands that text to
 * ScanXml, whose calls on ViewTree place nodes, attributes and child arrays in one arena and
 * resolved texts in another. The parser owns both arenas and text_, so the tree outlives the
 * ViewTree that built it, but not Release or the next load.
 */
#include "core/storage/classlib/xml_view.h"

#include <algorithm>
#include <vector>

#include "core/base/code_page.h"
#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/storage/classlib/xml_scan.h"

namespace kx {

namespace {

// The root of a text without one.
const TXmlView& EmptyView() {
  // Shared by all parsers and never changed, so root_ has something to point at even before the
  // first load and Root() needs no null check.
  static const TXmlView view;
  return view;
}

// Length of a byte-order mark at the start (UTF-8, UTF-16 LE or BE), else 0.
std::size_t ViewByteOrderMarkLength(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return 3;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return 2;
  return 0;
}

}  // namespace

// ---- views -----------------------------------------------------------------------------------

const TXmlView* TXmlView::Find(std::string_view name) const {
  for (const TXmlView* child : children_) {
    if (SameTextAscii(child->name_, name)) return child;
  }
  return nullptr;
}

std::string_view TXmlView::GetAttribute(std::string_view name) const {
  for (const TXmlAttributeView& attribute : attributes_) {
    if (SameTextAscii(attribute.Name, name)) return attribute.Value;
  }
  return {};
}

// Tells an attribute with an empty value from a missing one; GetAttribute gives an empty text for
// both.
bool TXmlView::HasAttribute(std::string_view name) const {
  return std::any_of(attributes_.begin(), attributes_.end(),
                     [&](const TXmlAttributeView& attribute) { return SameTextAscii(attribute.Name, name); });
}

std::string_view TXmlView::GetChildValue(std::string_view name) const {
  const TXmlView* child = Find(name);
  return child != nullptr ? child->text_ : std::string_view();
}

// ---- building ------------------------------------------------------------------------------

namespace xml_detail {

// Builds views in the arena; the children of the open elements wait on one stack and are copied
// into one array each when their element closes.
class ViewTree {
public:
  using Node = TXmlView;

  ViewTree(NodeArena& nodes, NodeArena& texts) : nodes_(nodes), texts_(texts) {}

  TXmlView* NewElement(std::string_view tag, const TagShape& shape) {
    // No destructor runs for a node placed in the arena. That loses nothing, since a view holds
    // only pointers and lengths and owns no memory.
    auto* node = ::new (nodes_.Allocate(sizeof(TXmlView), alignof(TXmlView))) TXmlView();
    // shape.equals sizes the array before the tag is split, while count is what SplitAttributes
    // really delivers, and the span covers only those. With 3 equals signs and 2 attributes, one
    // slot stays unused.
    if (const std::size_t most = shape.equals; most > 0) {
      auto* attributes = static_cast<TXmlAttributeView*>(
          nodes_.Allocate(most * sizeof(TXmlAttributeView), alignof(TXmlAttributeView)));
      std::size_t count = 0;
      SplitAttributes(tag, [&](std::string_view name, std::string_view value) {
        ::new (attributes + count++) TXmlAttributeView{Unescaped(name), Unescaped(value)};
      });
      node->attributes_ = std::span<const TXmlAttributeView>(attributes, count);
    }
    node->name_ = ElementName(tag, shape);
    return node;
  }
  void SetHeader(TXmlView* node) { header_ = node; }
  void SetRoot(TXmlView* node) { root_ = node; }
  // Must come before Open of the same node: Open records the stack's size as the start of that
  // node's children, so a node pushed later would become its own child.
  void AddChild(TXmlView* parent, TXmlView* node) {
    node->parent_ = parent;
    waiting_.push_back(node);
  }
  TXmlView* Parent(TXmlView* node) { return const_cast<TXmlView*>(node->parent_); }
  void Open(TXmlView* node) {
    open_.push_back({node, waiting_.size()});
    deepest_ = std::max(deepest_, open_.size());
  }
  // The children of the innermost open element are the tail of waiting_ from first_child on. If it
  // was opened with 3 nodes waiting and 5 wait now, count is 2: slots 3 and 4 are copied to the
  // arena and the stack shrinks to 3, leaving the outer elements' nodes in place. Until this runs,
  // the element shows no children. Needs an open element.
  void Close() {
    const Element top = open_.back();
    open_.pop_back();
    const std::size_t count = waiting_.size() - top.first_child;
    if (count > 0) {
      auto* children =
          static_cast<const TXmlView**>(nodes_.Allocate(count * sizeof(const TXmlView*), alignof(const TXmlView*)));
      std::copy(waiting_.begin() + static_cast<std::ptrdiff_t>(top.first_child), waiting_.end(), children);
      top.node->children_ = std::span<const TXmlView* const>(children, count);
    }
    waiting_.resize(top.first_child);
  }
  bool HasOpenElements() const { return !open_.empty(); }
  // has_entity spares texts without an entity the search for '&'; blanks are trimmed either way.
  void SetText(TXmlView* node, std::string_view raw, bool has_entity) {
    node->text_ = has_entity ? Unescaped(raw) : TrimBlanksView(raw);
  }

  const TXmlView* Root() const { return root_; }
  const TXmlView* Header() const { return header_; }
  std::size_t Deepest() const { return deepest_; }

private:
  struct Element {
    TXmlView* node;
    std::size_t first_child;
  };

  // XmlUnescape as a view: into the text when there is no entity to resolve.
  std::string_view Unescaped(std::string_view raw) {
    const std::string_view text = TrimBlanksView(raw);
    if (text.find('&') == std::string_view::npos) return text;
    // The block is as long as the trimmed raw text, which relies on resolving never making a text
    // longer: "&amp;" takes 5 bytes and leaves 1.
    char* out = static_cast<char*>(texts_.Allocate(text.size(), 1));
    return std::string_view(out, ResolveEntities(text, out));
  }

  NodeArena& nodes_;  // views: lengths and places, nothing secret
  NodeArena& texts_;  // texts whose entities were resolved: wiped
  TXmlView* root_ = nullptr;
  TXmlView* header_ = nullptr;
  std::size_t deepest_ = 0;
  std::vector<Element> open_;
  std::vector<TXmlView*> waiting_;
};

}  // namespace xml_detail

TXmlViewParser::TXmlViewParser() : nodes_(false), texts_(true), root_(&EmptyView()) {}

TXmlViewParser::~TXmlViewParser() { Release(); }

void TXmlViewParser::Release() {
  // The pointers are reset before the arenas go, so Root() and Header() do not point into released
  // nodes.
  root_ = &EmptyView();
  header_ = nullptr;
  deepest_ = 0;
  nodes_.Release();
  texts_.Release();
  SecureZero(text_.data(), text_.size());
  // The swap gives the buffer back, which clear() need not do. The wipe has to come first, while
  // the string still owns the buffer.
  std::string().swap(text_);
}

void TXmlViewParser::LoadFromStream(Stream& stream) {
  const std::uint64_t count = stream.Remaining();
  // A null pointer means the bytes cannot be had in place; they are then copied into text_ below.
  if (const Byte* bytes = stream.DirectRead(static_cast<std::size_t>(count))) {
    LoadFromMemory(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count)));
    return;
  }
  Release();
  text_.resize(static_cast<std::size_t>(count));
  stream.ReadBuffer(text_.data(), text_.size());
  const std::size_t mark = ViewByteOrderMarkLength(text_);
  if (IsValidUtf8(std::string_view(text_).substr(mark))) {
    Parse(std::string_view(text_).substr(mark));
    return;
  }
  std::string converted = AnsiToUtf8(text_);
  // Wiped before the assignment, which may free or overwrite the old buffer without clearing it.
  SecureZero(text_.data(), text_.size());
  text_ = std::move(converted);
  Parse(text_);
}

void TXmlViewParser::LoadFromMemory(std::string_view bytes) {
  Release();
  // Whatever mark was found, the rest is read as UTF-8; text that is not UTF-8 is taken, mark
  // included, in the ANSI code page.
  const std::size_t mark = ViewByteOrderMarkLength(bytes);
  if (IsValidUtf8(bytes.substr(mark))) {
    Parse(bytes.substr(mark));
    return;
  }
  // Kept in the member rather than a local, because the views point into it after this method
  // returns.
  text_ = AnsiToUtf8(bytes);
  Parse(text_);
}

void TXmlViewParser::Parse(std::string_view text) {
  xml_detail::ViewTree tree(nodes_, texts_);
  xml_detail::ScanXml(text, xml_detail::Dialect{}, tree);
  root_ = tree.Root() != nullptr ? tree.Root() : &EmptyView();
  header_ = tree.Header();
  // A text without a root counts as one level, for the empty node that Root() then gives.
  deepest_ = tree.Root() != nullptr ? tree.Deepest() : 1;
}

}  // namespace kx
