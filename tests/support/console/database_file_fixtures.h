#pragma once
// Database files of this machine as an administrator uploads them (header only): an XML document
// and a container, each enciphered with a key from its master password; the container keeps the
// stored documents of the entries it is given.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/base/secure_string.h"
#include "core/base/stream.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/container/document_container.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"

namespace kx::test {

// Gives the document a PBKDF2 header (a low count: tests only) and returns the key the password
// gives under it.
inline TKey256 PrepareDatabaseKey(TPassFile& document, const SecureString& password) {
  document.KDFType = kdfPBKDF2;
  document.KDFIterations = 1000;
  document.EncType = TEncryptionType::etAES_CBC;
  return DeriveFileKey(password, nullptr, kdfPBKDF2, document.FingerPrint, document.KDFIterations);
}

inline void WriteXmlDatabase(const std::filesystem::path& file, TPassFile& document, const SecureString& password) {
  const TKey256 key = PrepareDatabaseKey(document, password);
  document.SaveToFile(file, true, key);
}

// The container with the document and, for each entry given, its stored document.
inline void WriteContainerDatabase(const std::filesystem::path& file, TPassFile& document, const SecureString& password,
                                   const std::vector<std::pair<const TInfo2Item*, std::string>>& contents) {
  const TKey256 key = PrepareDatabaseKey(document, password);
  SaveToZip(document, file, true, key);
  TCurFile box;
  box.LocalFileName = file.string();
  box.Key = key;
  box.EncType = document.EncType;
  for (const auto& [entry, content] : contents) {
    MemoryStream stream(content);
    box.SaveDocumentToDB(*entry, stream);
  }
}

// A document entry named name in items.
inline TInfo2Item& AddDocumentEntry(TInfo2Items& items, const std::string& name) {
  TInfo2Item& entry = items.Add();
  entry.SetInfoClass(icDocument);
  entry.ID = name;
  return entry;
}

}  // namespace kx::test
