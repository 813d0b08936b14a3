#include "core/storage/container/document_container.h"

#include <gtest/gtest.h>

#include "core/base/exceptions.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/container/file_kind.h"
#include "core/storage/crypto/key_derivation.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

// The document in a container, opened the way a server opens a database file: the kind
// probe, the header read without the body, the key from the password, then the document.
TEST(DocumentContainerTest, RoundTripThroughTheHeaderProbe) {
  TPassFile doc_;
  test::TempDir dir;
  const auto path = dir / "team.dbp";
  doc_.FingerPrint = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
  doc_.KDFType = kdfPBKDF2;
  doc_.KDFIterations = 1000;
  doc_.EncType = TEncryptionType::etAES_CBC;
  doc_.Passwords.Add().ID = "Mail";
  const TKey256 key = DeriveFileKey("correct horse", nullptr, kdfPBKDF2, doc_.FingerPrint, 1000);
  SaveToZip(doc_, path, true, key);

  TCurFile file;
  file.FileType = DetectFileTypeOfFile(path);
  ASSERT_EQ(file.FileType, ftKVBE);
  file.GetInfoFromFile(path);
  EXPECT_EQ(file.KDFSalt, doc_.FingerPrint);
  EXPECT_EQ(file.KDFIterations, 1000);
  const TKey256 derived = file.KeyFromPassword("correct horse", nullptr);
  EXPECT_TRUE(SameKey(derived, key));

  const auto loaded = LoadPassFileFromZip(path, derived);
  ASSERT_EQ(loaded->Passwords.Count(), 1u);
  EXPECT_EQ(loaded->Passwords.Items(0).ID, "Mail");
  EXPECT_THROW(LoadPassFileFromZip(path, file.KeyFromPassword("wrong", nullptr)), Exception);
}

}  // namespace
}  // namespace kx
