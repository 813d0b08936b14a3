// Changing database keys: one database all or nothing, and every database that uses the
// administrator's key when that key changes.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/fingerprint.h"
#include "core/base/stream.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/container/document_reencryption.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/document/pass_file_xml.h"
#include "server/core/databases/database_files.h"
#include "server/core/databases/database_store.h"
#include "tests/support/database_store_parts.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using test::DatabaseStoreParts;
using test::HasEntry;
using test::KeyOf;

// With three attachments, a hook that throws at count 1 strikes while other files are still
// waiting, which is the state the failure tests need.
constexpr int kAttachments = 3;

// The size is asked first and that many bytes are read in one go. The string may hold zero bytes,
// as an enciphered attachment does, so it can later be written back byte for byte.
std::string ReadFileText(const fs::path& path) {
  FileStream in(path, FileStream::Mode::OpenRead);
  std::string text(static_cast<std::size_t>(in.Size()), '\0');
  in.ReadBuffer(text.data(), text.size());
  return text;
}

// A server over a temporary home, with databases whose attachments hold known text, so that a key
// change can be checked file by file. home_ is declared before t_: the server's parts are built
// from its path and are destroyed while the folder still exists.
class DatabaseKeys : public testing::Test {
protected:
  DatabaseKeys() : t_(std::make_unique<DatabaseStoreParts>(home_.Path())) {}

  DatabaseStore& Store() { return t_->Store(); }
  fs::path Folder(const std::string& name) { return DatabaseFolder(t_->StorageDir(), name); }

  // A database with a document of three entries and kAttachments attachments, all under key.
  std::shared_ptr<TKVLFileObject> AddDatabase(const std::string& name, const TKey256& key,
                                              std::int32_t key_type = kDatabaseKeyServer) {
    auto document = DatabaseStoreParts::Document(3);
    std::vector<std::string>& names = attachments_[name];
    for (int i = 0; i < kAttachments; ++i) {
      // A stored document belongs to an entry of its kind, or the open drops it.
      TInfo2Item& entry = document->Passwords.Add();
      entry.ID = "attachment " + std::to_string(i);
      entry.SetInfoClass(icDocument);
      entry.FingerPrint = CreateFingerPrint();
      document->AddToIndex(entry);
      // Names are kept in the order of i, so attachments_[name][i] is the file whose text ends in
      // that same i.
      names.push_back(entry.GetDocumentNameInDB());
    }
    auto file = t_->AddDatabase(name, document.get(), &key);
    {
      // KeyType belongs to the settings, and ChangeAdminPassword reads it under this same monitor
      // when it picks its databases.
      MonitorGuard guard(t_->Settings().Monitor());
      file->KeyType = key_type;
    }
    for (int i = 0; i < kAttachments; ++i) {
      // The text names both the database and the index, so AllOpenUnder notices files that were
      // swapped as well as files that do not decipher.
      MemoryStream plain(name + " attachment " + std::to_string(i));
      FileStream out(Folder(name) / names[i], FileStream::Mode::Create, 0600);
      CompressEncryptStream(plain, out, key, TEncryptionType::etAES_CBC);
    }
    return file;
  }

  // Every file of the database opens under key (the attachments hold what was written).
  bool AllOpenUnder(const std::string& name, const TKey256& key) {
    try {
      t_->OnDisk(name, key);
      for (int i = 0; i < kAttachments; ++i) {
        FileStream in(Folder(name) / attachments_[name][i], FileStream::Mode::OpenRead);
        MemoryStream plain;
        DecryptDecompressStream(in, plain, key, TEncryptionType::etAES_CBC, MaxDocumentBodySize());
        if (plain.ToString() != name + " attachment " + std::to_string(i)) return false;
      }
      return true;
    } catch (const std::exception& e) {
      // ADD_FAILURE marks the test as failed besides returning false, so this helper cannot be
      // used to show that a key is refused.
      ADD_FAILURE() << name << ": " << e.what();
      return false;
    }
  }

  // A database's key is held twice, in the settings object and in its file descriptor. A key
  // change must move both, and they are copied here in one go so a test can compare them.
  struct KeyState {
    TKey256 key{};
    std::int32_t key_type = 0;
    // The descriptor's key, which SaveFileObjectAs enciphers with. If it lagged behind key, the
    // next save would put the document back under the old one.
    TKey256 info_key{};
    bool modified = false;
  };
  KeyState StateOf(TKVLFileObject& file) {
    // The settings monitor comes before the database's, the order CheckLockOrder insists on. The
    // other way round could deadlock against a running save.
    MonitorGuard settings(t_->Settings().Monitor());
    MonitorGuard guard(file.Monitor());
    KeyState state;
    state.key = file.Key();
    state.key_type = file.KeyType;
    if (file.FileInfo) state.info_key = file.FileInfo->Key;
    state.modified = file.DataModified();
    return state;
  }

  // The server made again over the same home: what the settings file holds.
  void Restart() {
    // The old parts go before the new ones are made, so two servers are not alive over one home at
    // the same time.
    t_.reset();
    t_ = std::make_unique<DatabaseStoreParts>(home_.Path());
  }

  // Keeps the sequence in which SysLogEvents lists them, which lets a test speak of the first and
  // the last event of a kind.
  std::vector<SessionLogEvent> Events(std::uint16_t id) {
    std::vector<SessionLogEvent> events;
    for (const auto& e : t_->SysLogEvents()) {
      if (e.event_id == id) events.push_back(e);
    }
    return events;
  }

  test::TempDir home_;
  std::unique_ptr<DatabaseStoreParts> t_;
  std::map<std::string, std::vector<std::string>> attachments_;
};

TEST_F(DatabaseKeys, ANewKeyOfEitherKindReachesEveryFileAndTheSettingsFile) {
  struct Case {
    std::int32_t key_type;
    Byte new_key;
  };
  for (const Case c : {Case{kDatabaseKeyOwn, 0x51}, Case{kDatabaseKeyServer, 0x52}}) {
    SCOPED_TRACE(c.key_type);
    // The key type in the name gives each case its own database, and lets the loop after the
    // restart find it again.
    const std::string name = "Team" + std::to_string(c.key_type) + ".kvbe";
    auto file = AddDatabase(name, KeyOf(0x11), kDatabaseKeyOwn);
    // Opened first, so that there is a document in memory for the pending change to go into.
    Store().OpenFileObject(*file);
    DatabaseStoreParts::Touch(*file, "pending");
    Store().ChangeDatabaseKey(*file, KeyOf(c.new_key), c.key_type);

    const KeyState state = StateOf(*file);
    EXPECT_TRUE(state.key == KeyOf(c.new_key));
    EXPECT_EQ(state.key_type, c.key_type);
    EXPECT_TRUE(state.info_key == KeyOf(c.new_key));
    EXPECT_FALSE(state.modified);  // the pending change went out with the new key
    EXPECT_TRUE(AllOpenUnder(name, KeyOf(c.new_key)));
    // The working folder of the re-encryption must be gone once all files are in place.
    EXPECT_FALSE(fs::exists(Folder(name) / kReencryptFolderName));
    const auto stored = t_->OnDisk(name, KeyOf(c.new_key));
    EXPECT_TRUE(HasEntry(*stored, "pending"));
  }
  // Written at once, not left to the auto-save.
  Restart();
  for (const Case c : {Case{kDatabaseKeyOwn, 0x51}, Case{kDatabaseKeyServer, 0x52}}) {
    auto file = t_->FindDatabase("Team" + std::to_string(c.key_type) + ".kvbe");
    ASSERT_TRUE(file);
    MonitorGuard settings(t_->Settings().Monitor());
    // Read without opening the database, so the value comes from the settings file and not from a
    // key that was tried on the document.
    EXPECT_TRUE(file->Key() == KeyOf(c.new_key));
    EXPECT_EQ(file->KeyType, c.key_type);
  }
}

TEST_F(DatabaseKeys, AFailureAfterTheFirstAttachmentLeavesEverythingUnderTheOldKey) {
  auto file = AddDatabase("Team.kvbe", KeyOf(0x11), kDatabaseKeyOwn);
  Store().OpenFileObject(*file);
  DatabaseStoreParts::Touch(*file, "pending");
  Store().SetReencryptTestHook([](const std::string&, TReencryptStep step, std::size_t count) {
    // Thrown before the Planned step, so planned is still false in ReencryptDatabase. It then puts
    // the old cipher settings back and throws instead of finishing the change.
    if (step == TReencryptStep::Written && count == 1) throw EFileError("disk full");
  });
  try {
    Store().ChangeDatabaseKey(*file, KeyOf(0x22), kDatabaseKeyServer);
    FAIL() << "re-keyed in spite of the failure";
  } catch (const EReencryptionFailed& e) {
    // The hook's own message comes through: it travels in the failure text and becomes the message
    // of EReencryptionFailed.
    EXPECT_EQ(std::string(e.what()), "disk full");
  }
  Store().SetReencryptTestHook({});

  const KeyState state = StateOf(*file);
  EXPECT_TRUE(state.key == KeyOf(0x11));
  EXPECT_EQ(state.key_type, kDatabaseKeyOwn);
  EXPECT_TRUE(state.info_key == KeyOf(0x11));
  // The mark survives because ResetDataModified is reached only past the point where the failed
  // change throws.
  EXPECT_TRUE(state.modified);
  EXPECT_TRUE(AllOpenUnder("Team.kvbe", KeyOf(0x11)));
  EXPECT_FALSE(fs::exists(Folder("Team.kvbe") / kReencryptFolderName));

  // The change that was pending before the failure is still saved, under the old key.
  Store().SaveFileObjects();
  EXPECT_FALSE(StateOf(*file).modified);
  const auto stored = t_->OnDisk("Team.kvbe", KeyOf(0x11));
  EXPECT_TRUE(HasEntry(*stored, "pending"));
}

TEST_F(DatabaseKeys, AFailureAfterThePlanStillEndsUnderTheNewKey) {
  auto file = AddDatabase("Team.kvbe", KeyOf(0x11), kDatabaseKeyOwn);
  Store().SetReencryptTestHook([](const std::string&, TReencryptStep step, std::size_t count) {
    // Thrown after the plan, where there is no way back. ReencryptDatabase calls
    // FinishReencryption, which is not given this hook, so the rest is renamed, the failure text
    // is cleared and the call returns normally.
    if (step == TReencryptStep::Renamed && count == 1) throw EFileError("interrupted");
  });
  Store().ChangeDatabaseKey(*file, KeyOf(0x22), kDatabaseKeyOwn);
  Store().SetReencryptTestHook({});
  EXPECT_TRUE(StateOf(*file).key == KeyOf(0x22));
  EXPECT_TRUE(AllOpenUnder("Team.kvbe", KeyOf(0x22)));
}

TEST_F(DatabaseKeys, ASaveSerialisedBeforeTheKeyChangeNeverWritesTheOldKeyOverIt) {
  auto file = AddDatabase("Team.kvbe", KeyOf(0x11), kDatabaseKeyOwn);
  Store().OpenFileObject(*file);
  DatabaseStoreParts::Touch(*file, "before");
  // The pass has the document under the old key in hand, and no lock, when the key changes.
  test::HeldSavePass pass(Store());
  Store().ChangeDatabaseKey(*file, KeyOf(0x22), kDatabaseKeyOwn);
  // The held pass drew its sequence number before the key change drew its own. If they are 1 and
  // 2, Written is 2 by now, so the pass finds 1 < 2 and leaves without replacing the document.
  pass.Finish();
  EXPECT_TRUE(AllOpenUnder("Team.kvbe", KeyOf(0x22)));
  // The edit is on disk although the pass wrote nothing, because the key change serialised the
  // same document from memory.
  EXPECT_TRUE(HasEntry(*t_->OnDisk("Team.kvbe", KeyOf(0x22)), "before"));
  // Later changes are saved under the new key.
  DatabaseStoreParts::Touch(*file, "after");
  Store().SaveFileObjects();
  EXPECT_TRUE(HasEntry(*t_->OnDisk("Team.kvbe", KeyOf(0x22)), "after"));
}

TEST_F(DatabaseKeys, TheAdminKeyChangeReKeysEachServerKeyDatabaseAndGoesOnAfterAFailure) {
  const TKey256 admin = t_->AdminKey();
  const TKey256 own = KeyOf(0x33);
  const TKey256 next = KeyOf(0x44);
  for (const char* name : {"A.kvbe", "B.kvbe", "Broken.kvbe", "C.kvbe"}) AddDatabase(name, admin);
  AddDatabase("Own.kvbe", own, kDatabaseKeyOwn);
  // A stored document that does not decipher: the re-encryption of that database fails.
  const fs::path broken = Folder("Broken.kvbe") / attachments_["Broken.kvbe"].back();
  // The enciphered bytes are kept so that the attachment can be restored after the failure and all
  // files tested under the old key.
  const std::string before = ReadFileText(broken);
  {
    FileStream out(broken, FileStream::Mode::Create, 0600);
    const std::string junk = "not enciphered under any key";
    out.WriteBuffer(junk.data(), junk.size());
  }

  Store().ChangeAdminPassword("admin", "10.0.0.7", admin, next);

  for (const char* name : {"A.kvbe", "B.kvbe", "C.kvbe"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(AllOpenUnder(name, next));
    const KeyState state = StateOf(*t_->FindDatabase(name));
    EXPECT_TRUE(state.key == next);
    EXPECT_EQ(state.key_type, kDatabaseKeyServer);
  }
  // Passed over because its KeyType is not kDatabaseKeyServer, whatever key it holds.
  EXPECT_TRUE(AllOpenUnder("Own.kvbe", own));
  EXPECT_TRUE(StateOf(*t_->FindDatabase("Own.kvbe")).key == own);
  // The failed re-encryption renamed nothing over the unreadable file.
  EXPECT_EQ(ReadFileText(broken), "not enciphered under any key");
  {
    FileStream out(broken, FileStream::Mode::Create, 0600);
    out.WriteBuffer(before.data(), before.size());
  }
  // With the attachment restored, this fails if even one other file of the database had gone over
  // to the new key.
  EXPECT_TRUE(AllOpenUnder("Broken.kvbe", admin));
  EXPECT_TRUE(StateOf(*t_->FindDatabase("Broken.kvbe")).key == admin);
  // A flag left set would make each later SaveFileObjects return at once without saving.
  EXPECT_FALSE(Store().FSavingFiles.IsSet());

  const auto changes = Events(kEventAdminPasswordChange);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes.front().reason, "Changing the administrator password...");
  EXPECT_EQ(changes.back().reason, "The administrator password has been changed.");
  int failures = 0;
  for (const auto& e : Events(kEventDatabaseModified)) {
    EXPECT_EQ(e.user, "admin");
    EXPECT_EQ(e.ip, "10.0.0.7");
    // A failure outside the re-encryption, such as in opening, is logged under kFacilityUser. This
    // facility shows that the error came through EReencryptionFailed.
    EXPECT_EQ(e.facility, kFacilitySecurity);
    if (e.severity != kSeverityError) continue;
    ++failures;
    EXPECT_TRUE(e.reason.starts_with("Could not change admin password for the database \"" +
                                     DatabaseDocument(Folder("Broken.kvbe")).string() + "\": "))
        << e.reason;
  }
  // One failure among four databases: the loop logged it and went on to the others.
  EXPECT_EQ(failures, 1);

  // The keys reached the settings file.
  Restart();
  MonitorGuard settings(t_->Settings().Monitor());
  EXPECT_TRUE(t_->FindDatabase("A.kvbe")->Key() == next);
  EXPECT_TRUE(t_->FindDatabase("Broken.kvbe")->Key() == admin);
}

}  // namespace
}  // namespace kx
