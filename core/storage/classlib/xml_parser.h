#pragma once
// The system's own small XML reader. It is not a conforming XML parser: it reads the subset
// that the database documents, web forms, icons and settings-container bodies use, and its
// quirks are part of those formats (documents written elsewhere in the system are read by it):
//  - the text must start with '<' (leading blanks yield an empty tree);
//  - attribute values are double-quoted; a '>' inside quotes does not end a tag;
//  - only the text between a start tag and the next tag is kept;
//  - the five predefined entities are resolved, numeric references are not;
//  - values and texts are trimmed;
//  - a second top-level element ends parsing.
// Malformed input is never reported: the parser builds what it can. Nesting deeper than
// kMaxXmlDepth stops parsing, like a truncated document.
//
// The console's update check uses an older dialect of the same reader (vq_xml.h); both share
// the node classes here and the scanner of xml_scan.h, which also makes the read-only views of
// xml_view.h that documents are loaded from. A parse builds its nodes, attributes and lists in
// the parser's arena (NodeArena); nodes made by hand come from the heap.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/exceptions.h"

namespace kx {

class Stream;

// Elements nested deeper than this end parsing, so a hostile document cannot exhaust the stack
// of the recursive walks over the tree.
inline constexpr std::size_t kMaxXmlDepth = 512;

// The class library's error for bytes that are not valid in the expected encoding.
class EEncodingError : public Exception {
public:
  EEncodingError() : Exception("No mapping for the Unicode character exists in the target multi-byte code page.") {}
};

// How node lists match child names: the current reader ignores the case of ASCII letters; the
// older one ignores the case of all letters.
enum class TXmlNameMatch : std::uint8_t { AsciiCase, AnyLetterCase };

// Trims blanks and control characters, then resolves &quot; &apos; &gt; &lt; and &amp; (in
// that order, so "&amp;lt;" gives "&lt;").
std::string XmlUnescape(std::string_view text);

class TXmlAttribute;
class TXmlNode;

namespace xml_detail {

class ParserBase;
class NodeTree;

// Frees a node or an attribute. Those a parse makes live in its parser's arena (NodeArena) and
// are only destroyed: their memory goes back with the arena's.
struct PooledDelete {
  bool pooled = false;
  void operator()(TXmlNode* node) const noexcept;
  void operator()(TXmlAttribute* attribute) const noexcept;
};

// The memory of the nodes, attributes and lists of one parse: taken in blocks and handed out in
// order, so that building a large tree makes a few allocations instead of several per node,
// and released whole once the tree is gone.
class NodeArena {
public:
  // wipe: blocks are overwritten before they are given back (they hold copies of texts).
  explicit NodeArena(bool wipe = false) : wipe_(wipe) {}
  ~NodeArena() { Release(); }
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  void* Allocate(std::size_t size, std::size_t alignment);
  template <class T, class... Args>
  std::unique_ptr<T, PooledDelete> Make(Args&&... args) {
    void* memory = Allocate(sizeof(T), alignof(T));
    return std::unique_ptr<T, PooledDelete>(::new (memory) T(std::forward<Args>(args)...), PooledDelete{true});
  }
  // Gives every block back: nothing made here may be alive.
  void Release();

private:
  struct Block {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
  bool wipe_;
};

// The lists of a parsed node take their storage from the parse's arena (and never give it back
// alone); those of a node made by hand, from the heap.
template <class T>
class ArenaAllocator {
public:
  using value_type = T;
  explicit ArenaAllocator(NodeArena* arena = nullptr) noexcept : arena_(arena) {}
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.Arena()) {}

  T* allocate(std::size_t n) {
    if (arena_ == nullptr) return std::allocator<T>().allocate(n);
    return static_cast<T*>(arena_->Allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (arena_ == nullptr) std::allocator<T>().deallocate(p, n);
  }
  NodeArena* Arena() const noexcept { return arena_; }
  template <class U>
  bool operator==(const ArenaAllocator<U>& other) const noexcept {
    return arena_ == other.Arena();
  }

private:
  NodeArena* arena_;
};

}  // namespace xml_detail

using TXmlNodePtr = std::unique_ptr<TXmlNode, xml_detail::PooledDelete>;
using TXmlAttributePtr = std::unique_ptr<TXmlAttribute, xml_detail::PooledDelete>;

class TXmlAttribute {
public:
  TXmlAttribute() = default;
  TXmlAttribute(std::string name, std::string value) : Name(std::move(name)), Value(std::move(value)) {}
  ~TXmlAttribute();
  TXmlAttribute(const TXmlAttribute&) = delete;
  TXmlAttribute& operator=(const TXmlAttribute&) = delete;

  std::string Name;
  std::string Value;
};

class TXmlAttributeList {
public:
  explicit TXmlAttributeList(xml_detail::NodeArena* arena = nullptr)
      : items_(xml_detail::ArenaAllocator<TXmlAttributePtr>(arena)) {}

  TXmlAttribute& Add();
  TXmlAttribute& Add(std::string name, std::string value);
  // The first attribute of that name (ASCII case ignored), or nullptr.
  TXmlAttribute* Find(std::string_view attr_name) const;
  TXmlAttribute& Items(std::size_t index) const { return *items_.at(index); }
  std::size_t Count() const { return items_.size(); }
  void Clear() { items_.clear(); }
  void Reserve(std::size_t count) { items_.reserve(count); }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

private:
  friend class xml_detail::NodeTree;

  std::vector<TXmlAttributePtr, xml_detail::ArenaAllocator<TXmlAttributePtr>> items_;
};

class TXmlNodeList {
public:
  explicit TXmlNodeList(TXmlNameMatch match = TXmlNameMatch::AsciiCase, xml_detail::NodeArena* arena = nullptr)
      : items_(xml_detail::ArenaAllocator<TXmlNodePtr>(arena)), match_(match) {}

  // Appends a node that takes the list's parent and name matching.
  TXmlNode& Add();
  // The first node of that name, or nullptr.
  TXmlNode* Find(std::string_view node_name) const;
  TXmlNode& Items(std::size_t index) const { return *items_.at(index); }
  std::size_t Count() const { return items_.size(); }
  void Clear();
  TXmlNameMatch NameMatch() const { return match_; }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

private:
  friend class TXmlNode;
  friend class xml_detail::NodeTree;

  std::vector<TXmlNodePtr, xml_detail::ArenaAllocator<TXmlNodePtr>> items_;
  TXmlNode* owner_ = nullptr;
  TXmlNameMatch match_;
};

class TXmlNode {
public:
  // arena: the parse's, for the node's lists; nullptr for a node made by hand.
  explicit TXmlNode(TXmlNameMatch match = TXmlNameMatch::AsciiCase, xml_detail::NodeArena* arena = nullptr);
  // Overwrites the node's text before it is released: element texts hold secrets.
  ~TXmlNode();
  TXmlNode(const TXmlNode&) = delete;
  TXmlNode& operator=(const TXmlNode&) = delete;

  TXmlNode* Parent = nullptr;
  std::string NodeName;
  std::string Text;

  TXmlAttributeList& Attributes() { return attributes_; }
  const TXmlAttributeList& Attributes() const { return attributes_; }
  TXmlNodeList& ChildNodes() { return children_; }
  const TXmlNodeList& ChildNodes() const { return children_; }

  // Appends a child with that name and returns it.
  TXmlNode& AddChild(std::string_view name);
  // Replaces the value of an existing attribute in place, or appends a new one.
  TXmlNode& SetAttribute(std::string_view attr_name, std::string_view value);
  void SetAttr(std::string_view attr_name, std::string_view value) { SetAttribute(attr_name, value); }
  // The value, or an empty string.
  std::string GetAttribute(std::string_view attr_name) const;
  bool HasAttribute(std::string_view name) const { return attributes_.Find(name) != nullptr; }
  bool HasChildNodes() const { return children_.Count() > 0; }
  // The first child with that name, or nullptr.
  TXmlNode* Find(std::string_view name) const { return children_.Find(name); }
  TXmlNode* GetChildNode(std::string_view child_name) const { return children_.Find(child_name); }
  // That child's text, or an empty string.
  std::string GetChildValue(std::string_view child_name) const;

private:
  TXmlAttributeList attributes_;
  TXmlNodeList children_;
};

// The depth of the tree below node, node included.
std::size_t XmlTreeDepth(const TXmlNode& node);
// The parser stops at kMaxXmlDepth as if the text ended there: a tree that reaches the limit
// may be missing everything after that point, and readers refuse it rather than read half.
inline bool ReachesXmlDepthLimit(const TXmlNode& root) { return XmlTreeDepth(root) >= kMaxXmlDepth; }

namespace xml_detail {

// What differs between the two dialects of the reader.
struct Dialect {
  // Double quotes also hide '<' in element text (the quote state carries over from the tag).
  bool quotes_in_text = false;
  // Every top-level element replaces the root; otherwise the second one ends parsing.
  bool last_root_wins = false;
  TXmlNameMatch name_match = TXmlNameMatch::AsciiCase;
};

// State and operations the two parser classes share.
class ParserBase {
public:
  virtual ~ParserBase();
  ParserBase(const ParserBase&) = delete;
  ParserBase& operator=(const ParserBase&) = delete;

  // The document element; after construction a node without a name.
  TXmlNode& Root() { return *root_; }
  const TXmlNode& Root() const { return *root_; }
  // The declaration; after construction "?xml" with version = "1.0".
  TXmlNode& Header() { return *header_; }
  const TXmlNode& Header() const { return *header_; }

  // Removes the children of Root and Header; their names, attributes and texts stay.
  virtual void Clear();
  // Opens the file for reading and loads all of it.
  virtual void LoadFromFile(const std::filesystem::path& file_name);
  // Writes the UTF-8 bytes of the text last loaded (not a serialisation of the tree).
  virtual void SaveToStream(Stream& stream) const;
  // Creates the file (mode 0600) and writes the text last loaded.
  virtual void SaveToFile(const std::filesystem::path& file_name) const;

protected:
  explicit ParserBase(Dialect dialect);
  // Clears, takes text as the document and parses it.
  void SetTextAndParse(std::string text);
  // Clears and parses text where it lies; the tree copies what it keeps, and no text is kept.
  void ParseInPlace(std::string_view text);
  // Reads every byte from the stream's position (or only size bytes when 0 < size < rest).
  static std::string ReadBytes(Stream& stream, std::uint64_t size);
  virtual void LoadAll(Stream& stream) = 0;

  std::string text_;  // FText

private:
  void Parse(std::string_view text);
  // Before a new parse: Root and Header keep their names, attributes and texts outside the
  // arena, and the arena is given back.
  void ReleaseArena();

  Dialect dialect_;
  // Declared before the trees, so that it outlives them.
  NodeArena arena_;
  TXmlNodePtr root_;
  TXmlNodePtr header_;
};

}  // namespace xml_detail

class TXmlParser : public xml_detail::ParserBase {
public:
  TXmlParser();
  ~TXmlParser() override;

  // Reads the bytes from the stream's position to its end, or only size bytes when size is
  // above 0 and smaller. A byte-order mark (UTF-8, UTF-16 LE or BE) is skipped and the rest is
  // decoded as UTF-8; bytes that are not valid UTF-8 are decoded, mark included, in the ANSI
  // code page instead. The read buffer is wiped.
  void LoadFromStream(Stream& stream, std::uint64_t size = 0);
  // As LoadFromStream, for bytes the caller holds: UTF-8 text is parsed where it lies, without a
  // copy, and is not kept (SaveToStream then writes nothing). The caller wipes the bytes.
  void LoadFromMemory(std::string_view bytes);
  // Clears, takes the text as the document and parses it.
  void LoadText(std::string text);
  // The declaration line and the root element, without indentation; "" when anything fails.
  // Values and texts are escaped by the rule of EscapeXmlText.
  std::string GetText() const;
  // Overwrites the loaded text with zeros and empties it.
  void SecureClear();

protected:
  void LoadAll(Stream& stream) override { LoadFromStream(stream, 0); }
};

}  // namespace kx
