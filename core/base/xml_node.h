#pragma once
// The DOM through which the object model and the administration documents write and read their
// XML. pugixml does the parsing, escaping and output; this layer gives it the behaviour those
// readers and writers are built on:
//   - an absent attribute reads as null (an empty optional), never as an empty text;
//   - setting an attribute replaces its value where it stands, or appends it when it is new,
//     so attribute order is the order of first setting;
//   - child elements are iterated in document order whatever their names.
// XmlNode is a cheap handle into a document; it is valid while its XmlDocument lives.
// The system's own database-document parser is a different thing and does not use this.

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/exceptions.h"

namespace kx {

// A typed reading of an attribute whose text is not of that type.
class EVariantTypeCastError : public Exception {
public:
  EVariantTypeCastError() : Exception("Could not convert variant of type (UnicodeString) into type (Integer)") {}
  using Exception::Exception;
};

// The text handed to XmlDocument::LoadFromString is not well-formed XML.
class EXmlParseError : public Exception {
public:
  using Exception::Exception;
};

class XmlNode {
public:
  XmlNode() = default;
  explicit XmlNode(pugi::xml_node node) : node_(node) {}

  bool IsNull() const { return !node_; }
  explicit operator bool() const { return static_cast<bool>(node_); }
  bool operator==(const XmlNode& other) const { return node_ == other.node_; }

  std::string NodeName() const;

  // Attributes.
  bool HasAttribute(std::string_view name) const;
  // Empty optional when the attribute is absent.
  std::optional<std::string> Attribute(std::string_view name) const;
  // The attribute as a whole decimal number (sign and surrounding blanks allowed). Empty optional
  // when absent; raises EVariantTypeCastError when present but not a 64-bit whole number.
  std::optional<std::int64_t> IntAttribute(std::string_view name) const;
  void SetAttribute(std::string_view name, std::string_view value);
  void SetAttributeInt(std::string_view name, std::int64_t value);
  // Booleans are written "true" and "false".
  void SetAttributeBool(std::string_view name, bool value);
  void RemoveAttribute(std::string_view name);
  void ClearAttributes();
  // Attribute names in document order.
  std::vector<std::string> AttributeNames() const;

  // Children.
  // Appends a new child element and returns it.
  XmlNode AddChild(std::string_view name);
  // The first child element with this name, or a null node.
  XmlNode ChildNode(std::string_view name) const;
  // Every child element in document order, whatever its name (text and comments are skipped).
  std::vector<XmlNode> ChildNodes() const;
  bool HasChildNodes() const;
  void RemoveChild(XmlNode child);
  // Removes every child: elements, text and comments.
  void ClearChildNodes();
  XmlNode ParentNode() const;

  // The element's own text: its direct text and CDATA children joined.
  std::string Text() const;
  // Replaces the element's children by one text node (none for an empty value).
  void SetText(std::string_view value);

  // The element's XML text, without indentation or line breaks added.
  std::string Xml() const;

  pugi::xml_node Native() const { return node_; }

private:
  pugi::xml_node node_;
};

class XmlDocument {
public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Replaces the content by the parsed text (UTF-8). No DTD or external entity is processed.
  // Raises EXmlParseError on malformed XML; the document is then empty.
  void LoadFromString(std::string_view xml);
  // The document as UTF-8 text without XML declaration, indentation or added line breaks.
  std::string SaveToString() const;

  void Clear();
  // The root element, or a null node for an empty document.
  XmlNode DocumentElement() const;
  // Empties the document and gives it a new root element.
  XmlNode CreateDocumentElement(std::string_view name);

private:
  std::unique_ptr<pugi::xml_document> doc_;
};

}  // namespace kx
