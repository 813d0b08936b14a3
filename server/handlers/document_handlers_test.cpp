// Document upload and download against the real server: the content round trip at the sizes
// that matter, the stored file (enciphered, the same bytes as a container's document entry,
// listed for the mirror), replacement, and refusals and failures that leave no file behind.

#include "server/handlers/document_handlers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/fingerprint.h"
#include "core/model/sync_list.h"
#include "core/model/user.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/container/zip_container.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/databases/database_files.h"
#include "tests/support/handler_database_fixture.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kUpload = 0x16400;
constexpr std::uint32_t kDownload = 0x16401;
constexpr std::uint32_t kDocumentRights = kRightAccess | kRightRead | kRightModify | kRightInsert | kRightDelete;

// Makes repeatable bytes whose pattern moves on by one every 8 KiB, so that swapped or repeated
// blocks show up. Byte 0 is 0, byte 1 is 7919 & 0xFF = 239, and byte 8192 is 1 because the
// product's low byte is 0 there and i >> 13 adds 1.
std::string Content(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + (i >> 13)) & 0xFF);
  return bytes;
}

std::string ReadAll(const fs::path& path) {
  FileStream in(path, FileStream::Mode::OpenRead);
  std::string bytes(in.Size(), '\0');
  in.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

// Lets a test compare the file before and after a refusal even when nothing is stored yet: a
// missing file and an empty one both give an empty string.
std::string ReadFileBytesOrEmpty(const fs::path& path) { return fs::exists(path) ? ReadAll(path) : std::string(); }

class DocumentRequests : public test::HandlerDatabaseFixture {
protected:
  // Fills the document before Create and keeps the fingerprints the tests address entries by. Ann
  // holds all the rights that the two requests ask for. Rita holds access alone, which is short of
  // read and modify for an upload and of read for a download.
  void SetUp() override {
    TInfo2Item& folder = Document().Passwords.Add();
    folder.IsGroup = true;
    folder.ID = "Files";
    TInfo2Item& doc = folder.SubItems().Add();
    doc.ID = "contract.pdf";
    doc.SetInfoClass(icDocument);
    doc_ = doc.FingerPrint;
    TInfo2Item& password = Document().Passwords.Add();
    password.ID = "mail";
    password_ = password.FingerPrint;
    TInfo2Item& odd = Document().Passwords.Add();
    odd.ID = "odd";
    odd.SetInfoClass(icDocument);
    Create();
    ann_ = AddUser("ann");
    rita_ = AddUser("rita");
    Permit(ann_->ID(), kDocumentRights);
    Permit(rita_->ID(), kRightAccess);
  }

  fs::path Folder() { return DatabaseFolder(t_.StorageDir(), kDatabase); }
  // Works out the expected file name from the fingerprint on its own, without GetDocumentNameInDB:
  // hyphens dropped, letters in lower case, 32 hexadecimal digits left. The cast is needed because
  // tolower is undefined for negative char values.
  fs::path Stored() {
    std::string name;
    for (char c : doc_) {
      if (c != '-') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return Folder() / name;
  }
  // Every file of the database folder but its document.
  std::vector<std::string> ExtraFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Folder())) {
      if (e.path().filename() != kDatabaseEntryName) names.push_back(e.path().filename().string());
    }
    return names;
  }
  TKey256 Key() { return t_.AdminKey(); }

  // A stored fingerprint that is no GUID (a loaded document never has one; a change in memory
  // could): it names a file of another database.
  void MakeOddFingerPrint() {
    WithDocument([&](TPassFile& document) {
      TInfo2Item* odd = document.Passwords.Find("odd");
      // The entry leaves the index under its old fingerprint and returns under the new one.
      // Otherwise a request with the new value would end as an unknown entry (1761) and never
      // reach the check of the stored name (13).
      document.DeleteFromIndex(odd);
      odd->FingerPrint = odd_;
      document.AddToIndex(*odd);
    });
  }

  std::string doc_, password_;
  // The last part alone is a proper name of 32 digits, so a check of the ending only would let the
  // whole string through.
  std::string odd_ = "..\\..\\Other.dbp\\0123456789abcdef0123456789abcdef";
  std::shared_ptr<TKVLUserObject> ann_, rita_;
};

TEST_F(DocumentRequests, ContentRoundTripsByteForByteAndIsStoredEnciphered) {
  const Session ann = NewSession(ann_);
  // The smallest content, 1 MiB and one byte more, and 64 MiB, which is exactly the upload limit
  // kMaxDocument.
  for (const std::size_t size : {std::size_t{1}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1, std::size_t{64} << 20}) {
    SCOPED_TRACE(size);
    const std::string content = Content(size);
    const Answer up = Run(HandleUploadDocument, ann, kUpload, content, doc_);
    ASSERT_TRUE(up.ok) << up.text;
    EXPECT_EQ(up.result, kStatusOK);
    EXPECT_EQ(up.text, kDatabase);
    EXPECT_EQ(up.data, "");
    EXPECT_EQ(up.data2, doc_);

    // Enciphered on disk, readable only with the database's key, owner-only.
    const std::string stored = ReadAll(Stored());
    // Holds only while the stored form does not shrink its input. Content is regular, so a
    // stronger compression could fail here although the round trip still works.
    EXPECT_GT(stored.size(), size);
    // One byte would turn up in the enciphered file by chance, so the search needs a sample of 64
    // bytes.
    if (size >= 64) EXPECT_EQ(stored.find(content.substr(0, 64)), std::string::npos);
    struct stat st{};
    ASSERT_EQ(::stat(Stored().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The limit of 128 MiB leaves room above the largest content of 64 MiB.
    MemoryStream plain = ReadStoredDocument(Stored(), Key(), TEncryptionType::etAES_CBC, 128u << 20);
    EXPECT_TRUE(plain.ToString() == content);

    const Answer down = Run(HandleDownloadDocument, ann, kDownload, "", doc_);
    ASSERT_TRUE(down.ok) << down.text;
    EXPECT_EQ(down.text, kDatabase);
    EXPECT_EQ(down.data2, doc_);
    EXPECT_EQ(down.data.size(), size);
    EXPECT_TRUE(down.data == content);
    // Checked after each size: a replacement must take the place of the earlier file, not add
    // another one.
    EXPECT_TRUE(ExtraFiles() == std::vector<std::string>{Stored().filename().string()});
  }
  // Listed for the mirror as a file of the database folder; the database is now a container and
  // its record is marked for the next save of the settings.
  {
    TSyncFileContainer& sync = t_.Server().Stores().SyncFileContainer();
    // Held for as long as item is used, since it points into the list that the server shares.
    MonitorGuard guard(sync.Monitor());
    const TSyncFileObject* item = sync.SyncFileObjects.Find(StoredRelativeName(t_.StorageDir(), Stored()));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Type_, kSyncTypeDatabaseFile);
    EXPECT_EQ(item->Action, kSyncActionPresent);
  }
  {
    // The inner scope releases the database's monitor before the settings' monitor is taken, so
    // the two are not held together.
    MonitorGuard guard(file_->Monitor());
    EXPECT_EQ(file_->FileInfo->FileType, ftKVBE);
  }
  MonitorGuard guard(t_.Settings().Monitor());
  EXPECT_TRUE(file_->Modified());
  const auto uploads = Events(kEventDocumentUploaded);
  // One event for each of the four sizes.
  ASSERT_EQ(uploads.size(), 4u);
  EXPECT_EQ(uploads[0].object_id, doc_);
  EXPECT_EQ(uploads[0].object_name, "Files\\contract.pdf");
  EXPECT_EQ(uploads[0].severity, kSeverityInformational);
}

// Checks that both forms are interchangeable in each direction: the server's file is placed in a
// zip and read by TCurFile, then an entry written by TCurFile is put in the folder and downloaded
// through the server.
TEST_F(DocumentRequests, TheStoredFileIsAContainersDocumentEntryAndBack) {
  const Session ann = NewSession(ann_);
  const std::string content = Content(5000);
  ASSERT_TRUE(Run(HandleUploadDocument, ann, kUpload, content, doc_).ok);
  const std::string name = Stored().filename().string();

  // The stored bytes as an entry of a zip container read back through the container's reader.
  const fs::path zip = Folder().parent_path() / "copy.kvbe";
  {
    TZipContainer container(zip, TZipContainer::Mode::Create);
    // The bytes go in as they lie on disk, still enciphered; LoadDocumentFromDB below does the
    // deciphering, so the key and type set on info must be those of the database.
    container.AddStored(name, MemoryStream(ReadAll(Stored())));
    // The archive has to be finished before TCurFile opens it by its path.
    container.Close();
  }
  TCurFile info;
  info.LocalFileName = zip.string();
  info.Key = Key();
  info.EncType = TEncryptionType::etAES_CBC;
  MemoryStream read;
  info.LoadDocumentFromDB(name, read);
  EXPECT_TRUE(read.ToString() == content);

  // And a container's entry put in place of the stored file is what a download answers.
  const std::string other = Content(777) + "other";
  MemoryStream source(other);
  info.SaveDocumentToDB(name, source);
  const TZipContainer container(zip, TZipContainer::Mode::Read);
  MemoryStream entry = container.ReadEntry(name);
  // With the server's own file gone, the download can be answered only from the container's bytes.
  fs::remove(Stored());
  {
    FileStream out(Stored(), FileStream::Mode::Create);
    out.WriteBuffer(entry.Bytes().data(), entry.Bytes().size());
  }
  const Answer down = Run(HandleDownloadDocument, ann, kDownload, "", doc_);
  ASSERT_TRUE(down.ok) << down.text;
  EXPECT_TRUE(down.data == other);
}

TEST_F(DocumentRequests, ASecondUploadReplacesTheFirst) {
  const Session ann = NewSession(ann_);
  ASSERT_TRUE(Run(HandleUploadDocument, ann, kUpload, "first version", doc_).ok);
  // Shorter than the first version, so that a tail left by writing over the old file would show in
  // the download.
  ASSERT_TRUE(Run(HandleUploadDocument, ann, kUpload, "second", doc_).ok);
  EXPECT_EQ(Run(HandleDownloadDocument, ann, kDownload, "", doc_).data, "second");
  EXPECT_EQ(ExtraFiles().size(), 1u);
}

TEST_F(DocumentRequests, RefusalsWriteNothingAndLeaveNoTemporaryFile) {
  const Session ann = NewSession(ann_);
  const Session rita = NewSession(rita_);
  // The odd entry is of the document kind and Ann has the rights to it, so its requests get past
  // those checks and fail with 13 at the stored name itself.
  MakeOddFingerPrint();
  const std::string english183(ServerTexts(kLanguageEnglish).Text("IDS_183"));
  struct Case {
    const char* name;
    Handler handler;
    const Session* session;
    std::uint32_t code;
    std::string data, data2, text;
    std::string message;
  };
  // The order matters to the event checks after the loop: the first upload and the last download
  // listed here are the ones they look at. An empty message means that only the failure is
  // checked, not its text.
  const Case cases[] = {
      {"empty upload", HandleUploadDocument, &ann, kUpload, "", doc_, kDatabase, english183},
      {"upload to a password entry", HandleUploadDocument, &ann, kUpload, "x", password_, kDatabase,
       SysErrorMessage(13)},
      {"upload without an entry", HandleUploadDocument, &ann, kUpload, "x", "", kDatabase, SysErrorMessage(1761)},
      {"upload under a fingerprint that is no stored name", HandleUploadDocument, &ann, kUpload, "x", odd_, kDatabase,
       SysErrorMessage(13)},
      {"download under a fingerprint that is no stored name", HandleDownloadDocument, &ann, kDownload, "", odd_,
       kDatabase, SysErrorMessage(13)},
      {"upload without read and modify", HandleUploadDocument, &rita, kUpload, "x", doc_, kDatabase,
       SysErrorMessage(5)},
      {"download without read", HandleDownloadDocument, &rita, kDownload, "", doc_, kDatabase, SysErrorMessage(5)},
      {"upload to an unknown entry", HandleUploadDocument, &ann, kUpload, "x", CreateFingerPrint(), kDatabase,
       SysErrorMessage(1761)},
      {"upload to an unknown database", HandleUploadDocument, &ann, kUpload, "x", doc_, "Other.kvbe",
       SysErrorMessage(2)},
      {"download with data", HandleDownloadDocument, &ann, kDownload, "x", doc_, kDatabase, SysErrorMessage(24)},
      {"download of a document never uploaded", HandleDownloadDocument, &ann, kDownload, "", doc_, kDatabase, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = Run(c.handler, *c.session, c.code, c.data, c.data2, c.text);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.result, kStatusFailed);
    if (!c.message.empty()) EXPECT_EQ(answer.text, c.message);
    EXPECT_EQ(answer.data, "");
    EXPECT_EQ(answer.data2, "");
    // No case here succeeds, so the folder must hold nothing but the database's document after
    // each one.
    EXPECT_TRUE(ExtraFiles().empty());
  }
  // A missing file fails the download with severity 3 and the entry's path.
  const auto downloads = Events(kEventDocumentDownloaded);
  ASSERT_FALSE(downloads.empty());
  EXPECT_EQ(downloads.back().severity, kSeverityError);
  EXPECT_EQ(downloads.back().object_name, "Files\\contract.pdf");
  // An upload's failure line names no object.
  const auto uploads = Events(kEventDocumentUploaded);
  ASSERT_FALSE(uploads.empty());
  // The first upload had no data and failed after its entry was found. The handler still names no
  // object, because it sets the upload's path only once everything has succeeded.
  EXPECT_EQ(uploads.front().object_name, "");
  EXPECT_EQ(uploads.front().severity, kSeverityError);
}

// The console of a server administrator uploads the documents of the databases it installs,
// whatever the entry's permissions; every other session needs read and modify on the entry.
TEST_F(DocumentRequests, AServerAdministratorsConsoleUploadsWithoutEntryRights) {
  // Neither of these users gets a Permit call, so entry rights cannot explain an accepted upload.
  // The roles are set under the settings' monitor because the server uses the same user objects.
  const auto with_roles = [&](const std::string& name, std::uint32_t roles) {
    auto user = AddUser(name);
    MonitorGuard guard(t_.Settings().Monitor());
    user->ServerRoles = roles;
    return user;
  };
  const auto server_admin = with_roles("sam", kRoleServerAdmin);
  const auto database_admin = with_roles("dora", kRoleDBAdmin);
  const auto console = [&](const std::shared_ptr<TKVLUserObject>& user) {
    Session session = NewSession(user);
    // The exemption depends on this client type together with the server administrator role; the
    // cases below leave out one or both.
    session.context->FClientType = kRequestServerManagerLogin;
    return session;
  };
  struct Case {
    const char* name;
    Session session;
    bool allowed;
  };
  // The allowed case comes first, so the refused ones find a stored file that must stay unchanged.
  const Case cases[] = {
      {"server administrator's console", console(server_admin), true},
      {"server administrator's client session", NewSession(server_admin), false},
      {"database administrator's console", console(database_admin), false},
      {"console of a user without rights", console(rita_), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = std::string("from ") + c.name;
    const std::string before = ReadFileBytesOrEmpty(Stored());
    const Answer up = Run(HandleUploadDocument, c.session, kUpload, content, doc_);
    if (!c.allowed) {
      EXPECT_EQ(up.result, kStatusFailed);
      EXPECT_EQ(up.text, SysErrorMessage(5));
      EXPECT_EQ(ReadFileBytesOrEmpty(Stored()), before);
      continue;
    }
    ASSERT_TRUE(up.ok) << up.text;
    // A client with read rights gets what the console stored; the console downloads as before.
    const Answer down = Run(HandleDownloadDocument, NewSession(ann_), kDownload, "", doc_);
    ASSERT_TRUE(down.ok) << down.text;
    EXPECT_EQ(down.data, content);
    // The exemption covers uploads only, so the same console is refused with 5 when it asks for
    // the document it has just stored.
    EXPECT_EQ(Run(HandleDownloadDocument, c.session, kDownload, "", doc_).text, SysErrorMessage(5));
  }
}

TEST_F(DocumentRequests, AFailedReplacementKeepsTheOldFileAndRemovesTheTemporary) {
  const Session ann = NewSession(ann_);
  // A folder where the stored file should go: the rename cannot replace it.
  fs::create_directories(Stored() / "blocker");
  const Answer answer = Run(HandleUploadDocument, ann, kUpload, "content", doc_);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.result, kStatusFailed);
  EXPECT_TRUE(fs::is_directory(Stored() / "blocker"));
  // The one name listed is the blocking folder itself; a leftover temporary file would be a
  // second.
  EXPECT_TRUE(ExtraFiles() == std::vector<std::string>{Stored().filename().string()});
  TSyncFileContainer& sync = t_.Server().Stores().SyncFileContainer();
  MonitorGuard guard(sync.Monitor());
  // The handler updates the mirror list only after the write has returned, so a failed write must
  // leave no item there.
  EXPECT_EQ(sync.SyncFileObjects.Find(StoredRelativeName(t_.StorageDir(), Stored())), nullptr);
}

TEST_F(DocumentRequests, AMirrorRefusesUploadsButServesDownloads) {
  const Session ann = NewSession(ann_);
  // Stored before the role changes, so that the mirror has a document to serve.
  ASSERT_TRUE(Run(HandleUploadDocument, ann, kUpload, "kept", doc_).ok);
  t_.Server().Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });
  const Answer refused = Run(HandleUploadDocument, ann, kUpload, "new", doc_);
  // The refusal with 50 comes before the database is even looked up; the download handler makes no
  // such check.
  EXPECT_EQ(refused.text, SysErrorMessage(50));
  EXPECT_EQ(Run(HandleDownloadDocument, ann, kDownload, "", doc_).data, "kept");
}

}  // namespace
}  // namespace kx
