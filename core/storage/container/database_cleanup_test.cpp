/*
 * Checks that the cleanup of containers and folders removes stray documents and nothing else. The
 * fixture builds entries in the places where a document can be referenced, plus one in a history,
 * and keeps their stored names. The tests store files under these names and under stray ones, run
 * the cleanup and compare the names that are left.
 */
#include "core/storage/container/database_cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/storage/container/cur_file.h"
#include "core/storage/container/zip_container.h"
#include "tests/support/entry_test_document.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// A document with four document entries: one at the root, one in a folder, one in the recycle
// bin, and one that lives only as an earlier state of another entry (history is not walked).
struct Documents {
  Documents() {
    // This reference is used again after more items were added to the same collection, so the
    // fixture relies on items staying in place when it grows.
    TInfo2Item& root_doc = doc.Passwords.Add();
    root_doc.SetInfoClass(icDocument);
    TInfo2Item& folder = doc.Passwords.Add();
    folder.IsGroup = true;
    TInfo2Item& nested = folder.SubItems().Add();
    nested.SetInfoClass(icDocument);
    TInfo2Item& binned = doc.TrashCan.Add();
    binned.SetInfoClass(icDocument);
    TInfo2Item& password = doc.Passwords.Add();  // not a document
    TInfo2Item& old_state = root_doc.HistoryItems().Add();
    // It has the document class like the others, so only its place in the history keeps it from
    // counting.
    old_state.SetInfoClass(icDocument);
    kept = {root_doc.GetDocumentNameInDB(), nested.GetDocumentNameInDB(), binned.GetDocumentNameInDB()};
    history_only = old_state.GetDocumentNameInDB();
    not_a_document = password.FingerPrint;
  }
  test::TestDocument doc;
  std::vector<std::string> kept;
  std::string history_only;
  std::string not_a_document;
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReferencedDocumentNames, WalksFoldersAndTheRecycleBinButNotHistory) {
  Documents d;
  const std::set<std::string> names = ReferencedDocumentNames(d.doc.Passwords, d.doc.TrashCan);
  // The function returns lower-case names, so this also needs GetDocumentNameInDB to give lower
  // case.
  EXPECT_EQ(names, std::set<std::string>(d.kept.begin(), d.kept.end()));
}

TEST(ValidateDatabase, RemovesOnlyUnreferencedEntries) {
  Documents d;
  test::TempDir dir;
  TCurFile box;
  box.LocalFileName = dir / "db.kvbe";
  box.Key.fill(1);
  WriteZipDatabaseEntry(box.LocalFileName, [](Stream& s) { s.WriteBuffer("<passwordfile/>", 15); });
  for (const std::string& name : d.kept) {
    // Each document holds its own name as content, so the loop at the end can tell that no two
    // were mixed up.
    MemoryStream content(name);
    box.SaveDocumentToDB(name, content);
  }
  // Of these three only ".offline" may survive, although no entry refers to it.
  for (const std::string& name : {std::string(".offline"), d.history_only, std::string("stray.txt")}) {
    MemoryStream content(std::string("x"));
    box.SaveDocumentToDB(name, content);
  }

  ValidateDatabase(box.LocalFileName, d.doc.Passwords, d.doc.TrashCan);

  std::vector<std::string> expected = d.kept;
  expected.push_back("_database.kvbd");
  expected.push_back(".offline");
  // Sorted on both sides, as the order of entries in the container does not matter.
  EXPECT_EQ(Sorted(TZipContainer(box.LocalFileName, TZipContainer::Mode::Read).Names()), Sorted(expected));
  for (const std::string& name : d.kept) {
    MemoryStream out;
    // Loading again shows that the kept entries can still be deciphered after the others were
    // removed.
    box.LoadDocumentFromDB(name, out);
    EXPECT_EQ(out.ToString(), name);
  }
}

TEST(ValidateDatabase, LeavesOtherFilesAloneAndNeverRaises) {
  Documents d;
  test::TempDir dir;
  test::WriteFileBytes(dir / "plain.kvbd", "<passwordfile/>");
  ValidateDatabase(dir / "plain.kvbd", d.doc.Passwords, d.doc.TrashCan);
  EXPECT_EQ(test::ReadFileBytes(dir / "plain.kvbd"), "<passwordfile/>");
  ValidateDatabase(dir / "missing.kvbe", d.doc.Passwords, d.doc.TrashCan);
  EXPECT_FALSE(fs::exists(dir / "missing.kvbe"));
  // It starts like an archive but is none; the call must neither raise nor change a byte.
  test::WriteFileBytes(dir / "broken.kvbe", "PK but no archive");
  ValidateDatabase(dir / "broken.kvbe", d.doc.Passwords, d.doc.TrashCan);
  EXPECT_EQ(test::ReadFileBytes(dir / "broken.kvbe"), "PK but no archive");
}

TEST(ValidateDatabaseOnDisk, DeletesStrayFilesOnly) {
  Documents d;
  test::TempDir dir;
  // The mixed-case spelling must be recognised as the main document and stay as written.
  test::WriteFileBytes(dir / "_Database.KVBD", "doc");
  for (const std::string& name : d.kept) test::WriteFileBytes(dir / name, "x");
  test::WriteFileBytes(dir / d.history_only, "x");
  test::WriteFileBytes(dir / "stray.bin", "x");
  fs::create_directory(dir / "sub");
  // No entry refers to this name either; it stays because sub-folders are not entered.
  test::WriteFileBytes(dir / "sub" / "inner", "x");

  ValidateDatabaseOnDisk(dir.Path(), d.doc.Passwords, d.doc.TrashCan);

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.Path())) left.push_back(entry.path().filename().string());
  std::vector<std::string> expected = d.kept;
  expected.push_back("_Database.KVBD");
  expected.push_back("sub");
  EXPECT_EQ(Sorted(left), Sorted(expected));
  EXPECT_TRUE(fs::exists(dir / "sub" / "inner"));

  ValidateDatabaseOnDisk(dir / "missing", d.doc.Passwords, d.doc.TrashCan);  // nothing happens
}

}  // namespace
}  // namespace kx
