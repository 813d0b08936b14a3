#pragma once
// An XML document for the tests of SaveToXML and LoadFromXML: it hands out a fresh root element
// to write into, or the root of a parsed text to read from. The nodes stay valid while it lives;
// each call replaces what the document held before.

#include <string>
#include <string_view>
#include <utility>

#include "core/base/xml_node.h"

namespace kx::test {

class XmlFixture {
public:
  // The name of the root element that Element() creates; the server's own documents use this one.
  explicit XmlFixture(std::string root_name = "KXServerInfo") : root_name_(std::move(root_name)) {}

  // An empty root element to write into.
  XmlNode Element() { return doc_.CreateDocumentElement(root_name_); }
  // The root element of xml; raises EXmlParseError when it is not well-formed.
  XmlNode Parse(std::string_view xml) {
    doc_.LoadFromString(xml);
    return doc_.DocumentElement();
  }
  // The document written out as text and parsed again: what a reader of a saved copy gets.
  XmlNode Reparse() { return Parse(doc_.SaveToString()); }

private:
  std::string root_name_;
  XmlDocument doc_;
};

}  // namespace kx::test
