#pragma once
// What a client sends to add or update one entry: a document holding only that entry, under the
// initial transport key.

#include <string>

#include "core/base/deployment.h"
#include "core/base/stream.h"
#include "core/storage/document/pass_file.h"
#include "server/core/databases/database_files.h"

namespace kx::test {

inline std::string ClientEntryDocument(const std::string& finger_print, const std::string& id) {
  TPassFile document;
  document.EncType = TEncryptionType::etAES_CBC;
  TInfo2Item& item = document.Passwords.Add();
  item.ID = id;
  item.FingerPrint = finger_print;
  MemoryStream stream;
  SavePassFileToStream(stream, document, Deployment().initial_transport_key);
  return stream.ToString();
}

}  // namespace kx::test
