/*
 * Loads XML text into a tree of nodes, looks up names in it and writes it back as text. A load
 * decodes the bytes to UTF-8, drops the old tree and its arena, and lets ScanXml drive a NodeTree
 * that builds the new nodes. Nodes from a parse live in the parser's arena while nodes added by
 * hand are allocated singly; the deleter in each pointer knows which is which. The order of
 * teardown matters: nodes must be destroyed before their arena is released. Texts and attribute
 * values are zeroed when they are dropped.
 */
#include "core/storage/classlib/xml_parser.h"

#include <algorithm>
#include <cstring>

#include "core/base/atomic_file.h"
#include "core/base/code_page.h"
#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/storage/classlib/string_helpers.h"
#include "core/storage/classlib/xml_scan.h"

namespace kx {

namespace {


// Simple lower-case mapping of the letters of the European scripts, for the older reader's
// name comparison that ignores the case of all letters.
char32_t FoldLetter(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(AsciiLowerChar(static_cast<char>(c)));
  // 0xD7 lies among these letters but is the multiplication sign, which has no lower case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  // Here capitals have even codes and the small letter follows, so setting the lowest bit is
  // enough: 0x100 gives 0x101 and 0x101 stays.
  if (c >= 0x100 && c <= 0x137) return c | 1;
  // In this range the capitals are the odd codes, so 0x139 becomes 0x13A and even codes stay.
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  // The small form of this letter lies back in the Latin-1 range, outside the pairing around it.
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x4FF)) return c | 1;
  if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c + 1 : c;
  return c;
}

// Compares code point by code point, each side with its own position. Both must end together, so a
// name that is only the beginning of the other does not match.
bool SameTextAnyLetter(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (FoldLetter(DecodeUtf8(a, i)) != FoldLetter(DecodeUtf8(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

bool SameName(std::string_view a, std::string_view b, TXmlNameMatch match) {
  return match == TXmlNameMatch::AsciiCase ? SameTextAscii(a, b) : SameTextAnyLetter(a, b);
}

// EscapeXmlText appended in place, so that serialising a large tree makes no temporaries.
void AppendEscaped(std::string& out, std::string_view text) { AppendXmlEscaped(out, TrimBlanksView(text)); }

// Calls itself for each child, so the stack use grows with the depth of the tree. Names are
// written as they stand; only values and texts are trimmed and escaped. A node has one text, which
// goes before its children.
void AppendNode(std::string& out, const TXmlNode& node) {
  out += '<';
  out += node.NodeName;
  for (const auto& attr : node.Attributes()) {
    out += ' ';
    out += attr->Name;
    out += "=\"";
    AppendEscaped(out, attr->Value);
    out += '"';
  }
  out += '>';
  AppendEscaped(out, node.Text);
  for (const auto& child : node.ChildNodes()) AppendNode(out, *child);
  out += "</";
  out += node.NodeName;
  out += '>';
}

// Overwrites the text and releases its memory.
void WipeText(std::string& text) {
  // Zeroing has to come first, while the buffer is still owned; the swap then frees it, where
  // clear() would keep it allocated.
  SecureZero(text.data(), text.size());
  std::string().swap(text);
}

}  // namespace

// Trimming comes before the entities are resolved. An entity is longer than the character it
// stands for, so a buffer of the input's size is sufficient and is cut to the real length
// afterwards.
std::string XmlUnescape(std::string_view text) {
  text = TrimBlanksView(text);
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out(text.size(), '\0');
  out.resize(xml_detail::ResolveEntities(text, out.data()));
  return out;
}

namespace xml_detail {

// Writes to out, which must have room for text.size() bytes, and returns the number written.
// Resolved characters are not looked at again: "a&amp;lt;" gives "a&lt;" and not "a<".
std::size_t ResolveEntities(std::string_view text, char* out) {
  struct Entity {
    std::string_view name;
    char ch;
  };
  static constexpr Entity kEntities[] = {
      {"&quot;", '"'}, {"&apos;", '\''}, {"&gt;", '>'}, {"&lt;", '<'}, {"&amp;", '&'}};
  char* const start = out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      std::memcpy(out, text.data() + pos, text.size() - pos);
      out += text.size() - pos;
      break;
    }
    std::memcpy(out, text.data() + pos, amp - pos);
    out += amp - pos;
    const auto rest = text.substr(amp);
    // If no entity matches, the ampersand itself is copied and the scan goes on right behind it,
    // so unknown entities remain as text.
    pos = amp + 1;
    char ch = '&';
    for (const auto& entity : kEntities) {
      if (rest.starts_with(entity.name)) {
        ch = entity.ch;
        pos = amp + entity.name.size();
        break;
      }
    }
    *out++ = ch;
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace xml_detail

// ---- attributes and nodes -----------------------------------------------------------------

namespace {

// A node or attribute of its own, freed by delete.
template <class T, class... Args>
std::unique_ptr<T, xml_detail::PooledDelete> MakeOwn(Args&&... args) {
  return std::unique_ptr<T, xml_detail::PooledDelete>(std::make_unique<T>(std::forward<Args>(args)...).release());
}

}  // namespace

namespace xml_detail {

void PooledDelete::operator()(TXmlNode* node) const noexcept {
  if (pooled) {
    // The memory belongs to an arena block and must not be deleted on its own, but the destructor
    // still has to run to wipe the text and free what the strings and lists hold.
    node->~TXmlNode();
  } else {
    std::unique_ptr<TXmlNode> owned(node);
  }
}

void PooledDelete::operator()(TXmlAttribute* attribute) const noexcept {
  if (pooled) {
    attribute->~TXmlAttribute();
  } else {
    std::unique_ptr<TXmlAttribute> owned(attribute);
  }
}

void* NodeArena::Allocate(std::size_t size, std::size_t alignment) {
  // The negated address, masked, is the distance to the next aligned address: one ending in 0xC
  // needs 4 bytes for an alignment of 16. The alignment must be a power of two.
  auto skip = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_) & (alignment - 1));
  if (next_ == nullptr || skip + size > left_) {
    // Blocks grow from 4 KiB, so that a small document takes little, to 64 KiB, which the heap
    // still serves from its own pages rather than from a fresh mapping each time.
    constexpr std::size_t kFirstBlock = 4096, kLargestBlock = 65536;
    // The sizes run 4096, 8192, 16384, 32768 and then 65536 for all later blocks. A larger request
    // gets a block of its own size plus the alignment, so it fits whatever the padding.
    const std::size_t block =
        std::max(size + alignment, std::min(kLargestBlock, kFirstBlock << std::min<std::size_t>(blocks_.size(), 4)));
    blocks_.push_back({std::make_unique_for_overwrite<std::byte[]>(block), block});
    next_ = blocks_.back().bytes.get();
    left_ = block;
    // The new block starts at another address, so the padding has to be worked out again.
    skip = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(next_) & (alignment - 1));
  }
  std::byte* memory = next_ + skip;
  next_ = memory + size;
  left_ -= skip + size;
  return memory;
}

// Whatever was built in the blocks must be destroyed before this call. Wiping covers each block in
// full, including parts that were never handed out.
void NodeArena::Release() {
  if (wipe_) {
    for (const Block& block : blocks_) SecureZero(block.bytes.get(), block.size);
  }
  blocks_.clear();
  next_ = nullptr;
  left_ = 0;
}

}  // namespace xml_detail

TXmlAttribute::~TXmlAttribute() {
  // The string's own destructor would free the value without clearing it.
  if (!Value.empty()) SecureZero(Value.data(), Value.size());
}

TXmlAttribute& TXmlAttributeList::Add() {
  // The list holds pointers, so the returned reference stays valid when the list grows.
  items_.push_back(MakeOwn<TXmlAttribute>());
  return *items_.back();
}

TXmlAttribute& TXmlAttributeList::Add(std::string name, std::string value) {
  items_.push_back(MakeOwn<TXmlAttribute>(std::move(name), std::move(value)));
  return *items_.back();
}

// Attribute names ignore ASCII case only, whatever name matching the nodes use. The first match
// wins, and null means there is none.
TXmlAttribute* TXmlAttributeList::Find(std::string_view attr_name) const {
  for (const auto& attr : items_) {
    if (SameTextAscii(attr->Name, attr_name)) return attr.get();
  }
  return nullptr;
}

TXmlNode& TXmlNodeList::Add() {
  // A node added by hand is allocated on its own even below a parsed parent, and it takes over the
  // list's way of matching names.
  auto node = MakeOwn<TXmlNode>(match_);
  node->Parent = owner_;
  items_.push_back(std::move(node));
  return *items_.back();
}

// Returns the first of several children with the same name; the others are reached only by walking
// the list.
TXmlNode* TXmlNodeList::Find(std::string_view node_name) const {
  for (const auto& node : items_) {
    if (SameName(node->NodeName, node_name, match_)) return node.get();
  }
  return nullptr;
}

void TXmlNodeList::Clear() { items_.clear(); }

TXmlNode::TXmlNode(TXmlNameMatch match, xml_detail::NodeArena* arena) : attributes_(arena), children_(match, arena) {
  // The child list keeps this address to set Parent on new children, so a node must stay where it
  // was built.
  children_.owner_ = this;
}

TXmlNode::~TXmlNode() {
  if (!Text.empty()) SecureZero(Text.data(), Text.size());
}

TXmlNode& TXmlNode::AddChild(std::string_view name) {
  auto& child = children_.Add();
  child.NodeName = name;
  return child;
}

TXmlNode& TXmlNode::SetAttribute(std::string_view attr_name, std::string_view value) {
  // An existing attribute keeps its place and spelling and only its value changes; returning the
  // node allows calls to be chained.
  if (auto* attr = attributes_.Find(attr_name)) {
    attr->Value = value;
  } else {
    attributes_.Add(std::string(attr_name), std::string(value));
  }
  return *this;
}

// A missing attribute and an empty one both give an empty string; Find on the list tells them
// apart.
std::string TXmlNode::GetAttribute(std::string_view attr_name) const {
  const auto* attr = attributes_.Find(attr_name);
  return attr ? attr->Value : std::string();
}

std::string TXmlNode::GetChildValue(std::string_view child_name) const {
  const auto* child = children_.Find(child_name);
  return child ? child->Text : std::string();
}

// A node without children counts as 1 and a root with one child as 2.
std::size_t XmlTreeDepth(const TXmlNode& node) {
  std::size_t deepest = 0;
  for (const auto& child : node.ChildNodes()) deepest = std::max(deepest, XmlTreeDepth(*child));
  return deepest + 1;
}

// ---- the shared parser ---------------------------------------------------------------------

namespace xml_detail {

// Root and header exist from the start, so both can be used before anything is loaded.
ParserBase::ParserBase(Dialect dialect)
    : dialect_(dialect),
      root_(MakeOwn<TXmlNode>(dialect.name_match)),
      header_(MakeOwn<TXmlNode>(dialect.name_match)) {
  header_->NodeName = "?xml";
  header_->SetAttribute("version", "1.0");
}

ParserBase::~ParserBase() { WipeText(text_); }

// Removes only what lies below the two nodes; their own names, texts and attributes stay until a
// parse puts new nodes in their place.
void ParserBase::Clear() {
  root_->ChildNodes().Clear();
  header_->ChildNodes().Clear();
}

void ParserBase::LoadFromFile(const std::filesystem::path& file_name) {
  FileStream file(file_name, FileStream::Mode::OpenRead);
  // LoadAll is virtual, so the file is decoded by the rules of the derived reader.
  LoadAll(file);
}

// Writes the source text kept by the last load and not the tree, so changes to nodes don't appear
// here. Nothing is written when no text was kept.
void ParserBase::SaveToStream(Stream& stream) const { stream.WriteBuffer(text_.data(), text_.size()); }

void ParserBase::SaveToFile(const std::filesystem::path& file_name) const {
  AtomicWriteFile(file_name, [this](Stream& stream) { SaveToStream(stream); });
}

std::string ParserBase::ReadBytes(Stream& stream, std::uint64_t size) {
  std::uint64_t count = stream.Remaining();
  // The size is an upper limit: with 100 bytes remaining, 40 reads 40, while 0 or 500 reads 100.
  if (size > 0 && size < count) count = size;
  std::string bytes(static_cast<std::size_t>(count), '\0');
  stream.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

void ParserBase::SetTextAndParse(std::string text) {
  // Clear must come first, because ReleaseArena frees the blocks in which the children live. The
  // old text is wiped before the new one takes its place.
  Clear();
  ReleaseArena();
  WipeText(text_);
  text_ = std::move(text);
  Parse(text_);
}

// Parses the caller's bytes without keeping them, so text_ stays empty and saving afterwards
// writes nothing.
void ParserBase::ParseInPlace(std::string_view text) {
  Clear();
  ReleaseArena();
  WipeText(text_);
  text_ = std::string();
  Parse(text);
}

// Root and header may themselves lie in the arena, so they are replaced by separately allocated
// copies before its blocks go. Children are not copied, which is why Clear has to run beforehand.
void ParserBase::ReleaseArena() {
  const auto own = [this](TXmlNodePtr& node) {
    if (!node.get_deleter().pooled) return;
    auto copy = MakeOwn<TXmlNode>(dialect_.name_match);
    copy->NodeName = std::move(node->NodeName);
    copy->Text = std::move(node->Text);
    for (const auto& attribute : node->Attributes()) {
      copy->Attributes().Add(std::move(attribute->Name), std::move(attribute->Value));
    }
    // The assignment destroys the pooled node, which is still possible here because its block
    // exists until Release.
    node = std::move(copy);
  };
  own(root_);
  own(header_);
  arena_.Release();
}

// Builds TXmlNodes in the parser's arena. The children of the open elements wait on one stack
// and go into their element's list, sized once, when it closes: a list never grows step by
// step.
class NodeTree {
public:
  using Node = TXmlNode;

  NodeTree(NodeArena& arena, TXmlNameMatch match, TXmlNodePtr& root, TXmlNodePtr& header)
      : arena_(arena), match_(match), root_(root), header_(header) {}

  TXmlNode* NewElement(std::string_view tag, const TagShape& shape) {
    // The new node waits in fresh_ until SetHeader, SetRoot or AddChild takes it, so one of them
    // must follow before the next element is made. The returned pointer stays valid, since only
    // ownership moves.
    fresh_ = arena_.Make<TXmlNode>(match_, &arena_);
    // The number of equals signs serves as the upper limit for the attributes, so the list is
    // allocated once.
    if (const std::size_t most = shape.equals; most > 0) {
      auto& items = fresh_->Attributes().items_;
      items.reserve(most);
      SplitAttributes(tag, [&](std::string_view name, std::string_view value) {
        items.push_back(arena_.Make<TXmlAttribute>(XmlUnescape(name), XmlUnescape(value)));
      });
    }
    fresh_->NodeName = ElementName(tag, shape);
    return fresh_.get();
  }
  void SetHeader(TXmlNode*) { header_ = std::move(fresh_); }
  // Assigning destroys the root held before, together with its children.
  void SetRoot(TXmlNode*) { root_ = std::move(fresh_); }
  void AddChild(TXmlNode* parent, TXmlNode*) {
    // Parent is set at once, although the child reaches its parent's list only when that element
    // closes.
    fresh_->Parent = parent;
    waiting_.push_back(std::move(fresh_));
  }
  TXmlNode* Parent(TXmlNode* node) { return node->Parent; }
  // Children of this element will start at the present end of waiting_.
  void Open(TXmlNode* node) { open_.push_back({node, waiting_.size()}); }
  // Needs an open element. For a containing b containing c, b opens with first_child 1, so closing
  // b takes only c and cuts waiting_ back to b, which a collects when it closes in turn.
  void Close() {
    const Element top = open_.back();
    open_.pop_back();
    auto& items = top.node->ChildNodes().items_;
    items.reserve(items.size() + (waiting_.size() - top.first_child));
    for (std::size_t i = top.first_child; i < waiting_.size(); ++i) items.push_back(std::move(waiting_[i]));
    waiting_.resize(top.first_child);
  }
  bool HasOpenElements() const { return !open_.empty(); }
  void SetText(TXmlNode* node, std::string_view raw, bool has_entity) {
    // A text replaces the one before (after a child closed by "/>"), which is wiped first.
    if (!node->Text.empty()) {
      SecureZero(node->Text.data(), node->Text.size());
      node->Text.clear();
    }
    // An empty text still removes the previous one, because the wipe above has already run.
    if (raw.empty()) return;
    // Without an entity the text is copied straight into the node, which spares the search and a
    // temporary string.
    if (has_entity) {
      node->Text = XmlUnescape(raw);
    } else {
      node->Text.assign(TrimBlanksView(raw));
    }
  }

private:
  struct Element {
    TXmlNode* node;
    // Index in waiting_ of the element's first child; everything from there on belongs to it while
    // it is on top.
    std::size_t first_child;
  };
  NodeArena& arena_;
  TXmlNameMatch match_;
  TXmlNodePtr& root_;
  TXmlNodePtr& header_;
  TXmlNodePtr fresh_;
  std::vector<Element> open_;
  std::vector<TXmlNodePtr> waiting_;
};

void ParserBase::Parse(std::string_view s) {
  // The tree writes through references into root_ and header_, so the result is in place when the
  // scan ends. Nodes still waiting at that point are destroyed with the local tree, while the
  // arena still exists.
  NodeTree tree(arena_, dialect_.name_match, root_, header_);
  ScanXml(s, dialect_, tree);
}

}  // namespace xml_detail

// ---- the current reader --------------------------------------------------------------------

TXmlParser::TXmlParser() : ParserBase(xml_detail::Dialect{}) {}

TXmlParser::~TXmlParser() = default;

namespace {

// Length of a byte-order mark at the start (UTF-8, UTF-16 LE or BE), else 0.
std::size_t ByteOrderMarkLength(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return 3;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return 2;
  return 0;
}

}  // namespace

void TXmlParser::LoadFromStream(Stream& stream, std::uint64_t size) {
  std::string bytes = ReadBytes(stream, size);
  // Whatever mark was found, the rest is read as UTF-8; text that is not UTF-8 is taken, mark
  // included, in the ANSI code page. UTF-8 text is kept in the buffer it was read into.
  const std::size_t mark = ByteOrderMarkLength(bytes);
  // The mark is skipped for the check but removed only on success, because the ANSI reading below
  // needs the bytes unchanged.
  if (IsValidUtf8(std::string_view(bytes).substr(mark))) {
    bytes.erase(0, mark);
    SetTextAndParse(std::move(bytes));
    return;
  }
  std::string text = AnsiToUtf8(bytes);
  // The conversion made a second copy, so the bytes read are wiped here and not just freed.
  WipeText(bytes);
  SetTextAndParse(std::move(text));
}

void TXmlParser::LoadFromMemory(std::string_view bytes) {
  const std::size_t mark = ByteOrderMarkLength(bytes);
  if (IsValidUtf8(bytes.substr(mark))) {
    // This branch makes no copy of the whole text; the ANSI branch has to keep the converted one.
    ParseInPlace(bytes.substr(mark));
    return;
  }
  SetTextAndParse(AnsiToUtf8(bytes));
}

// Takes the text as it is, with no mark removed and no check that it is UTF-8.
void TXmlParser::LoadText(std::string text) { SetTextAndParse(std::move(text)); }

std::string TXmlParser::GetText() const {
  try {
    // The declaration is fixed, so the header node has no influence on the output.
    std::string out = "<?xml version=\"1.0\"?>\r\n";
    AppendNode(out, Root());
    return out;
  } catch (const std::exception&) {
    // A standard exception, such as a failed allocation in a large tree, gives an empty result
    // instead of reaching the caller.
    return {};
  }
}

// Clears the kept source text only; the nodes remain readable, and saving afterwards writes
// nothing.
void TXmlParser::SecureClear() { WipeText(text_); }

}  // namespace kx
