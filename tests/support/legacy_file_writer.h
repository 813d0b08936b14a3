#pragma once
// Test-only: builds legacy binary databases from documents made in code, following the layout
// that core/storage/container/legacy_pass_file.h reads. The product never writes this form;
// tests of the import (and later of the console's upload) make their fixtures with it.

#include <array>
#include <string>
#include <string_view>

#include "core/base/code_page.h"
#include "core/base/deployment.h"
#include "core/base/key_types.h"
#include "core/base/stream.h"
#include "core/storage/classlib/component_stream.h"
#include "core/storage/container/legacy_pass_file.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/document/pass_file.h"

namespace kx::test {

// What goes into a legacy file besides the document.
struct LegacyFileParts {
  std::string magic = "KVB File v.8.0";
  std::array<Byte, 4> skipped{};
  // The header's texts, stored protected by the header class itself.
  std::string hint;
  std::string comment;
  std::string finger_print;
  std::string product_name{kLegacyProductName};
};

// The clear part: the magic text with its length byte, the 4 skipped bytes and the header.
inline std::string LegacyFileHead(const LegacyFileParts& parts) {
  const std::string magic = Utf8ToAnsi(parts.magic);
  MemoryStream out;
  const auto length = static_cast<Byte>(magic.size());
  out.WriteBuffer(&length, 1);
  out.WriteBuffer(magic.data(), magic.size());
  out.WriteBuffer(parts.skipped.data(), parts.skipped.size());
  TPassFileHeader header;
  header.Hint = parts.hint;
  header.Comment = parts.comment;
  header.FingerPrint = parts.finger_print;
  WriteComponentStream(out, header);
  return out.ToString();
}

// The deciphered body: the product name as a short text, then the document's component stream.
inline std::string LegacyBodyPlain(const TPassFile& document, std::string_view product_name = kLegacyProductName) {
  const std::string name = Utf8ToAnsi(product_name);
  MemoryStream out;
  const auto length = static_cast<Byte>(name.size());
  out.WriteBuffer(&length, 1);
  out.WriteBuffer(name.data(), name.size());
  WriteComponentStream(out, document);
  return out.ToString();
}

// Enciphers a deciphered body: inside with the built-in empty-password key, outside with key,
// both in the ECB framing.
inline std::string EncipherLegacyBody(std::string_view plain, const TKey256& key) {
  MemoryStream source(plain);
  MemoryStream inner;
  const TKey256& builtin = Deployment().empty_password_key;
  EncryptStreamECB(source, inner, builtin.data(), builtin.size(), true);
  inner.Rewind();
  MemoryStream outer;
  EncryptStreamECB(inner, outer, key.data(), key.size(), true);
  return outer.ToString();
}

// A whole legacy file of the document.
inline std::string WriteLegacyFile(const TPassFile& document, const TKey256& key, const LegacyFileParts& parts = {}) {
  return LegacyFileHead(parts) + EncipherLegacyBody(LegacyBodyPlain(document, parts.product_name), key);
}

}  // namespace kx::test
