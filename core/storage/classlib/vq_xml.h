#pragma once
// The older dialect of the system's XML reader, kept for the console's update check, which
// reads the downloaded update information with it. It shares the node classes and the scanner
// of xml_parser.h and differs only in these points:
//  - the bytes must be UTF-8 (no byte-order-mark handling, no ANSI fallback: invalid bytes
//    raise EEncodingError), and a mark stays in the text, so such a document is empty;
//  - in element text a '<' inside double quotes does not end the text, so an odd number of
//    quotes swallows the tags that follow;
//  - every top-level element replaces the root: the last one wins;
//  - child names are matched ignoring the case of all letters, not only ASCII ones;
//  - there is no GetText and no SecureClear.

#include <string>
#include <string_view>

#include "core/storage/classlib/xml_parser.h"

namespace kx::vq {

using kx::TXmlAttribute;
using kx::TXmlAttributeList;
using kx::TXmlNode;
using kx::TXmlNodeList;

class TXmlParser : public xml_detail::ParserBase {
public:
  TXmlParser();
  ~TXmlParser() override;

  // Set to two spaces; nothing reads it.
  std::string Ident = "  ";

  // Reads every byte from the stream's position to its end as UTF-8.
  void LoadFromStream(Stream& stream);
  // Takes text that holds UTF-8 bytes one per character (as read byte-wise from a download):
  // the characters become ANSI bytes, which are then decoded as UTF-8.
  void LoadText(std::string_view text);

protected:
  void LoadAll(Stream& stream) override { LoadFromStream(stream); }
};

}  // namespace kx::vq
