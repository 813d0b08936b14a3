/*
 * Wraps pugixml nodes and documents behind string_view arguments and optional results. A document
 * owns the tree, and its nodes are handles that read and change that tree in place. Names and
 * values are copied to terminated strings on the way in, and output is gathered by one writer for
 * both single elements and whole documents. Calls on a null node do nothing or give empty results,
 * as pugixml defines it.
 */
#include "core/base/xml_node.h"

#include "core/base/number_text.h"

namespace kx {

namespace {

// pugixml 1.13 takes zero-terminated names only.
std::string Z(std::string_view text) { return std::string(text); }

// Output without declaration, indentation or line breaks, so the text is exactly the content.
constexpr unsigned kRawOutput = pugi::format_raw | pugi::format_no_declaration;

// Collects pugixml's output, which may arrive in several pieces, so write appends and does not
// replace.
class StringWriter final : public pugi::xml_writer {
public:
  explicit StringWriter(std::string& out) : out_(out) {}
  void write(const void* data, std::size_t size) override {
    out_.append(static_cast<const char*>(data), size);
  }

private:
  std::string& out_;
};

}  // namespace

std::string XmlNode::NodeName() const { return node_.name(); }

bool XmlNode::HasAttribute(std::string_view name) const {
  return static_cast<bool>(node_.attribute(Z(name).c_str()));
}

std::optional<std::string> XmlNode::Attribute(std::string_view name) const {
  const auto attr = node_.attribute(Z(name).c_str());
  if (!attr) return std::nullopt;
  return std::string(attr.value());
}

std::optional<std::int64_t> XmlNode::IntAttribute(std::string_view name) const {
  const auto text = Attribute(name);
  if (!text) return std::nullopt;
  // " 42 " gives 42, while "1.5" and an empty text give no value and therefore raise; only a
  // missing attribute reads as an empty optional.
  const auto value = TextToInt(*text);
  if (!value) throw EVariantTypeCastError();
  return value;
}

void XmlNode::SetAttribute(std::string_view name, std::string_view value) {
  const auto key = Z(name);
  auto attr = node_.attribute(key.c_str());
  // Only a new name is appended, so setting a, b and then a again leaves the order a, b.
  if (!attr) attr = node_.append_attribute(key.c_str());
  attr.set_value(Z(value).c_str());
}

void XmlNode::SetAttributeInt(std::string_view name, std::int64_t value) {
  SetAttribute(name, IntToText(value));
}

void XmlNode::SetAttributeBool(std::string_view name, bool value) {
  SetAttribute(name, value ? "true" : "false");
}

void XmlNode::RemoveAttribute(std::string_view name) { node_.remove_attribute(Z(name).c_str()); }

void XmlNode::ClearAttributes() { node_.remove_attributes(); }

std::vector<std::string> XmlNode::AttributeNames() const {
  std::vector<std::string> names;
  for (const auto& attr : node_.attributes()) names.emplace_back(attr.name());
  return names;
}

XmlNode XmlNode::AddChild(std::string_view name) {
  return XmlNode(node_.append_child(Z(name).c_str()));
}

XmlNode XmlNode::ChildNode(std::string_view name) const {
  return XmlNode(node_.child(Z(name).c_str()));
}

std::vector<XmlNode> XmlNode::ChildNodes() const {
  std::vector<XmlNode> children;
  for (const auto& child : node_.children()) {
    if (child.type() == pugi::node_element) children.emplace_back(child);
  }
  return children;
}

bool XmlNode::HasChildNodes() const {
  for (const auto& child : node_.children()) {
    if (child.type() == pugi::node_element) return true;
  }
  return false;
}

// Has an effect only for a direct child of this node; handles to the removed element must not be
// used afterwards.
void XmlNode::RemoveChild(XmlNode child) { node_.remove_child(child.node_); }

void XmlNode::ClearChildNodes() { node_.remove_children(); }

XmlNode XmlNode::ParentNode() const { return XmlNode(node_.parent()); }

std::string XmlNode::Text() const {
  std::string text;
  // Text inside child elements is not included: <r>a<b>x</b>c</r> gives "ac".
  for (const auto& child : node_.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

void XmlNode::SetText(std::string_view value) {
  node_.remove_children();
  if (!value.empty()) node_.append_child(pugi::node_pcdata).set_value(Z(value).c_str());
}

std::string XmlNode::Xml() const {
  std::string out;
  StringWriter writer(out);
  node_.print(writer, "", kRawOutput, pugi::encoding_utf8);
  return out;
}

// The pugixml document lives on the heap, so moving an XmlDocument leaves its nodes where they are
// and existing handles stay valid. A moved-from object holds no document and may only be destroyed
// or assigned to.
XmlDocument::XmlDocument() : doc_(std::make_unique<pugi::xml_document>()) {}
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

void XmlDocument::LoadFromString(std::string_view xml) {
  // load_buffer parses a copy, so the caller's text need not outlive the call.
  const auto result = doc_->load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    // pugixml keeps what it had parsed up to the error; the reset discards that partial tree.
    doc_->reset();
    throw EXmlParseError(std::string("XML parse error: ") + result.description() + " at offset " +
                         IntToText(result.offset));
  }
}

std::string XmlDocument::SaveToString() const {
  std::string out;
  StringWriter writer(out);
  doc_->save(writer, "", kRawOutput, pugi::encoding_utf8);
  return out;
}

void XmlDocument::Clear() { doc_->reset(); }

XmlNode XmlDocument::DocumentElement() const { return XmlNode(doc_->document_element()); }

XmlNode XmlDocument::CreateDocumentElement(std::string_view name) {
  // Invalidates the handles into the former content.
  doc_->reset();
  return XmlNode(doc_->append_child(Z(name).c_str()));
}

}  // namespace kx
