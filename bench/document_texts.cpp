/*
 * Builds synthetic password databases and serves them to benchmarks as saved bytes. FilesOf looks
 * up a document by size, mode and folder size; on a miss it builds one and saves it in clear and
 * in the mode, with one fixed key.
 */
#include "bench/document_texts.h"

#include <map>
#include <tuple>

#include "core/base/stream.h"

namespace kx::bench {

const TKey256 kDocumentKey = [] {
  TKey256 key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<Byte>(i * 13 + 5);
  return key;
}();

std::unique_ptr<TPassFile> MakeDocument(int entries, Mode mode, int folder_size) {
  auto doc = std::make_unique<TPassFile>();
  doc->EncType = TEncryptionType::etAES_CBC;
  doc->Compressed = mode == kZlibCbc;
  if (folder_size <= 0) folder_size = entries;
  // The last folder takes the remainder: 1200 entries with folder_size 500 give folders of 500,
  // 500 and 200. Zero entries give no folder.
  for (int f = 0; f * folder_size < entries; ++f) {
    TInfo2Item& folder = doc->Passwords.Add();
    folder.IsGroup = true;
    folder.ID = "Department " + std::to_string(f);
    for (int i = 0; i < folder_size && f * folder_size + i < entries; ++i) {
      TInfo2Item& e = folder.SubItems().Add();
      // Numbering runs on across folders, so names stay unique; the creation date below restarts
      // in each folder.
      const std::string n = std::to_string(f * folder_size + i);
      e.ID = "Server account " + n;
      e.SetLogin("admin" + n);
      e.SetPass("P@ssw0rd-" + n + "-long-enough");
      e.SetURL("https://intranet.example.com/login?user=" + n);
      e.SetComment(std::string(120, 'c'));
      e.SetCDate(45000.25 + i);
      e.Category = "Servers";
      TPswField& field = e.Fields().Add();
      field.name = "PIN";
      field.SetValue("1234" + n);
    }
  }
  doc->Loaded();
  return doc;
}

namespace {

std::string Saved(TPassFile& doc, Mode mode) {
  MemoryStream out;
  doc.SaveToStream(out, mode != kPlain, kDocumentKey);
  return out.ToString();
}

}  // namespace

const Files& FilesOf(int entries, Mode mode, int folder_size) {
  static std::map<std::tuple<int, int, int>, Files> cache;
  // Map nodes do not move on later inserts, so references returned earlier stay valid.
  Files& files = cache[{entries, mode, folder_size}];
  if (files.plain.empty()) {
    auto doc = MakeDocument(entries, mode, folder_size);
    files.plain = Saved(*doc, kPlain);
    files.file = mode == kPlain ? files.plain : Saved(*doc, mode);
  }
  return files;
}

}  // namespace kx::bench
