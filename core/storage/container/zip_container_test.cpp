/*
 * Exercises the container code from three sides: documents saved, loaded and deleted through
 * TCurFile, the single database entry written and read by the ZipDatabaseEntry functions, and
 * TZipContainer used directly. Archives that the writer here would not produce, with escaping
 * names, compressed entries or false sizes, are made by calling libzip itself or by patching
 * bytes. Later tests cover rewrites that are killed or fail just before the rename. The body size
 * cap and the rename hook are process-wide settings, so a test that changes them in this process
 * sets them again before it ends.
 */
#include "core/storage/container/zip_container.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <string>
#include <vector>

#include "core/storage/container/cur_file.h"
#include "core/storage/document/pass_file_xml.h"
#include "tests/support/entry_test_document.h"
#include "tests/support/heap_peak.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

std::string ToString(const MemoryStream& stream) { return stream.ToString(); }

// A descriptor of a container in a fresh folder, with a key and a framing.
struct Container {
  // The box file does not exist after construction; the first Save creates it. Tests that need a
  // missing file rely on this.
  explicit Container(TEncryptionType type = TEncryptionType::etAES_CBC) {
    info.LocalFileName = dir / "box.kvbe";
    info.Key.fill(0x3C);
    info.EncType = type;
  }
  // Each call wraps the content in a new stream, because saving starts at the stream's current
  // position and a reused stream would stand at its end.
  void Save(const std::string& name, const std::string& content) const {
    MemoryStream stream(content);
    info.SaveDocumentToDB(name, stream);
  }
  std::string Load(const std::string& name) const {
    MemoryStream out;
    info.LoadDocumentFromDB(name, out);
    return out.ToString();
  }
  // Reopens the file on each call, so the names come from what is on disk. The temporary container
  // is gone once the returned vector is built.
  std::vector<std::string> Names() const { return TZipContainer(info.LocalFileName, TZipContainer::Mode::Read).Names(); }

  // Declared before info so that the folder exists when the constructor body builds the path in
  // it.
  test::TempDir dir;
  TCurFile info;
};

// The names contain letters as well as digits, which lets a test save under the upper-case form of
// kDocA and expect the same entry.
const std::string kDocA = "0123456789abcdef0123456789abcdef";
const std::string kDocB = "fedcba9876543210fedcba9876543210";
const std::string kDocC = "00112233445566778899aabbccddeeff";

// Binary content with zero bytes and every byte value.
std::string Binary(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  // 131 is odd, so i * 131 modulo 256 takes each byte value once in every 256 steps. With seed 7
  // the bytes start 7, 138, 13. A string of at least 256 bytes therefore holds every value, zero
  // included.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed) & 0xFF);
  return s;
}

TEST(ContainerDocuments, LoadRestoresTheBytesInBothFramings) {
  for (const TEncryptionType type : {TEncryptionType::etAES_ECB, TEncryptionType::etAES_CBC}) {
    Container box(type);
    // 300000 bytes exceed the 65535 that one stored zlib block can hold, so the round trip also
    // covers content split over several blocks.
    const std::string content = Binary(300000, 7);
    box.Save(kDocA, content);
    EXPECT_EQ(box.Load(kDocA), content);
    EXPECT_TRUE(box.info.IsDocumentInDB(kDocA));
    EXPECT_FALSE(box.info.IsDocumentInDB(kDocB));
    EXPECT_EQ(DetectFileTypeOfFile(box.info.LocalFileName), ftKVBE);
  }
}

TEST(ContainerDocuments, DocumentsAreStoredEncryptedWithoutZipCompression) {
  Container box;
  // A run of one letter would shrink to almost nothing under compression, so an entry larger than
  // the content shows that none took place.
  const std::string content(100000, 'z');
  box.Save(kDocA, content);
  const std::string raw = test::ReadFileBytes(box.info.LocalFileName);
  EXPECT_EQ(raw.find(std::string(64, 'z')), std::string::npos) << "plaintext in the container";
  int err = 0;
  // Read with libzip directly, so that the method and size come from the archive itself and not
  // through TZipContainer.
  zip_t* za = zip_open(box.info.LocalFileName.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(za, kDocA.c_str(), 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
  EXPECT_GT(st.size, content.size()) << "zlib stored blocks and the cipher framing only add";
  // Closes the archive without writing anything back.
  zip_discard(za);
}

TEST(ContainerDocuments, SavingTwiceKeepsOneEntryWithTheSecondContent) {
  Container box;
  box.Save(kDocA, "first");
  box.Save(kDocB, "other");
  box.Save(kDocA, "second");
  EXPECT_EQ(box.Load(kDocA), "second");
  EXPECT_EQ(box.Load(kDocB), "other");
  // Two documents after three saves: AddStored removes the entry of the same name before it adds
  // the new one.
  EXPECT_EQ(box.Names().size(), 2u);
  // The stored name in another letter case is the same document.
  box.Save("0123456789ABCDEF0123456789ABCDEF", "third");
  EXPECT_EQ(box.Names().size(), 2u);
  EXPECT_EQ(box.Load(kDocA), "third");
}

TEST(ContainerDocuments, SavesTheStreamFromItsPosition) {
  Container box;
  MemoryStream stream(std::string("skip-keep"));
  // Skips the five bytes of "skip-", so the last four of the nine are what must be stored.
  stream.SetPosition(5);
  box.info.SaveDocumentToDB(kDocA, stream);
  EXPECT_EQ(box.Load(kDocA), "keep");
}

TEST(ContainerDocuments, DeletingTheMiddleOfThreeKeepsTheOthers) {
  Container box;
  const std::string a = Binary(5000, 1), b = Binary(70000, 2), c = Binary(9000, 3);
  box.Save(kDocA, a);
  box.Save(kDocB, b);
  box.Save(kDocC, c);
  const auto size_before = fs::file_size(box.info.LocalFileName);
  box.info.DeleteDocumentFromDB(kDocB);
  // The order matters here: the entries left after a deletion keep their archive order.
  EXPECT_EQ(box.Names(), (std::vector<std::string>{kDocA, kDocC}));
  EXPECT_EQ(box.Load(kDocA), a);
  EXPECT_EQ(box.Load(kDocC), c);
  // Entries are not compressed, so removing b must free more than its 70000 bytes, as its headers
  // and framing go too. A smaller drop would mean that the data stayed in the file.
  EXPECT_LT(fs::file_size(box.info.LocalFileName), size_before - b.size());
  // The last one, then one that is not there, then the only one left but one.
  box.info.DeleteDocumentFromDB(kDocC);
  // The second deletion finds no entry and must neither raise nor disturb the document that is
  // left.
  box.info.DeleteDocumentFromDB(kDocC);
  EXPECT_EQ(box.Names(), std::vector<std::string>{kDocA});
}

TEST(ContainerDocuments, DeletingTheLastEntryLeavesAnEmptyContainer) {
  Container box;
  box.Save(kDocA, "only");
  box.info.DeleteDocumentFromDB(kDocA);
  // By default libzip removes an archive file when its last entry is deleted. A container has to
  // stay as an empty archive that is still recognised and can be saved to again.
  ASSERT_TRUE(fs::exists(box.info.LocalFileName));
  EXPECT_EQ(DetectFileTypeOfFile(box.info.LocalFileName), ftKVBE);
  EXPECT_TRUE(box.Names().empty());
  box.Save(kDocB, "again");
  EXPECT_EQ(box.Load(kDocB), "again");
}

TEST(ContainerDocuments, MissingFilesAndEntries) {
  Container box;
  box.info.DeleteDocumentFromDB(kDocA);  // no file: nothing happens
  EXPECT_FALSE(fs::exists(box.info.LocalFileName));
  // With no file, asking for a document raises instead of answering false, while deleting from a
  // missing file is silently accepted.
  EXPECT_THROW(box.info.IsDocumentInDB(kDocA), EFileError);
  EXPECT_THROW(box.Load(kDocA), EFileError);
  box.Save(kDocA, "x");
  // Written as try and catch because the message is compared as well as the type. A missing entry
  // gives EZipException, a missing file EFileError.
  try {
    box.Load(kDocB);
    FAIL() << "no error";
  } catch (const EZipException& e) {
    EXPECT_EQ(std::string(e.what()), kFileNotFoundText);
  }
}

TEST(ContainerDocuments, APlainDocumentIsNotTurnedIntoAContainer) {
  Container box;
  test::WriteFileBytes(box.info.LocalFileName, "<?xml version=\"1.0\"?><passwordfile/>");
  // Saving a document must not overwrite a file that is no container. WriteZipDatabaseEntry
  // behaves differently and replaces such a file.
  EXPECT_THROW(box.Save(kDocA, "x"), EInvalidFileFormat);
  EXPECT_EQ(test::ReadFileBytes(box.info.LocalFileName), "<?xml version=\"1.0\"?><passwordfile/>");
}

TEST(ContainerDocuments, ItemFormsUseTheStoredNameOfTheEntry) {
  Container box;
  test::TestDocument doc;
  TInfo2Item& item = doc.Passwords.Add();
  item.SetInfoClass(icDocument);
  MemoryStream content(std::string("attached file"));
  box.info.SaveDocumentToDB(item, content);
  // The item forms and the string forms reach the same entry, because the archive name is the one
  // GetDocumentNameInDB returns.
  EXPECT_EQ(box.Names(), std::vector<std::string>{item.GetDocumentNameInDB()});
  EXPECT_TRUE(box.info.IsDocumentInDB(item));
  MemoryStream out;
  box.info.LoadDocumentFromDB(item, out);
  EXPECT_EQ(out.ToString(), "attached file");
  box.info.DeleteDocumentFromDB(item);
  EXPECT_FALSE(box.info.IsDocumentInDB(item));
}

TEST(ContainerDatabaseEntry, WrittenAndReadFromFileAndStream) {
  test::TempDir dir;
  const fs::path path = dir / "db.kvbe";
  WriteZipDatabaseEntry(path, [](Stream& s) { s.WriteBuffer("<passwordfile>one", 17); });
  // The second write goes to an existing container and must replace the entry, not add another.
  // The length 17 is 14 bytes of tag plus 3 of text.
  WriteZipDatabaseEntry(path, [](Stream& s) { s.WriteBuffer("<passwordfile>two", 17); });
  EXPECT_EQ(ToString(ReadZipDatabaseEntryFromFile(path)), "<passwordfile>two");
  MemoryStream whole(test::ReadFileBytes(path));
  EXPECT_EQ(ToString(ReadZipDatabaseEntry(whole)), "<passwordfile>two");
  EXPECT_EQ(TZipContainer(path, TZipContainer::Mode::Read).Names(), std::vector<std::string>{"_database.kvbd"});

  // A file of another kind is replaced by a container.
  test::WriteFileBytes(path, "plain text");
  WriteZipDatabaseEntry(path, [](Stream& s) { s.WriteBuffer("doc", 3); });
  EXPECT_EQ(ToString(ReadZipDatabaseEntryFromFile(path)), "doc");
  // The default-constructed iterator marks the end, so this counts the folder's entries. One means
  // that the container is alone and no temporary file remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1);

  MemoryStream no_zip(std::string("plain"));
  EXPECT_THROW(ReadZipDatabaseEntry(no_zip), EZipException);
}

TEST(ZipEntryNames, UnsafeNamesAreRefused) {
  // Pairs a name with the expected verdict. Names such as "..name" and "a/..b/c" show that a part
  // is refused when it is exactly "..", not when it merely contains two dots.
  const std::pair<const char*, bool> cases[] = {
      {"0123456789abcdef0123456789abcdef", true},
      {"_database.kvbd", true},
      {".offline", true},
      {"folder/file.txt", true},
      {"..name", true},
      {"name..", true},
      {"a/..b/c", true},
      {"", false},
      {"../evil", false},
      {"..", false},
      {"a/../../b", false},
      {"a\\..\\b", false},
      {"a/..", false},
      {"/etc/passwd", false},
      {"\\windows\\system.ini", false},
      {"C:evil", false},
      {"c:\\evil", false},
  };
  for (const auto& [name, safe] : cases) {
    EXPECT_EQ(IsSafeZipEntryName(name), safe) << name;
  }
}

// Writes an archive with the given entry names, bypassing our own checks.
void WriteRawArchive(const fs::path& path, const std::vector<std::string>& names) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const std::string& name : names) {
    // The last argument 0 keeps ownership of the buffer with the caller. libzip reads the data in
    // zip_close, so the buffer must still be valid then; a literal is.
    zip_source_t* src = zip_source_buffer(za, "data", 4, 0);
    ASSERT_GE(zip_file_add(za, name.c_str(), src, 0), 0);
  }
  ASSERT_EQ(zip_close(za), 0);
}

TEST(ZipEntryNames, AnArchiveWithAnEscapingNameIsRefused) {
  test::TempDir dir;
  const fs::path path = dir / "evil.kvbe";
  WriteRawArchive(path, {"_database.kvbd", "../evil"});
  // Kept to show at the end that the refused save did not touch the file.
  const std::string before = test::ReadFileBytes(path);
  // The harmless entry comes first, yet the whole archive is refused, since names are checked on
  // opening and not when an entry is read.
  EXPECT_THROW(TZipContainer(path, TZipContainer::Mode::Read), EInvalidFileFormat);
  EXPECT_THROW(ReadZipDatabaseEntryFromFile(path), EInvalidFileFormat);
  TCurFile info;
  info.LocalFileName = path;
  EXPECT_THROW(info.IsDocumentInDB(kDocA), EInvalidFileFormat);
  MemoryStream content(std::string("x"));
  EXPECT_THROW(info.SaveDocumentToDB(kDocA, content), EInvalidFileFormat);
  EXPECT_EQ(test::ReadFileBytes(path), before);

  // The same rule holds when writing. Close is not called, so the destructor drops the container
  // without writing it.
  TZipContainer zip(dir / "new.kvbe", TZipContainer::Mode::Create);
  EXPECT_THROW(zip.AddStored("../evil", MemoryStream(std::string("x"))), EInvalidFileFormat);
}

// An archive with one entry that libzip compresses with the given method (level 1).
void WriteCompressedArchive(const fs::path& path, const std::string& content, zip_int32_t method) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(za, nullptr);
  // The source refers to content without copying it, so content must outlive zip_close, where the
  // compression takes place.
  zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
  ASSERT_NE(src, nullptr);
  const zip_int64_t index = zip_file_add(za, "_database.kvbd", src, 0);
  ASSERT_GE(index, 0);
  ASSERT_EQ(zip_set_file_compression(za, static_cast<zip_uint64_t>(index), method, 1), 0);
  ASSERT_EQ(zip_close(za), 0);
}

// Rewrites the uncompressed size that the first entry states, in its local header and in the
// central directory.
void StateEntrySize(const fs::path& path, std::uint32_t size) {
  std::string bytes = test::ReadFileBytes(path);
  // Zip fields are little-endian: 200000 is 0x00030D40 and becomes the bytes 40 0D 03 00.
  const std::string le = {static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                          static_cast<char>(size >> 24)};
  const auto local = bytes.find(std::string("PK\x03\x04", 4));
  const auto central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  // The uncompressed size lies 22 bytes into a local header and 24 bytes into a central directory
  // record. The compressed size and the checksum keep their values, so the size alone becomes
  // untrue.
  bytes.replace(local + 22, 4, le);
  bytes.replace(central + 24, 4, le);
  test::WriteFileBytes(path, bytes);
}

// Runs each limit test once per compression method under a cap lowered to 8 MiB, so that 32 MiB of
// zeros is enough to go past it.
class ZipEntryLimits : public ::testing::TestWithParam<zip_int32_t> {
protected:
  void SetUp() override {
    // bzip2 support depends on how libzip was built. A fatal failure here stops the test body from
    // running with a method that is missing.
    ASSERT_TRUE(zip_compression_method_supported(GetParam(), 1));
    SetMaxDocumentBodySize(kCap);
  }
  // The cap is shared by the whole process, so it is set to 1 GiB for the tests that follow.
  void TearDown() override { SetMaxDocumentBodySize(std::uint64_t{1} << 30); }

  static constexpr std::uint64_t kCap = 8 << 20;
  // Room for the decoder's own state (bzip2 at level 1 needs about half a megabyte).
  static constexpr std::int64_t kMargin = 2 << 20;
  test::TempDir dir;
};

TEST_P(ZipEntryLimits, EntryWithinItsSizeAndTheCapIsRead) {
  // 6 MiB in total, below the 8 MiB cap. One half is patterned and the other zeros, so both varied
  // data and a long run pass through the decoder.
  const std::string content = Binary(3 << 20, 5) + std::string(3 << 20, '\0');
  WriteCompressedArchive(dir / "box.kvbe", content, GetParam());
  EXPECT_EQ(ReadZipDatabaseEntryFromFile(dir / "box.kvbe").ToString(), content);
}

// A bomb that states its size honestly is refused before anything is inflated.
TEST_P(ZipEntryLimits, EntryStatingMoreThanTheCapIsRefused) {
  WriteCompressedArchive(dir / "box.kvbe", std::string(32 << 20, '\0'), GetParam());
  const TZipContainer zip(dir / "box.kvbe", TZipContainer::Mode::Read);
  // Measuring starts after the archive is open, so that the memory used for opening it does not
  // count against the limit.
  const test::HeapPeak peak;
  EXPECT_THROW(zip.ReadEntry("_database.kvbd"), EZipException);
  EXPECT_LT(peak.PeakAboveStart(), kMargin);
}

// A bomb whose header states a small size: reading stops where the data runs past it.
TEST_P(ZipEntryLimits, EntryRunningPastItsStatedSizeIsRefused) {
  WriteCompressedArchive(dir / "box.kvbe", std::string(32 << 20, '\0'), GetParam());
  // The header now claims 1 MiB while the data still yields 32 MiB, so the check of the stated
  // size against the cap passes and the limit must act during reading.
  StateEntrySize(dir / "box.kvbe", 1 << 20);
  const TZipContainer zip(dir / "box.kvbe", TZipContainer::Mode::Read);
  const test::HeapPeak peak;
  EXPECT_THROW(zip.ReadEntry("_database.kvbd"), EZipException);
  // Up to the stated 1 MiB may be held before the overrun shows, so the bound is 3 MiB here
  // instead of 2 MiB, still far below the real 32 MiB.
  EXPECT_LT(peak.PeakAboveStart(), (1 << 20) + kMargin);
}

// The data ends before the stated size: refused as damaged, as libzip refuses it.
TEST_P(ZipEntryLimits, EntryShorterThanItsStatedSizeIsRefused) {
  WriteCompressedArchive(dir / "box.kvbe", Binary(100000, 9), GetParam());
  // Twice the 100000 bytes that the data really gives. Returning the short content without an
  // error would hide the damage.
  StateEntrySize(dir / "box.kvbe", 200000);
  const TZipContainer zip(dir / "box.kvbe", TZipContainer::Mode::Read);
  EXPECT_THROW(zip.ReadEntry("_database.kvbd"), EZipException);
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipEntryLimits, ::testing::Values(ZIP_CM_DEFLATE, ZIP_CM_BZIP2, ZIP_CM_STORE),
                         [](const auto& info) {
                           // Names each instance after its method, so a failure reads as
                           // ".../bzip2" instead of a bare index. The names must be unique and
                           // free of punctuation.
                           return info.param == ZIP_CM_DEFLATE ? "deflate" : info.param == ZIP_CM_BZIP2 ? "bzip2" : "stored";
                         });

// A rewrite killed after the new archive is written but before it replaces the old one leaves
// the old container whole and readable.
TEST(ContainerRewrite, KilledBeforeTheRenameLeavesTheOldContainer) {
  Container box;
  const std::string old_a = Binary(200000, 4);
  box.Save(kDocA, old_a);
  box.Save(kDocB, "old b");
  const std::string before = test::ReadFileBytes(box.info.LocalFileName);

  // A separate process is needed because the kill has to be real. The hook is set in the child's
  // copy of memory, so the parent can go on saving without it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGKILL cannot be caught, so no destructor or cleanup runs between the finished temporary
    // file and the rename.
    SetBeforeContainerRenameHookForTesting([] { ::raise(SIGKILL); });
    // An exception must not leave the child's branch, or the forked copy would go on running the
    // test program beside its parent.
    try {
      box.Save(kDocA, "new a");
    } catch (...) {
    }
    ::_exit(3);  // not reached when the hook ran
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // If the hook did not run, the child ends through _exit with code 3, which is a normal exit and
  // fails here.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child did not reach the rename";
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  EXPECT_EQ(test::ReadFileBytes(box.info.LocalFileName), before);
  EXPECT_EQ(box.Load(kDocA), old_a);
  EXPECT_EQ(box.Load(kDocB), "old b");

  // The killed rewrite left its temporary file; the next rewrite of the container removes it.
  EXPECT_EQ(std::distance(fs::directory_iterator(box.dir.Path()), {}), 2);
  box.Save(kDocC, "c");
  EXPECT_EQ(std::distance(fs::directory_iterator(box.dir.Path()), {}), 1);
}

TEST(ContainerRewrite, ACompletedRewriteLeavesNoTemporaryFile) {
  Container box;
  box.Save(kDocA, "a");
  box.Save(kDocB, "b");
  box.info.DeleteDocumentFromDB(kDocA);
  EXPECT_EQ(std::distance(fs::directory_iterator(box.dir.Path()), {}), 1);
  // The new file takes the archive's place by renaming, so the mode is that of the file written:
  // readable and writable by the owner, with nothing for group or others.
  EXPECT_EQ(fs::status(box.info.LocalFileName).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ContainerRewrite, AFailedRewriteKeepsTheOldContainer) {
  Container box;
  box.Save(kDocA, "a");
  const std::string before = test::ReadFileBytes(box.info.LocalFileName);
  // Unlike the kill, this failure lets cleanup run, so the temporary file must be gone afterwards.
  // The EFileError thrown in the hook reaches the caller of Save as EZipException.
  SetBeforeContainerRenameHookForTesting([] { throw EFileError("injected"); });
  EXPECT_THROW(box.Save(kDocB, "b"), EZipException);
  // Clears the hook, which would otherwise make later rewrites in this process fail too.
  SetBeforeContainerRenameHookForTesting(nullptr);
  EXPECT_EQ(test::ReadFileBytes(box.info.LocalFileName), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(box.dir.Path()), {}), 1) << "temporary file left";
}

}  // namespace
}  // namespace kx
