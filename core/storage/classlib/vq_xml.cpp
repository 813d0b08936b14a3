/*
 * Runs the shared parser with the older dialect's settings, on text that must pass a UTF-8 check
 * first.
 */
#include "core/storage/classlib/vq_xml.h"

#include "core/base/code_page.h"

namespace kx::vq {

namespace {

constexpr xml_detail::Dialect kOlderDialect{
    .quotes_in_text = true, .last_root_wins = true, .name_match = TXmlNameMatch::AnyLetterCase};

}  // namespace

TXmlParser::TXmlParser() : ParserBase(kOlderDialect) {}

TXmlParser::~TXmlParser() = default;

void TXmlParser::LoadFromStream(Stream& stream) {
  // A size of 0 asks for everything that remains in the stream.
  std::string bytes = ReadBytes(stream, 0);
  if (!IsValidUtf8(bytes)) throw EEncodingError();
  SetTextAndParse(std::move(bytes));
}

void TXmlParser::LoadText(std::string_view text) {
  std::string bytes = Utf8ToAnsi(text);
  // Checking before SetTextAndParse means that a refused text leaves the document loaded earlier
  // untouched.
  if (!IsValidUtf8(bytes)) throw EEncodingError();
  SetTextAndParse(std::move(bytes));
}

}  // namespace kx::vq
