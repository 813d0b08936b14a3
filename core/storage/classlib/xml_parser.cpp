#include "core/storage/classlib/xml_parser.h"

#include <algorithm>
#include <cstring>

#include "core/base/atomic_file.h"
#include "core/base/code_page.h"
#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/storage/classlib/string_helpers.h"

namespace kx {

namespace {


// Simple lower-case mapping of the letters of the European scripts, for the older reader's
// name comparison that ignores the case of all letters.
char32_t FoldLetter(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(AsciiLowerChar(static_cast<char>(c)));
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if (c >= 0x100 && c <= 0x137) return c | 1;
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x4FF)) return c | 1;
  if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c + 1 : c;
  return c;
}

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

// Splits the attributes off a tag's text: after each space, the name runs to the next '=',
// the value between the next two double quotes. Single quotes do not delimit values.
void ParseAttributes(std::string_view tag, TXmlAttributeList& attributes) {
  const auto equals_signs = static_cast<std::size_t>(std::count(tag.begin(), tag.end(), '='));
  if (equals_signs == 0) return;
  attributes.Reserve(equals_signs);
  std::size_t from = 0;
  for (;;) {
    const auto space = tag.find(' ', from);
    if (space == std::string_view::npos) return;
    const auto equals = tag.find('=', space + 1);
    // Without a later '=' no further attribute can follow: stop here rather than search again
    // from each remaining space, which would take quadratic time on a long tag.
    if (equals == std::string_view::npos) return;
    const auto name = tag.substr(space + 1, equals - space - 1);
    const auto open = tag.find('"', equals + 1);
    if (open == std::string_view::npos) {
      attributes.Add(XmlUnescape(name), std::string());
      return;
    }
    const auto close = tag.find('"', open + 1);
    // A value without its closing quote runs to the end of the tag.
    const auto value = close == std::string_view::npos ? tag.substr(open + 1) : tag.substr(open + 1, close - open - 1);
    attributes.Add(XmlUnescape(name), XmlUnescape(value));
    if (close == std::string_view::npos) return;
    from = close + 1;
  }
}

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
  SecureZero(text.data(), text.size());
  std::string().swap(text);
}

}  // namespace

std::string XmlUnescape(std::string_view text) {
  text = TrimBlanksView(text);
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // Entities hold no '&' after their first character and the replacements hold none at all,
  // so one pass gives the same result as replacing each entity in turn over the whole text.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, amp - pos));
    const auto rest = text.substr(amp);
    struct Entity {
      std::string_view name;
      char ch;
    };
    static constexpr Entity kEntities[] = {
        {"&quot;", '"'}, {"&apos;", '\''}, {"&gt;", '>'}, {"&lt;", '<'}, {"&amp;", '&'}};
    bool matched = false;
    for (const auto& entity : kEntities) {
      if (rest.starts_with(entity.name)) {
        out += entity.ch;
        pos = amp + entity.name.size();
        matched = true;
        break;
      }
    }
    if (!matched) {
      out += '&';
      pos = amp + 1;
    }
  }
  return out;
}

// ---- attributes and nodes -----------------------------------------------------------------

TXmlAttribute::~TXmlAttribute() {
  SecureZero(Value.data(), Value.size());
}

TXmlAttribute& TXmlAttributeList::Add() {
  items_.push_back(std::make_unique<TXmlAttribute>());
  return *items_.back();
}

TXmlAttribute& TXmlAttributeList::Add(std::string name, std::string value) {
  items_.push_back(std::make_unique<TXmlAttribute>(std::move(name), std::move(value)));
  return *items_.back();
}

TXmlAttribute* TXmlAttributeList::Find(std::string_view attr_name) const {
  for (const auto& attr : items_) {
    if (SameTextAscii(attr->Name, attr_name)) return attr.get();
  }
  return nullptr;
}

TXmlNode& TXmlNodeList::Add() {
  auto node = std::make_unique<TXmlNode>(match_);
  node->Parent = owner_;
  items_.push_back(std::move(node));
  return *items_.back();
}

TXmlNode* TXmlNodeList::Find(std::string_view node_name) const {
  for (const auto& node : items_) {
    if (SameName(node->NodeName, node_name, match_)) return node.get();
  }
  return nullptr;
}

void TXmlNodeList::Clear() { items_.clear(); }

TXmlNode::TXmlNode(TXmlNameMatch match) : children_(match) { children_.owner_ = this; }

TXmlNode::~TXmlNode() { SecureZero(Text.data(), Text.size()); }

TXmlNode& TXmlNode::AddChild(std::string_view name) {
  auto& child = children_.Add();
  child.NodeName = name;
  return child;
}

TXmlNode& TXmlNode::SetAttribute(std::string_view attr_name, std::string_view value) {
  if (auto* attr = attributes_.Find(attr_name)) {
    attr->Value = value;
  } else {
    attributes_.Add(std::string(attr_name), std::string(value));
  }
  return *this;
}

std::string TXmlNode::GetAttribute(std::string_view attr_name) const {
  const auto* attr = attributes_.Find(attr_name);
  return attr ? attr->Value : std::string();
}

std::string TXmlNode::GetChildValue(std::string_view child_name) const {
  const auto* child = children_.Find(child_name);
  return child ? child->Text : std::string();
}

std::size_t XmlTreeDepth(const TXmlNode& node) {
  std::size_t deepest = 0;
  for (const auto& child : node.ChildNodes()) deepest = std::max(deepest, XmlTreeDepth(*child));
  return deepest + 1;
}

// ---- the shared parser ---------------------------------------------------------------------

namespace xml_detail {

ParserBase::ParserBase(Dialect dialect)
    : dialect_(dialect),
      root_(std::make_unique<TXmlNode>(dialect.name_match)),
      header_(std::make_unique<TXmlNode>(dialect.name_match)) {
  header_->NodeName = "?xml";
  header_->SetAttribute("version", "1.0");
}

ParserBase::~ParserBase() { WipeText(text_); }

void ParserBase::Clear() {
  root_->ChildNodes().Clear();
  header_->ChildNodes().Clear();
}

void ParserBase::LoadFromFile(const std::filesystem::path& file_name) {
  FileStream file(file_name, FileStream::Mode::OpenRead);
  LoadAll(file);
}

void ParserBase::SaveToStream(Stream& stream) const { stream.WriteBuffer(text_.data(), text_.size()); }

void ParserBase::SaveToFile(const std::filesystem::path& file_name) const {
  AtomicWriteFile(file_name, [this](Stream& stream) { SaveToStream(stream); });
}

std::string ParserBase::ReadBytes(Stream& stream, std::uint64_t size) {
  std::uint64_t count = stream.Remaining();
  if (size > 0 && size < count) count = size;
  std::string bytes(static_cast<std::size_t>(count), '\0');
  stream.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

void ParserBase::SetTextAndParse(std::string text) {
  Clear();
  WipeText(text_);
  text_ = std::move(text);
  Parse(text_);
}

void ParserBase::ParseInPlace(std::string_view text) {
  Clear();
  WipeText(text_);
  text_ = std::string();
  Parse(text);
}

void ParserBase::Parse(std::string_view s) {
  if (s.empty() || s[0] != '<') return;
  constexpr auto npos = std::string_view::npos;

  TXmlNode* current = nullptr;
  std::size_t depth = 0;  // of current; the root is at depth 1
  bool root_taken = false;
  std::size_t pos = 0;

  for (;;) {
    // Outside both states: skip to the next '<'.
    const auto open = s.find('<', pos);
    if (open == npos) return;
    pos = open + 1;

    // Tag state: up to the next '>' outside double quotes.
    bool in_quotes = false;
    std::size_t close = pos;
    for (; close < s.size(); ++close) {
      const char c = s[close];
      if (c == '"') {
        in_quotes = !in_quotes;
      } else if (c == '>' && !in_quotes) {
        break;
      }
    }
    if (close >= s.size()) return;  // a tag without its '>' ends parsing
    std::string_view tag = s.substr(pos, close - pos);
    pos = close + 1;

    if (!tag.empty() && tag.front() == '/') {
      // A closing tag: its name is not compared. With no element open it changes nothing.
      if (current != nullptr) {
        current = current->Parent;
        --depth;
      }
      continue;
    }

    bool empty_element = false;
    if (!tag.empty() && tag.back() == '/') {
      tag.remove_suffix(1);
      empty_element = true;
    }
    const bool declaration = tag.size() >= 4 && tag[0] == '?' && AsciiLowerChar(tag[1]) == 'x' &&
                             AsciiLowerChar(tag[2]) == 'm' && AsciiLowerChar(tag[3]) == 'l';
    if (!declaration && depth >= kMaxXmlDepth) return;

    auto node = std::make_unique<TXmlNode>(dialect_.name_match);
    ParseAttributes(tag, node->Attributes());
    node->NodeName = TrimBlanksView(tag.substr(0, tag.find(' ')));

    if (declaration) {
      // The declaration replaces Header but never becomes the current node, so the root that
      // follows it is still a top-level element.
      header_ = std::move(node);
    } else if (current != nullptr) {
      node->Parent = current;
      TXmlNode* raw = node.get();
      current->ChildNodes().Append(std::move(node));
      current = raw;
      ++depth;
    } else {
      if (root_taken && !dialect_.last_root_wins) return;
      root_ = std::move(node);
      root_taken = true;
      current = root_.get();
      depth = 1;
    }
    if (empty_element && !declaration) {
      current = current->Parent;
      --depth;
    }

    // Text state: up to the next '<' (in the older dialect, one outside double quotes).
    std::size_t text_end;
    if (dialect_.quotes_in_text) {
      in_quotes = false;
      for (text_end = pos; text_end < s.size(); ++text_end) {
        const char c = s[text_end];
        if (c == '"') {
          in_quotes = !in_quotes;
        } else if (c == '<' && !in_quotes) {
          break;
        }
      }
      if (text_end >= s.size()) text_end = npos;
    } else {
      text_end = s.find('<', pos);
    }
    if (text_end == npos) return;
    if (current != nullptr) current->Text = XmlUnescape(s.substr(pos, text_end - pos));
    pos = text_end;
  }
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
  if (IsValidUtf8(std::string_view(bytes).substr(mark))) {
    bytes.erase(0, mark);
    SetTextAndParse(std::move(bytes));
    return;
  }
  std::string text = AnsiToUtf8(bytes);
  WipeText(bytes);
  SetTextAndParse(std::move(text));
}

void TXmlParser::LoadFromMemory(std::string_view bytes) {
  const std::size_t mark = ByteOrderMarkLength(bytes);
  if (IsValidUtf8(bytes.substr(mark))) {
    ParseInPlace(bytes.substr(mark));
    return;
  }
  SetTextAndParse(AnsiToUtf8(bytes));
}

void TXmlParser::LoadText(std::string text) { SetTextAndParse(std::move(text)); }

std::string TXmlParser::GetText() const {
  try {
    std::string out = "<?xml version=\"1.0\"?>\r\n";
    AppendNode(out, Root());
    return out;
  } catch (const std::exception&) {
    return {};
  }
}

void TXmlParser::SecureClear() { WipeText(text_); }

}  // namespace kx
