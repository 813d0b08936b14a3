// The entry and folder requests against the real server (no listener): refusals that change
// nothing, what each change does to the document, the edit locks, the bulk delete, the import,
// the folder delete with its stored documents, and which other sessions hear of a change.

#include "server/handlers/entry_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/base/deployment.h"
#include "core/base/fingerprint.h"
#include "core/model/sync_list.h"
#include "core/model/timed_monitor.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/text_format.h"
#include "server/core/databases/database_files.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "tests/support/fake_clock.h"
#include "tests/support/handler_database_fixture.h"

namespace kx {
namespace {

// Calls the request handlers directly, each test on a small database that SetUp builds with four
// users of different rights. A test opens sessions for these users, builds the sent entries with
// EntryDocument and passes them to a handler through Run. It then compares the answer, the stored
// document, the server log, the alerts and the pushes recorded for the other sessions. Refusals
// are checked by taking Tree, and in places Changes, before and after. Tests that alter rights do
// so under the settings' lock and count on Ann's rights being the first in the list.
constexpr std::uint32_t kEntryRights = kRightAccess | kRightRead | kRightModify | kRightInsert | kRightDelete | kRightSecondPass;

std::string English(const char* id) { return std::string(ServerTexts(kLanguageEnglish).Text(id)); }
// Many refusals answer with the system's own message for an error code, so the tests build the
// expected text the same way instead of spelling it out.
std::string OSText(std::uint32_t code) { return SysErrorMessage(code); }

// An entry document as a client sends it: one root item under the initial transport key.
struct SentItem {
  // Tests fill these fields by position, so their order matters: {w1, "x", false, "abc"} is an
  // entry named x, no folder, with the hash abc. Only the fingerprint has no default of its own.
  std::string finger_print;
  std::string id = "sent";
  bool folder = false;
  // Storing an entry whose hash is new or changed takes kRightSecondPass.
  std::string hash;
  // The number of history states to make up, not the states themselves.
  int history = 0;
  std::vector<SentItem> children;
};

// Copies one item and then its children recursively. The fingerprint that the new item already has
// is overwritten, so the document carries exactly the one the test chose. History states are
// numbered from the oldest: three of them are "state 0", "state 1" and "state 2".
void Fill(TInfo2Item& item, const SentItem& sent) {
  item.ID = sent.id;
  item.IsGroup = sent.folder;
  item.Hash = sent.hash;
  item.FingerPrint = sent.finger_print;
  for (int i = 0; i < sent.history; ++i) item.HistoryItems().Add().ID = "state " + std::to_string(i);
  for (const SentItem& child : sent.children) Fill(item.SubItems().Add(), child);
}

std::string EntryDocument(const std::vector<SentItem>& items) {
  TPassFile document;
  document.EncType = TEncryptionType::etAES_CBC;
  for (const SentItem& sent : items) Fill(document.Passwords.Add(), sent);
  MemoryStream stream;
  SavePassFileToStream(stream, document, Deployment().initial_transport_key);
  return stream.ToString();
}

// The tree as "path|fingerprint|hash" lines, to compare before and after.
void Describe(const TInfo2Items& items, std::vector<std::string>& out) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    const TInfo2Item& item = items.Items(i);
    // The child count follows as a fourth field, so the line for "Ops" as SetUp builds it ends in
    // "|1".
    out.push_back(item.FullPath() + "|" + item.FingerPrint + "|" + item.Hash + "|" + std::to_string(item.SubItems().Count()));
    // Children follow their parent in list order, so a changed order shows up as a difference too.
    Describe(item.SubItems(), out);
  }
}

// "Web" (w1, w2, "Deep" (d1)), "Ops" (o1), root entry r1. Ann and Bob may do everything; Carl
// may do everything but is denied the use of o1; Rita may only read.
class EntryRequests : public test::HandlerDatabaseFixture {
protected:
  // The tree is filled in before Create; items that a test adds later must be put into the index
  // by the test itself if they are to be found by fingerprint. Ann is given her rights first,
  // which is why later tests reach them as AccessUsers.Items(0).
  void SetUp() override {
    TPassFile& document = Document();
    TInfo2Item& web = document.Passwords.Add();
    web.IsGroup = true;
    web.ID = "Web";
    Keep("w1", web.SubItems().Add());
    Keep("w2", web.SubItems().Add());
    TInfo2Item& deep = web.SubItems().Add();
    deep.IsGroup = true;
    Keep("d1", deep.SubItems().Add());
    deep.ID = "Deep";
    TInfo2Item& ops = document.Passwords.Add();
    ops.IsGroup = true;
    ops.ID = "Ops";
    Keep("o1", ops.SubItems().Add());
    Keep("r1", document.Passwords.Add());
    // Two more root items have been added since web was obtained, so this relies on the list
    // keeping its items where they are when it grows.
    fp_["Web"] = web.FingerPrint;
    fp_["Deep"] = deep.FingerPrint;
    fp_["Ops"] = ops.FingerPrint;
    Create();
    ann_ = AddUser("ann");
    bob_ = AddUser("bob");
    carl_ = AddUser("carl");
    rita_ = AddUser("rita");
    Permit(ann_->ID(), kEntryRights);
    Permit(bob_->ID(), kEntryRights);
    // A line holds the item's fingerprint, an equals sign and the denied rights as a decimal
    // number.
    Permit(carl_->ID(), kEntryRights).ItemDenyRights.Lines = {fp_["o1"] + "=8193"};
    Permit(rita_->ID(), kRightAccess | kRightRead);
  }

  // Remembers the fingerprint the item was given when it was added, under its first name. A test
  // can therefore still reach "w1" through fp_ after renaming or moving it.
  void Keep(const std::string& id, TInfo2Item& item) {
    item.ID = id;
    fp_[id] = item.FingerPrint;
  }

  // Use it only for items that are still in the document: the result of FindItem is dereferenced
  // unchecked, and a name missing from fp_ throws.
  TInfo2Item& Item(TPassFile& document, const std::string& id) { return *document.FindItem(fp_.at(id)); }

  // Returns copied text rather than references, so the result stays valid as a snapshot while
  // later requests change the document.
  std::vector<std::string> Tree() {
    return WithDocument([](TPassFile& d) {
      std::vector<std::string> lines;
      Describe(d.Passwords, lines);
      return lines;
    });
  }
  // Complements Tree, which shows only path, fingerprint, hash and child count: a change to
  // another field can still be noticed by the count.
  std::uint64_t Changes() { return WithDocument([&](TPassFile&) { return file_->ChangeCount(); }); }

  // Keeps the order in which the events were logged, which the folder delete test depends on.
  std::vector<std::uint16_t> EventIDs() {
    std::vector<std::uint16_t> ids;
    for (const auto& e : t_.SysLogEvents()) ids.push_back(e.event_id);
    return ids;
  }

  // Keyed by the name an item had in SetUp, whatever it is called later.
  std::map<std::string, std::string> fp_;
  std::shared_ptr<TKVLUserObject> ann_, bob_, carl_, rita_;
};

// ---- refusals ----------------------------------------------------------------------------------

TEST_F(EntryRequests, RefusalsChangeNothing) {
  const Session ann = NewSession(ann_);
  const Session bob = NewSession(bob_, "10.0.0.2");
  const Session rita = NewSession(rita_);
  // Bob holds w2 and an entry deep below "Deep".
  ASSERT_TRUE(Run(HandleLockEntry, bob, 0x16103, "", fp_["w2"]).ok);
  // This lock lies two levels below "Web", so the folder delete case needs a search of the whole
  // subtree and not just of the direct children.
  ASSERT_TRUE(Run(HandleLockEntry, bob, 0x16103, "", fp_["d1"]).ok);
  // Ann may not delete o1.
  {
    MonitorGuard guard(t_.Settings().Monitor());
    // Rights belong to the settings, so they are changed under the settings' lock and not the
    // database's.
    file_->AccessUsers.Items(0).ItemDenyRights.Lines = {fp_["o1"] + "=8"};
  }
  const std::string w1 = fp_["w1"];
  // The refusal names the holder and the address the lock was taken from, which is why Bob's
  // session has an address of its own.
  const std::string locked_text = FormatText(English("IDS_189"), {"bob", "10.0.0.2"});
  struct Case {
    const char* name;
    Handler handler;
    const Session* session;
    std::uint32_t code;
    std::string data, data2;
    // Left empty where only the fact of a refusal is checked and not its wording.
    std::string text;
  };
  // The meaning of the two data parts depends on the request. For a move, data is the target
  // folder and data2 the item, so Deep with Web asks to put "Web" into its own subfolder. For an
  // add or an import, data2 is the target folder; for the others it is the item itself.
  const Case cases[] = {
      {"update without modify", HandleUpdateEntry, &rita, 0x16101, EntryDocument({{w1}}), w1, OSText(5)},
      {"update with a new hash", HandleUpdateEntry, &rita, 0x16101, EntryDocument({{w1, "x", false, "abc"}}), w1,
       OSText(5)},
      {"update of a locked entry", HandleUpdateEntry, &ann, 0x16101, EntryDocument({{fp_["w2"]}}), fp_["w2"],
       locked_text},
      {"update of an unknown entry", HandleUpdateEntry, &ann, 0x16101, EntryDocument({{w1}}), CreateFingerPrint(),
       OSText(1761)},
      {"update that changes the fingerprint", HandleUpdateEntry, &ann, 0x16101,
       EntryDocument({{CreateFingerPrint()}}), w1, OSText(13)},
      {"add under an unknown parent", HandleAddEntry, &ann, 0x16102, EntryDocument({{CreateFingerPrint()}}),
       CreateFingerPrint(), OSText(1911)},
      {"add under an entry", HandleAddEntry, &ann, 0x16102, EntryDocument({{CreateFingerPrint()}}), w1, OSText(1911)},
      {"add with a path as fingerprint", HandleAddEntry, &ann, 0x16102, EntryDocument({{"..\\x"}}), "", OSText(13)},
      {"add with a fingerprint that is no GUID", HandleAddEntry, &ann, 0x16107, EntryDocument({{"ABCDEF0123"}}), "",
       OSText(13)},
      {"add of an existing fingerprint", HandleAddEntry, &ann, 0x16102, EntryDocument({{w1}}), fp_["Ops"], OSText(13)},
      {"add without insert", HandleAddEntry, &rita, 0x16102, EntryDocument({{CreateFingerPrint()}}), "", OSText(5)},
      {"add of an empty document", HandleAddEntry, &ann, 0x16102, "", "", OSText(13)},
      {"lock of an entry locked by another", HandleLockEntry, &ann, 0x16103, "", fp_["w2"], locked_text},
      {"unlock of an entry locked by another", HandleUnlockEntry, &ann, 0x16104, "", fp_["w2"], locked_text},
      {"delete without the right", HandleDeleteEntry, &ann, 0x16105, "", fp_["o1"], OSText(5)},
      {"delete of a folder", HandleDeleteEntry, &ann, 0x16105, "", fp_["Ops"], OSText(22)},
      {"delete of a locked entry", HandleDeleteEntry, &ann, 0x16105, "", fp_["w2"], locked_text},
      {"move into its own subtree", HandleMoveEntry, &bob, 0x16109, fp_["Deep"], fp_["Web"], OSText(1003)},
      {"move into its own folder", HandleMoveEntry, &ann, 0x16109, fp_["Web"], w1, OSText(1003)},
      {"move to an unknown folder", HandleMoveEntry, &ann, 0x16109, CreateFingerPrint(), w1, OSText(1911)},
      {"move without the rights", HandleMoveEntry, &rita, 0x16109, "", w1, OSText(5)},
      {"folder delete with a lock below, even the holder's", HandleDeleteFolder, &bob, 0x16106, "", fp_["Web"],
       English("IDS_178")},
      {"folder delete with an entry it may not delete", HandleDeleteFolder, &ann, 0x16106, "", fp_["Ops"], OSText(5)},
      {"folder rename without modify", HandleRenameFolder, &rita, 0x16108, "New", fp_["Web"], OSText(5)},
      {"folder update locked by another", HandleUpdateFolder, &ann, 0x1610C, EntryDocument({{fp_["w2"]}}), fp_["w2"],
       locked_text},
      {"import into an unknown folder", HandleImportEntries, &ann, 0x1610D, EntryDocument({{CreateFingerPrint()}}),
       CreateFingerPrint(), OSText(1911)},
      {"import without insert", HandleImportEntries, &rita, 0x1610D, EntryDocument({{CreateFingerPrint()}}), "",
       OSText(5)},
      {"entry document that does not decipher", HandleUpdateEntry, &ann, 0x16101, "not a document at all", w1, ""},
      {"a part too long", HandleRenameFolder, &ann, 0x16108, std::string(256, 'n'), fp_["Web"], OSText(24)},
  };
  // Taken once, after the locks and the changed rights are in place, so that this preparation does
  // not count as a difference.
  const auto tree = Tree();
  const auto changes = Changes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = Run(c.handler, *c.session, c.code, c.data, c.data2);
    if (c.text.empty()) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.result, kStatusFailed);
      EXPECT_FALSE(answer.text.empty());
    } else {
      ExpectRefused(answer, c.text);
    }
    // Compared after each case, so that the trace names the request that changed something; at the
    // end of the loop the culprit would be unknown.
    EXPECT_EQ(Tree(), tree);
    EXPECT_EQ(Changes(), changes);
  }
  // Nobody but the refused requester heard anything.
  EXPECT_TRUE(ann.connection->Frames().empty());
}

// Each request gets empty data and the fingerprint of a plain entry, which would be wrong for
// several of them. They must all give the same refusal, so the mirror check has to come before the
// sent parts are examined.
TEST_F(EntryRequests, AMirrorRefusesEveryChangeButTheAccessReport) {
  SetMirror();
  const Session ann = NewSession(ann_);
  const auto tree = Tree();
  const std::pair<Handler, std::uint32_t> handlers[] = {
      {HandleUpdateEntry, 0x16101}, {HandleAddEntry, 0x16102},    {HandleLockEntry, 0x16103},
      {HandleUnlockEntry, 0x16104}, {HandleDeleteEntry, 0x16105}, {HandleMoveEntry, 0x16109},
      {HandleImportEntries, 0x1610D}, {HandleDeleteEntries, 0x16115}, {HandleDeleteFolder, 0x16106},
      {HandleRenameFolder, 0x16108}, {HandleUpdateFolder, 0x1610C}};
  for (const auto& [handler, code] : handlers) {
    SCOPED_TRACE(code);
    ExpectRefused(Run(handler, ann, code, "", fp_["w1"]), OSText(50));
  }
  // The report may pass on a mirror. Tree does not list usage counts, so the comparison below
  // concerns the structure only.
  EXPECT_TRUE(Run(HandleLogEntryAccess, ann, 0x16300, "", fp_["w1"]).ok);
  EXPECT_EQ(Tree(), tree);
}

// ---- update and add ----------------------------------------------------------------------------

TEST_F(EntryRequests, AnOfflineUpdateLogsTheChangeTimeAndPushesWithoutTheMarker) {
  const Session ann = NewSession(ann_);
  const Session bob = NewSession(bob_);
  // Sends nine history states, more than the server keeps for an entry.
  const std::string document = EntryDocument({{fp_["w1"], "renamed", false, "", 9}});
  const Answer answer = Run(HandleUpdateEntry, ann, 0x16101 | kOfflineBit, document, fp_["w1"]);
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.result, kStatusOK);
  // The offline bit is gone from the answer's code, and from the push checked further down.
  EXPECT_EQ(answer.code, 0x16101u);
  EXPECT_EQ(answer.data, document);
  EXPECT_EQ(answer.data2, fp_["w1"]);
  std::string cdate;
  WithDocument([&](TPassFile& d) {
    TInfo2Item& entry = Item(d, "w1");
    EXPECT_EQ(entry.ID, "renamed");
    // Of "state 0" to "state 8" the newest seven stay, so the first one left is "state 2".
    EXPECT_EQ(entry.HistoryItems().Count(), 7u);
    EXPECT_EQ(entry.HistoryItems().Items(0).ID, "state 2") << "the oldest states go";
    // Taken from the stored entry, because the log line must name the entry's own change time.
    cdate = DateTimeToText(entry.CDate());
  });
  const auto lines = Events(kEventEntryUpdated);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].reason, "OFFLINE MODE: " + cdate);
  // The old path has to be noted before the change is applied, since it cannot be derived from the
  // renamed entry. The alert below uses the old path as well.
  EXPECT_EQ(lines[0].object_name, "Web\\w1");
  EXPECT_EQ(lines[0].new_object, "Web\\renamed");
  const auto pushes = bob.Pushes();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].dwRequestType, 0x16101u);
  EXPECT_EQ(pushes[0].GetData(), document);
  ASSERT_EQ(Alerts(taPasswordModified).size(), 1u);
  EXPECT_EQ(Alerts(taPasswordModified)[0].message, FormatText(English("IDS_117"), {kDatabase, "Web\\w1"}));
}

TEST_F(EntryRequests, AnUpdateOfAFolderKeepsTheChildrenTheSenderCouldNotSee) {
  const Session carl = NewSession(carl_);
  // Carl cannot see o1, so his copy of "Ops" has no children.
  const Answer answer = Run(HandleUpdateEntry, carl, 0x16101, EntryDocument({{fp_["Ops"], "Operations", true}}),
                            fp_["Ops"]);
  ASSERT_TRUE(answer.ok) << answer.text;
  WithDocument([&](TPassFile& d) {
    TInfo2Item& ops = Item(d, "Ops");
    EXPECT_EQ(ops.ID, "Operations");
    ASSERT_EQ(ops.SubItems().Count(), 1u);
    // Comparing addresses proves that the index and the tree lead to the same object. An update
    // that rebuilt the children or left the index pointing at former ones would fail here.
    EXPECT_EQ(&ops.SubItems().Items(0), d.FindItem(fp_["o1"]));
  });
  // The event follows the kind of the item and not the request: a folder sent through
  // HandleUpdateEntry is logged as a folder update.
  EXPECT_EQ(Events(kEventFolderUpdated).size(), 1u);
}

TEST_F(EntryRequests, AnAddedEntryKeepsItsFingerprintAndIsFoundByIt) {
  const Session ann = NewSession(ann_);
  const std::string finger_print = CreateFingerPrint();
  // The last part names the parent folder, here "Web", and the new entry's fingerprint comes from
  // the document.
  const Answer answer = Run(HandleAddEntry, ann, 0x16102, EntryDocument({{finger_print, "new"}}), fp_["Web"]);
  ASSERT_TRUE(answer.ok) << answer.text;
  WithDocument([&](TPassFile& d) {
    TInfo2Item* added = d.FindItem(finger_print);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->FullPath(), "Web\\new");
  });
  const auto lines = Events(kEventEntryAdded);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].object_name, "Web\\new");
  // For an added entry the log's object id is the parent folder's fingerprint, not the entry's.
  EXPECT_EQ(lines[0].object_id, fp_["Web"]);
}

// ---- locks -------------------------------------------------------------------------------------

TEST_F(EntryRequests, ALockBlocksOthersUntilItExpiresOrItsHolderLeaves) {
  // The lock's age is measured on this clock, so minutes pass without waiting.
  test::ScopedFakeClock clock;
  clock->Advance(std::chrono::hours(1));
  const Session ann = NewSession(ann_);
  const Session ann2 = NewSession(ann_, "10.0.0.9");
  const Session bob = NewSession(bob_, "10.0.0.2");
  const std::string w1 = fp_["w1"];
  ASSERT_TRUE(Run(HandleLockEntry, bob, 0x16103, "", w1).ok);
  const std::string refused = FormatText(English("IDS_189"), {"bob", "10.0.0.2"});
  // Four minutes after Bob took the lock it still holds, so Ann is refused.
  clock->Advance(std::chrono::minutes(4));
  ExpectRefused(Run(HandleLockEntry, ann, 0x16103, "", w1), refused);
  // The holder's other session may.
  EXPECT_TRUE(Run(HandleLockEntry, bob, 0x16103, "", w1).ok);
  // Bob's repeated lock at minute 4 is five minutes old at minute 9, which is enough for Ann to
  // take the entry over.
  clock->Advance(std::chrono::minutes(5));
  EXPECT_TRUE(Run(HandleLockEntry, ann, 0x16103, "", w1).ok) << "the lock expired";
  ExpectRefused(Run(HandleUpdateEntry, bob, 0x16101, EntryDocument({{w1}}), w1),
                FormatText(English("IDS_189"), {"ann", "10.0.0.1"}));
  // The lock belongs to the user and not to the session or address: it was taken from Ann's first
  // session and lets her second one through.
  EXPECT_TRUE(Run(HandleUpdateEntry, ann2, 0x16101, EntryDocument({{w1}}), w1).ok) << "the holder's second session";
  // Logs off both of Ann's sessions, so no session of the holder is left. The clock stands still
  // from here on, so Bob's success cannot come from the lock running out.
  Server().Sessions().SetClient(*ann.context, nullptr);
  Server().Sessions().SetClient(*ann2.context, nullptr);
  EXPECT_TRUE(Run(HandleUpdateEntry, bob, 0x16101, EntryDocument({{w1}}), w1).ok) << "the holder left";
}

// ---- deletes -----------------------------------------------------------------------------------

TEST_F(EntryRequests, ABulkDeleteOfTwelveWithOneLockedDeletesElevenAndReportsOne) {
  std::vector<std::string> prints;
  WithDocument([&](TPassFile& d) {
    for (int i = 0; i < 12; ++i) {
      TInfo2Item& item = d.Passwords.Add();
      item.ID = "bulk " + std::to_string(i);
      // These items are added after the database was created, and without this step a lookup by
      // fingerprint would miss them.
      d.AddToIndex(item);
      prints.push_back(item.FingerPrint);
    }
  });
  const Session ann = NewSession(ann_);
  const Session bob = NewSession(bob_, "10.0.0.2");
  ASSERT_TRUE(Run(HandleLockEntry, bob, 0x16103, "", prints[5]).ok);
  std::string list;
  // The last fingerprint is followed by a line break as well, and that must not be reported as a
  // failed thirteenth item.
  for (const auto& p : prints) list += p + "\r\n";
  const Answer answer = Run(HandleDeleteEntries, ann, 0x16115, "tidy", list);
  ASSERT_TRUE(answer.ok) << answer.text;
  // Each item that could not be deleted gives one line with its name, an equals sign and the
  // reason.
  EXPECT_EQ(answer.data, "bulk 5=" + FormatText(English("IDS_178"), {}));
  // The second part is the sent list less the failures, that is the fingerprints actually deleted:
  // 12 - 1 = 11.
  const auto remaining = SplitLines(answer.data2);
  EXPECT_EQ(remaining.size(), 11u);
  EXPECT_EQ(std::count(remaining.begin(), remaining.end(), prints[5]), 0);
  WithDocument([&](TPassFile& d) {
    for (std::size_t i = 0; i < prints.size(); ++i) EXPECT_EQ(d.FindItem(prints[i]) != nullptr, i == 5) << i;
  });
  // One alert stands for the whole request, and each deleted entry raises its own besides.
  EXPECT_EQ(Alerts(taMultipleDeletion).size(), 1u);
  EXPECT_EQ(Alerts(taPasswordDeleted).size(), 11u);
  // Bob saw every line but hears nothing of the error.
  const auto pushes = bob.Pushes();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].GetData(), "");
  EXPECT_EQ(SplitLines(pushes[0].GetData2()).size(), 11u);
}

TEST_F(EntryRequests, AFolderDeleteRemovesStoredDocumentsAndLogsChildrenFirst) {
  std::filesystem::path stored;
  std::string doc_print;
  WithDocument([&](TPassFile& d) {
    TInfo2Item& document_entry = Item(d, "Ops").SubItems().Add();
    document_entry.ID = "scan";
    // Makes the entry one whose content is a stored file, so the delete has a document to remove
    // and log.
    document_entry.SetInfoClass(icDocument);
    d.AddToIndex(document_entry);
    doc_print = document_entry.FingerPrint;
    stored = DatabaseFolder(t_.StorageDir(), kDatabase) / document_entry.GetDocumentNameInDB();
  });
  std::ofstream(stored) << "document";
  const std::string stored_name = StoredRelativeName(t_.StorageDir(), stored);
  // Lists the file as present first, so that the deletion has a record to mark.
  Server().Stores().SyncFileContainer().UpdateLocal(stored_name, kSyncTypeDatabaseFile);
  const Session ann = NewSession(ann_);
  const Session bob = NewSession(bob_);
  const Session carl = NewSession(carl_);
  const Answer answer = Run(HandleDeleteFolder, ann, 0x16106, "cleanup", fp_["Ops"]);
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_FALSE(std::filesystem::exists(stored));
  {
    TSyncFileContainer& sync = Server().Stores().SyncFileContainer();
    // Held while the found record is read, as the pointer leads into the container's own list.
    MonitorGuard guard(sync.Monitor());
    // The record must stay in the list with its action changed; if it were dropped, the deletion
    // could not be passed on.
    const TSyncFileObject* listed = sync.SyncFileObjects.Find(stored_name);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->Action, kSyncActionDeleted) << "a mirror learns of the deletion";
  }
  std::vector<std::uint16_t> order;
  for (const auto id : EventIDs()) {
    if (id == kEventDocumentDeleted || id == kEventEntryDeleted || id == kEventFolderDeleted) order.push_back(id);
  }
  // The stored document comes first, then the two entries "o1" and "scan", and the folder last.
  // Logging the folder before its contents would break this order.
  EXPECT_EQ(order, (std::vector<std::uint16_t>{503, 306, 306, 406}));
  EXPECT_EQ(Events(kEventFolderDeleted)[0].ip, "") << "the routine's lines carry no address";
  WithDocument([&](TPassFile& d) {
    EXPECT_EQ(d.FindItem(fp_["Ops"]), nullptr);
    EXPECT_EQ(d.FindItem(doc_print), nullptr);
  });
  EXPECT_EQ(bob.Pushes().size(), 1u);
  EXPECT_EQ(carl.Pushes().size(), 1u) << "carl may use the folder, only not o1 in it";
  EXPECT_EQ(Alerts(taFolderDeleted).size(), 1u);
}

// ---- move, rename, import ----------------------------------------------------------------------

TEST_F(EntryRequests, AMoveToTheRootAndARenameReachTheOthers) {
  const Session ann = NewSession(ann_);
  const Session bob = NewSession(bob_);
  // An empty target means the root of the database.
  ASSERT_TRUE(Run(HandleMoveEntry, ann, 0x16109, "", fp_["w1"]).ok);
  ASSERT_TRUE(Run(HandleRenameFolder, ann, 0x16108, "Sites", fp_["Web"]).ok);
  WithDocument([&](TPassFile& d) {
    EXPECT_EQ(Item(d, "w1").FullPath(), "w1");
    EXPECT_EQ(Item(d, "w2").FullPath(), "Sites\\w2");
  });
  EXPECT_EQ(Events(kEventEntryMoved)[0].new_object, "w1");
  EXPECT_EQ(Events(kEventFolderUpdated)[0].new_object, "Sites");
  // One push for the move and one for the rename; Ann's two requests are not combined.
  EXPECT_EQ(bob.Pushes().size(), 2u);
}

TEST_F(EntryRequests, AnImportMergesFoldersOfTheSameNameAndRenewsTakenFingerprints) {
  const Session ann = NewSession(ann_);
  const std::string fresh = CreateFingerPrint();
  // The package's folder has a fingerprint of its own and is spelled "web", so it can match the
  // existing "Web" only by name, without regard to case.
  const std::string package =
      EntryDocument({{CreateFingerPrint(), "web", true, "", 0, {{fresh, "new"}, {fp_["w1"], "copy"}}}});
  const Answer answer = Run(HandleImportEntries, ann, 0x1610D, package, "");
  ASSERT_TRUE(answer.ok) << answer.text;
  WithDocument([&](TPassFile& d) {
    TInfo2Item& web = Item(d, "Web");
    // The three items already there, w1, w2 and "Deep", and the two imported ones; a second folder
    // would have left the count at three.
    EXPECT_EQ(web.SubItems().Count(), 5u);
    // This fingerprint was free, so the imported entry keeps it.
    ASSERT_NE(d.FindItem(fresh), nullptr);
    EXPECT_EQ(d.FindItem(fresh)->FullPath(), "Web\\new");
    EXPECT_EQ(Item(d, "w1").ID, "w1") << "the taken fingerprint went to a new one";
    EXPECT_NE(web.SubItems().Find("copy"), nullptr);
  });
  // Without insert on the folder merged into, nothing at all.
  {
    MonitorGuard guard(t_.Settings().Monitor());
    // Denies insert on "Web" alone, so Ann may still insert at the root.
    file_->AccessUsers.Items(0).ItemDenyRights.Lines = {fp_["Web"] + "=4"};
  }
  const auto tree = Tree();
  // The import is aimed at the root, where Ann may insert, yet it is refused. The right is
  // therefore needed on the folder that the package's "WEB" merges into, not just on the target
  // named in the request.
  ExpectRefused(Run(HandleImportEntries, ann, 0x1610D, EntryDocument({{CreateFingerPrint(), "WEB", true, "", 0,
                                                                         {{CreateFingerPrint(), "x"}}}}),
                    ""),
                OSText(5));
  EXPECT_EQ(Tree(), tree);
}

// ---- pushes ------------------------------------------------------------------------------------

TEST_F(EntryRequests, OnlySessionsThatMaySeeTheItemHearOfIt) {
  const Session ann = NewSession(ann_);
  const Session bob = NewSession(bob_);
  const Session carl = NewSession(carl_);
  const Session console = NewSession(rita_, "10.0.0.5");
  // Rita may read o1, so this session and the next are left out for reasons other than rights:
  // this one by its client type, the next because it has another database open.
  console.context->FClientType = kRequestServerManagerLogin;
  const Session elsewhere = NewSession(rita_, "10.0.0.6");
  elsewhere.context->SetOpenDatabase(nullptr, "Other.kvbe", Now());
  ASSERT_TRUE(Run(HandleUpdateEntry, ann, 0x16101, EntryDocument({{fp_["o1"], "changed"}}), fp_["o1"]).ok);
  EXPECT_EQ(bob.Pushes().size(), 1u);
  EXPECT_TRUE(carl.Pushes().empty()) << "carl may not see o1";
  EXPECT_TRUE(console.Pushes().empty());
  EXPECT_TRUE(elsewhere.Pushes().empty());
  EXPECT_TRUE(ann.Pushes().empty()) << "the sender gets only its answer";
  // A bulk delete tells each what it could see.
  const Answer answer = Run(HandleDeleteEntries, ann, 0x16115, "",
                            fp_["o1"] + "\r\n" + fp_["r1"] + "\r\n" + CreateFingerPrint());
  // The third fingerprint belongs to no item. That does not fail the request, and the fingerprint
  // must not appear in the pushed lists.
  ASSERT_TRUE(answer.ok);
  // Bob's first push was the update above, so the bulk delete is at index 1; for Carl it is the
  // first.
  ASSERT_EQ(bob.Pushes().size(), 2u);
  ASSERT_EQ(carl.Pushes().size(), 1u);
  EXPECT_EQ(SplitLines(bob.Pushes()[1].GetData2()), (TStringLines{fp_["o1"], fp_["r1"]}));
  EXPECT_EQ(SplitLines(carl.Pushes()[0].GetData2()), (TStringLines{fp_["r1"]}));
}

TEST_F(EntryRequests, TheAccessReportIsNeverAnsweredAndCounts) {
  const Session ann = NewSession(ann_);
  EXPECT_TRUE(Run(HandleLogEntryAccess, ann, 0x16300, "looked", fp_["w1"]).ok);
  WithDocument([&](TPassFile& d) {
    EXPECT_EQ(Item(d, "w1").UsageCount, 1);
  });
  EXPECT_EQ(Alerts(taPasswordAccessed).size(), 1u);
}

TEST_F(EntryRequests, ADatabaseLockNotHadInTimeAnswersStatusNineAndChangesNothing) {
  const Session ann = NewSession(ann_);
  // Shortens the wait so that the request gives up soon after meeting the held lock.
  file_->Monitor().SetTimeout(std::chrono::milliseconds(50));
  const auto tree = Tree();
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    MonitorGuard guard(file_->Monitor());
    // Set only once the lock is held; the main thread waits for it, so the request is sure to find
    // the lock taken.
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const Answer answer = Run(HandleRenameFolder, ann, 0x16108, "Sites", fp_["Web"]);
  // The lock is given back and the thread joined before anything is checked, as Tree needs the
  // document and a std::thread destroyed while still joinable ends the program.
  release = true;
  holder.join();
  ExpectRefused(answer, EMonitorTimeout().what());
  EXPECT_EQ(Tree(), tree);
}

TEST_F(EntryRequests, ADeleteAnswersTheNameOnlyAndLogsTheOfflineTime) {
  const Session ann = NewSession(ann_);
  const Session bob = NewSession(bob_);
  std::string cdate;
  // Read beforehand, because the entry is gone once the request has run.
  WithDocument([&](TPassFile& d) { cdate = DateTimeToText(Item(d, "r1").CDate()); });
  const Answer answer = Run(HandleDeleteEntry, ann, 0x16105 | kOfflineBit, "gone", fp_["r1"]);
  ASSERT_TRUE(answer.ok) << answer.text;
  // Unlike an update, which returns the sent parts, a delete leaves both data parts of its answer
  // empty.
  EXPECT_EQ(answer.text, kDatabase);
  EXPECT_EQ(answer.data, "");
  EXPECT_EQ(answer.data2, "");
  const auto pushes = bob.Pushes();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].dwRequestType, 0x16105u);
  EXPECT_EQ(pushes[0].GetData(), "gone") << "the push carries the parts as received";
  EXPECT_EQ(pushes[0].GetData2(), fp_["r1"]);
  // Searches all lines because a removal can also log lines without an address; the one wanted has
  // both the offline time and Ann's address.
  bool offline_line = false;
  for (const auto& line : Events(kEventEntryDeleted)) {
    if (line.reason == "OFFLINE MODE: " + cdate && line.ip == "10.0.0.1") offline_line = true;
  }
  EXPECT_TRUE(offline_line);
  ASSERT_EQ(Alerts(taPasswordDeleted).size(), 1u);
  EXPECT_EQ(Alerts(taPasswordDeleted)[0].message, FormatText(English("IDS_193"), {"r1", kDatabase}));
}

TEST_F(EntryRequests, ALockOnADatabaseThatLogsAccessAlsoReportsTheAccess) {
  {
    MonitorGuard guard(t_.Settings().Monitor());
    // The switch is changed under the settings' lock, like the access rights.
    file_->LogAccess = true;
  }
  const Session ann = NewSession(ann_);
  const Session bob = NewSession(bob_, "10.0.0.2");
  ASSERT_TRUE(Run(HandleLockEntry, ann, 0x16103, "editing", fp_["w1"]).ok);
  const auto access = Events(kEventEntryAccessed);
  ASSERT_EQ(access.size(), 1u);
  // Here the object id holds a readable sentence with the database and the entry, not a
  // fingerprint.
  EXPECT_EQ(access[0].object_id, FormatText(English("strSEntryAccessed"), {kDatabase, "w1"}));
  EXPECT_EQ(access[0].reason, "editing");
  EXPECT_EQ(Alerts(taPasswordAccessed).size(), 1u);
  EXPECT_TRUE(bob.Pushes().empty()) << "locks are not pushed";
  // The unlock frees it for Bob.
  ASSERT_TRUE(Run(HandleUnlockEntry, ann, 0x16104, "", fp_["w1"]).ok);
  EXPECT_TRUE(Run(HandleLockEntry, bob, 0x16103, "", fp_["w1"]).ok);
  WithDocument([&](TPassFile& d) {
    // The lock is kept on the entry itself as the holder's name and address, and Bob's has
    // replaced Ann's.
    EXPECT_EQ(Item(d, "w1").LockedBy, "bob");
    EXPECT_EQ(Item(d, "w1").LockedIP, "10.0.0.2");
  });
}

TEST_F(EntryRequests, ANewSecondPasswordNeedsItsRight) {
  const Session ann = NewSession(ann_);
  // Stores the hash "abc" while Ann still has the right, so the later requests have something to
  // differ from.
  ASSERT_TRUE(Run(HandleUpdateEntry, ann, 0x16101, EntryDocument({{fp_["w1"], "w1", false, "abc"}}), fp_["w1"]).ok);
  {
    MonitorGuard guard(t_.Settings().Monitor());
    // Takes away this one right only; modify and insert stay, so the refusals below can come from
    // nothing else.
    file_->AccessUsers.Items(0).Attr = kEntryRights & ~kRightSecondPass;
  }
  const auto tree = Tree();
  ExpectRefused(Run(HandleUpdateEntry, ann, 0x16101, EntryDocument({{fp_["w1"], "w1", false, "def"}}), fp_["w1"]),
                OSText(5));
  // For a new entry there is no earlier hash to match, so one that carries a hash needs the right
  // in any case.
  ExpectRefused(Run(HandleAddEntry, ann, 0x16102, EntryDocument({{CreateFingerPrint(), "x", false, "def"}}), ""),
                OSText(5));
  EXPECT_EQ(Tree(), tree);
  EXPECT_TRUE(Run(HandleUpdateEntry, ann, 0x16101, EntryDocument({{fp_["w1"], "w1", false, "abc"}}), fp_["w1"]).ok)
      << "the same hash needs no more";
}

TEST_F(EntryRequests, AFolderUpdateTakesThePropertiesAndKeepsContentsAndFingerprint) {
  const Session ann = NewSession(ann_);
  const Session bob = NewSession(bob_);
  const Session carl = NewSession(carl_);
  // The sent state names another fingerprint and has no children.
  const std::string sent = EntryDocument({{CreateFingerPrint(), "Websites", true}});
  const Answer answer = Run(HandleUpdateFolder, ann, 0x1610C, sent, fp_["Web"]);
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.data, sent);
  WithDocument([&](TPassFile& d) {
    TInfo2Item& web = Item(d, "Web");
    EXPECT_EQ(web.ID, "Websites");
    // The sent fingerprint is ignored here, whereas HandleUpdateEntry refuses a document that
    // names a different one.
    EXPECT_EQ(web.FingerPrint, fp_["Web"]);
    // The sent folder was empty, so w1, w2 and "Deep" survive only because the contents are not
    // taken from it.
    EXPECT_EQ(web.SubItems().Count(), 3u);
  });
  const auto lines = Events(kEventFolderUpdated);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].object_name, "Web");
  EXPECT_EQ(lines[0].new_object, "Websites");
  EXPECT_EQ(bob.Pushes().size(), 1u);
  // Carl's denial covers o1 alone, so he hears of changes to "Web".
  EXPECT_EQ(carl.Pushes().size(), 1u);
  ASSERT_EQ(Alerts(taFolderModified).size(), 1u);
  EXPECT_EQ(Alerts(taFolderModified)[0].message, FormatText(English("IDS_117"), {kDatabase, "Web"}));
}

TEST_F(EntryRequests, ARemovalDeletesAStoredFileOfAnyKindButOnlyUnderAProperName) {
  const auto folder = DatabaseFolder(t_.StorageDir(), kDatabase);
  std::filesystem::path stored;
  WithDocument([&](TPassFile& d) { stored = folder / Item(d, "w1").GetDocumentNameInDB(); });
  // The entry was never made a document entry; the file is found by the name derived from the
  // entry, whatever its kind.
  std::ofstream(stored) << "attachment of a password entry";
  // An item whose fingerprint would lead out of the database's folder names no file.
  const auto outside = t_.StorageDir() / "victim";
  std::ofstream(outside) << "not the database's";
  std::string hostile;
  WithDocument([&](TPassFile& d) {
    TInfo2Item& item = d.Passwords.Add();
    item.ID = "hostile";
    item.FingerPrint = "../victim";
    // Taken back from the item, so that the request names exactly what is stored.
    hostile = item.FingerPrint;
  });
  const Session ann = NewSession(ann_);
  // Requests find a database by name in any case; its folder is the stored name's.
  const Answer removed = Run(HandleDeleteEntry, ann, 0x16105, "", fp_["w1"], "TEAM.KVBE");
  ASSERT_TRUE(removed.ok) << removed.text;
  EXPECT_FALSE(std::filesystem::exists(stored));
  const Answer bulk = Run(HandleDeleteEntries, ann, 0x16115, "", hostile);
  // A name that is not acceptable for a file only skips the file's removal; the request still
  // succeeds and the item goes.
  EXPECT_TRUE(bulk.ok) << bulk.text;
  EXPECT_TRUE(std::filesystem::exists(outside));
  WithDocument([&](TPassFile& d) { EXPECT_EQ(d.Passwords.Find("hostile"), nullptr) << "the item itself went"; });
}

}  // namespace
}  // namespace kx
