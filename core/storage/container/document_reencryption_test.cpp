/*
 * Runs re-encryptions on a small database folder in a temporary directory and checks afterwards
 * which key opens each file. The fixture writes a document and its attachments under the old key,
 * and KeyOfEveryFile sums the folder up in one word that the tests compare. The parameterised
 * tests stop a run at a chosen step through the observer, once by an exception and once by killing
 * a forked child. FinishReencryption then plays the part of the next open, after which the folder
 * must be under a single key with the work folder gone.
 */
#include "core/storage/container/document_reencryption.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/stream.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/document/pass_file_xml.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// The counts in kInterruptions and the index list 0, 1, 3 further down are written out for this
// value: 4 attachments and the document make 5 files.
constexpr int kAttachments = 4;

TKey256 KeyOf(Byte value) {
  TKey256 key;
  key.fill(value);
  return key;
}

// 31 letters and the digit give a name of 32 characters as long as i has one digit.
std::string AttachmentName(int i) { return std::string(31, 'a') + std::to_string(i); }

// A database folder: the document and kAttachments attachments, all under the old key.
class Reencryption : public testing::Test {
protected:
  void SetUp() override {
    folder_ = dir_ / "Team.dbp";
    fs::create_directories(folder_);
    TPassFile document;
    document.Passwords.Add().ID = "entry";
    document.SaveToFile(folder_ / "_database.kvbd", true, old_key_);
    for (int i = 0; i < kAttachments; ++i) {
      MemoryStream plain("attachment " + std::to_string(i));
      FileStream out(folder_ / AttachmentName(i), FileStream::Mode::Create);
      // Compresses, then enciphers; Opens undoes it with DecryptDecompressStream under the same
      // encryption type.
      CompressEncryptStream(plain, out, old_key_, TEncryptionType::etAES_CBC);
    }
    old_file_.LocalFileName = (folder_ / "_database.kvbd").string();
    old_file_.Key = old_key_;
    old_file_.EncType = TEncryptionType::etAES_CBC;
    // LocalFileName stays unset here: the folder is taken from old_file_, and only the key and
    // type of the new descriptor count.
    new_file_.Key = new_key_;
    new_file_.EncType = TEncryptionType::etAES_CBC;
  }

  // The document counts as opened when loading it does not raise. An attachment must also start
  // with the text SetUp gave it, so a wrong key that yields garbage without raising still gives
  // false.
  bool Opens(const fs::path& file, const TKey256& key) const {
    try {
      if (file.filename() == "_database.kvbd") {
        LoadPassFileFromFile(file, key);
        return true;
      }
      FileStream in(file, FileStream::Mode::OpenRead);
      MemoryStream plain;
      DecryptDecompressStream(in, plain, key, TEncryptionType::etAES_CBC, MaxDocumentBodySize());
      return plain.ToString().starts_with("attachment ");
    } catch (const std::exception&) {
      return false;
    }
  }

  // "old" or "new" when every file opens under exactly that key, "mixed" otherwise.
  std::string KeyOfEveryFile() const {
    int old_count = 0;
    int new_count = 0;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      // A work folder left behind is a directory, so neither it nor the files inside it are
      // counted.
      if (!entry.is_regular_file()) continue;
      ++files;
      const bool old_opens = Opens(entry.path(), old_key_);
      const bool new_opens = Opens(entry.path(), new_key_);
      if (old_opens == new_opens) return "mixed";  // none or both
      old_count += old_opens ? 1 : 0;
      new_count += new_opens ? 1 : 0;
    }
    // The loop sees only the files that are there, so a missing one shows up only in this total of
    // 5.
    if (files != kAttachments + 1) return "files lost";
    // Each file counted here opened under exactly one key, so the two counts add up to files; 3
    // old and 2 new give "mixed".
    return old_count == files ? "old" : new_count == files ? "new" : "mixed";
  }

  // The callback for write_document: it writes a document with the same entry straight under the
  // new key. It captures the fixture, so it must not outlive the test.
  std::function<void(Stream&)> NewDocument() {
    return [this](Stream& out) {
      TPassFile document;
      document.Passwords.Add().ID = "entry";
      document.SaveToStream(out, true, new_key_);
    };
  }

  test::TempDir dir_;
  fs::path folder_;
  TKey256 old_key_ = KeyOf(1);
  TKey256 new_key_ = KeyOf(2);
  TCurFile old_file_;
  TCurFile new_file_;
};

TEST_F(Reencryption, EveryFileGoesOverAndTheWorkFolderGoes) {
  std::string message;
  std::vector<std::string> replaced;
  ASSERT_TRUE(ReencryptDocuments(old_file_, new_file_, message, NewDocument(), &replaced)) << message;
  EXPECT_EQ(KeyOfEveryFile(), "new");
  EXPECT_EQ(replaced.size(), std::size_t{kAttachments + 1});
  // The document is renamed after the attachments, so its name closes the list.
  EXPECT_EQ(replaced.back(), "_database.kvbd");
  EXPECT_FALSE(fs::exists(folder_ / kReencryptFolderName));
}

TEST_F(Reencryption, WithoutANewDocumentOnlyTheAttachmentsGoOver) {
  std::string message;
  ASSERT_TRUE(ReencryptDocuments(old_file_, new_file_, message)) << message;
  EXPECT_TRUE(Opens(folder_ / "_database.kvbd", old_key_));
  for (int i = 0; i < kAttachments; ++i) EXPECT_TRUE(Opens(folder_ / AttachmentName(i), new_key_)) << i;
}

TEST_F(Reencryption, AnAttachmentThatDoesNotDecipherFailsWithEveryFileUnderTheOldKey) {
  test::WriteFileBytes(folder_ / AttachmentName(2), "not enciphered");
  std::string message;
  EXPECT_FALSE(ReencryptDocuments(old_file_, new_file_, message, NewDocument()));
  EXPECT_FALSE(message.empty());
  EXPECT_TRUE(Opens(folder_ / "_database.kvbd", old_key_));
  // Attachment 2 is left out because it now opens under neither key; KeyOfEveryFile would answer
  // "mixed" for this folder.
  for (int i : {0, 1, 3}) EXPECT_TRUE(Opens(folder_ / AttachmentName(i), old_key_)) << i;
  EXPECT_FALSE(fs::exists(folder_ / kReencryptFolderName));
}

// Where a run ends, and the key of every file once the next open finished it.
struct Interruption {
  TReencryptStep step;
  // Compared with the count the observer is given; for Planned that is the number of files in the
  // plan.
  std::size_t count;
  const char* after_finish;
};

// Builds names such as "Written3". GoogleTest needs them unique within the suite and made of
// letters, digits and underscores.
std::string Name(const testing::TestParamInfo<Interruption>& p) {
  const char* step = p.param.step == TReencryptStep::Written ? "Written" : p.param.step == TReencryptStep::Planned
                                                                              ? "Planned"
                                                                              : "Renamed";
  return std::string(step) + std::to_string(p.param.count);
}

// The outcome turns at the plan, not at the first rename: Written 5 has all files in the work
// folder but no plan and ends "old", while Planned 5 has replaced nothing yet and still ends
// "new".
const auto kInterruptions = testing::Values(
    Interruption{TReencryptStep::Written, 1, "old"}, Interruption{TReencryptStep::Written, 2, "old"},
    Interruption{TReencryptStep::Written, 3, "old"}, Interruption{TReencryptStep::Written, 4, "old"},
    Interruption{TReencryptStep::Written, 5, "old"}, Interruption{TReencryptStep::Planned, 5, "new"},
    Interruption{TReencryptStep::Renamed, 1, "new"}, Interruption{TReencryptStep::Renamed, 2, "new"},
    Interruption{TReencryptStep::Renamed, 4, "new"}, Interruption{TReencryptStep::Renamed, 5, "new"});

class InterruptedReencryption : public Reencryption, public testing::WithParamInterface<Interruption> {
protected:
  TReencryptObserver StopAt(bool kill) const {
    const Interruption at = GetParam();
    return [at, kill](TReencryptStep step, std::size_t count) {
      if (step != at.step || count != at.count) return;
      // SIGKILL cannot be caught, so no destructor or handler tidies the folder, as in a real
      // crash.
      if (kill) ::raise(SIGKILL);
      throw std::runtime_error("injected failure");
    };
  }
};

TEST_P(InterruptedReencryption, AFailureLeavesOneKeyOnceTheNextOpenFinishes) {
  std::string message;
  EXPECT_FALSE(ReencryptDocuments(old_file_, new_file_, message, NewDocument(), nullptr, StopAt(false)));
  // Shows that the run ended at the chosen step and not from some other error.
  EXPECT_EQ(message, "injected failure");
  // Before the plan nothing is left to finish: the old key holds at once.
  if (GetParam().step == TReencryptStep::Written) {
    EXPECT_EQ(KeyOfEveryFile(), "old");
  }
  FinishReencryption(folder_);
  EXPECT_EQ(KeyOfEveryFile(), GetParam().after_finish);
  EXPECT_FALSE(fs::exists(folder_ / kReencryptFolderName));
}

TEST_P(InterruptedReencryption, AKilledProcessLeavesOneKeyOnceTheNextOpenFinishes) {
  // The kill has to end only the child; the parent stays alive to inspect the folder both of them
  // see on disk.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string message;
    ReencryptDocuments(old_file_, new_file_, message, NewDocument(), nullptr, StopAt(true));
    ::_exit(3);  // not reached: the observer kills the process
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // An exit with status 3 would mean that the run never reached the chosen step, and the checks
  // below would prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const auto replaced = FinishReencryption(folder_);
  if (GetParam().step == TReencryptStep::Renamed) {
    // Only files still in the work folder are replaced: after 2 renames 3 remain, and after 5
    // none, which leaves just the folder to remove.
    EXPECT_EQ(replaced.size(), kAttachments + 1 - GetParam().count);
  }
  EXPECT_EQ(KeyOfEveryFile(), GetParam().after_finish);
  EXPECT_FALSE(fs::exists(folder_ / kReencryptFolderName));
  // A second open finds nothing left to do.
  EXPECT_TRUE(FinishReencryption(folder_).empty());
}

INSTANTIATE_TEST_SUITE_P(EveryStep, InterruptedReencryption, kInterruptions, Name);

TEST_F(Reencryption, APlanThatNamesAnotherPlaceIsNotFollowed) {
  const fs::path work = folder_ / kReencryptFolderName;
  fs::create_directories(work);
  // The first line is a valid plan heading, so the refusal must come from the name, which climbs
  // out of the database folder.
  test::WriteFileBytes(work / "plan", "kx-rekey 1\n../../outside\n");
  EXPECT_TRUE(FinishReencryption(folder_).empty());
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(KeyOfEveryFile(), "old");
}

}  // namespace
}  // namespace kx
