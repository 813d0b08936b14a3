/*
 * Builds a TPassFile from an XML text whose entries sit under data/passwords. XMLToPassFile parses
 * the text and finds that element, then ReadXMLEntries copies the tree recursively, mapping nested
 * groups to nested item lists. Problems are signalled by exceptions inside and become a null
 * result at the outer function.
 */
#include <string>

#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/model/model_utils.h"
#include "core/storage/classlib/xml_parser.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/entry_items.h"
#include "core/storage/document/pass_file.h"

namespace kx {

namespace {

constexpr int kMaxDepth = 512;

std::string FingerPrintOf(std::string_view text) { return IsIdentifierText(text) ? std::string(text) : std::string(); }

void ReadXMLEntries(TInfo2Items& items, const TXmlNode& parent, int depth) {
  if (depth > kMaxDepth) throw EInvalidFileFormat();
  for (const auto& child : parent.ChildNodes()) {
    const TXmlNode& node = *child;
    TInfo2Item& item = items.Add();
    // The name attribute makes a node a group; the element's tag is not looked at.
    if (node.HasAttribute("name")) {
      item.IsGroup = true;
      item.ID = node.GetAttribute("name");
      item.FingerPrint = FingerPrintOf(node.GetAttribute("fingerprint"));
      if (node.HasChildNodes()) ReadXMLEntries(item.SubItems(), node, depth + 1);
      continue;
    }
    item.ID = node.GetChildValue("description");
    const auto kind = TextToInt(node.GetChildValue("type")).value_or(0);
    // The range is tested on the wide integer before the cast. A missing, non-numeric or unknown
    // type ends up as icPassword.
    item.SetInfoClass(kind >= icPassword && kind <= icCertificate ? static_cast<TInfoClass>(kind) : icPassword);
    item.Login = node.GetChildValue("username");
    item.URL = node.GetChildValue("url");
    item.FingerPrint = FingerPrintOf(node.GetChildValue("fingerprint"));
  }
}

}  // namespace

std::unique_ptr<TPassFile> XMLToPassFile(std::string_view text) {
  try {
    auto document = std::make_unique<TPassFile>();
    TXmlParser parser;
    parser.LoadText(std::string(text));
    const TXmlNode& root = parser.Root();
    if (root.NodeName.empty() || !root.HasChildNodes()) throw EInvalidFileFormat();
    const TXmlNode* data = root.Find("data");
    const TXmlNode* passwords = data != nullptr ? data->Find("passwords") : nullptr;
    // A passwords element without children passes and gives an empty document, not null.
    if (passwords == nullptr) throw EInvalidFileFormat();
    ReadXMLEntries(document->Passwords, *passwords, 0);
    return document;
  } catch (const std::exception&) {
    // Unwinding has already freed the partly filled document.
    return nullptr;
  }
}

}  // namespace kx
