// Documents, shared lists and seals over the wire against the built kx_server: a client uploads
// and downloads a document, adds a category that another client hears of, and breaks a seal
// whose approvers get their mails at a local mail server; after the stop the stored document is
// in the database folder (enciphered) and in the mirror's list, and the seal's new state is in
// the saved settings.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/client/protocol_client.h"
#include "core/model/settings_storage.h"
#include "core/model/sync_list.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "server/core/databases/database_files.h"
#include "tests/support/build_paths.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/stored_databases.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Both users get the same mask, so what sets them apart in this test is only the seal in ann's
// permission.
constexpr std::uint32_t kDocumentRights = kRightAccess | kRightRead | kRightModify | kRightInsert | kRightDelete;

// A logged-in connection bound to Team.kvbe. Construction does the whole opening sequence, so an
// object is ready for Ask and Push at once.
class DocumentClient {
public:
  // The order is fixed: connect, exchange keys, log in, then request the database. Failures are
  // recorded with EXPECT because a fatal assertion returns from its function, which a constructor
  // does not allow.
  DocumentClient(std::uint16_t port, const std::string& address, const std::string& user, const std::string& password)
      : client_(60s) {
    client_.Connect("127.0.0.1", port, address);
    client_.ExchangeKeys();
    const TCSDataPacket login = client_.Request(MakePacket(kRequestClientLogin, "{}", user, password));
    EXPECT_EQ(login.dwResult, kStatusOK) << login.GetText();
    const TCSDataPacket fetched = client_.Request(MakePacket(0x16003, "Team.kvbe"));
    EXPECT_EQ(fetched.dwResult, kStatusOK) << fetched.GetText();
  }

  // The database name always goes first. The meaning of data and data2 depends on the request: an
  // upload passes the content and then the fingerprint, a download leaves data empty.
  TCSDataPacket Ask(std::uint32_t code, std::string_view data, std::string_view data2) {
    return client_.Request(MakePacket(code, "Team.kvbe", data, data2));
  }
  std::uint32_t LastFlags() const { return client_.LastFlags(); }
  // Waits for a packet the server sends on its own. If none comes within 10 seconds the request
  // type is 0, so the caller's comparison fails instead of the test hanging.
  TCSDataPacket Push() {
    TCSDataPacket packet;
    if (client_.Read(packet, 10s) != ProtocolClient::ReadResult::Packet) packet.dwRequestType = 0;
    return packet;
  }

private:
  ProtocolClient client_;
};

std::string Content(std::size_t size) {
  std::string bytes(size, '\0');
  // A repeatable pattern: the bytes start 17, 148, 23 (2 * 131 + 17 = 279, less 256). As 131 is
  // odd, each stretch of 256 bytes holds every value once and then repeats, which compresses well.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 17) & 0xFF);
  return bytes;
}

TEST(DocumentsSealsE2E, DocumentsCategoriesAndSealsReachDiskPeersAndApprovers) {
  test::SmtpPeer peer;
  // Started before the settings are seeded, because its port is written into them.
  peer.Start();
  test::ServerProcess server(test::ServerProgram());
  // Filled while seeding and used long after it: the fingerprints address the entries, the
  // permission ID the seal.
  std::string doc_fp, sealed_fp, permission_id, issuer_id;
  std::vector<std::string> approvers;
  TKey256 admin_key{};
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& s) {
    s.SMTPSettings.SMTPServer = "127.0.0.1";
    s.SMTPSettings.SMTPPort = peer.Port();
    s.SMTPSettings.SenderEMail = "server@kx.test";
    s.SMTPSettings.SenderName = "Kelvane Server";
    TKVLUserObject& ann = test::AddPasswordUser(s, "ann", "ann-secret");
    TKVLUserObject& bob = test::AddPasswordUser(s, "bob", "bob-secret");
    TKVLUserObject& a = test::AddPasswordUser(s, "approver-a", "x");
    a.EMail = "a@x.test";
    TKVLUserObject& b = test::AddPasswordUser(s, "approver-b", "x");
    b.EMail = "b@x.test";
    TKVLUserObject& c = test::AddPasswordUser(s, "issuer-c", "x");
    c.EMail = "c@x.test";
    // The issuer is kept apart from the approvers, since the test later expects breaking the seal
    // to add it to them.
    approvers = {a.ID(), b.ID()};
    issuer_id = c.ID();
    // Copied out so that the test can decipher the stored document itself at the end.
    admin_key = s.AdminKey;
    TPassFile document;
    document.EncType = TEncryptionType::etAES_CBC;
    TInfo2Item& doc = document.Passwords.Add();
    doc.ID = "report.pdf";
    doc.SetInfoClass(icDocument);
    doc_fp = doc.FingerPrint;
    TInfo2Item& sealed = document.Passwords.Add();
    sealed.ID = "root password";
    sealed_fp = sealed.FingerPrint;
    TKVLFileObject& file = test::AddStoredDatabase(s, test::DefaultStorageDir(server.Home()), "Team.kvbe", document);
    TKVLAccessRights& ann_rights = file.AccessUsers.Add();
    ann_rights.UserID = ann.ID();
    ann_rights.Attr = kDocumentRights;
    ann_rights.ItemAllowRights.Lines = {sealed_fp + "=8193"};
    // The state before the seal is broken; after the request the saved value must be 4.
    ann_rights.SealStatus = 1;
    ann_rights.Issuer = c.ID();
    ann_rights.Approvers.Lines = approvers;
    // Serves twice: in the request that breaks the seal and to find the permission again in the
    // saved settings.
    permission_id = ann_rights.ID;
    TKVLAccessRights& bob_rights = file.AccessUsers.Add();
    bob_rights.UserID = bob.ID();
    bob_rights.Attr = kDocumentRights;
  });
  ASSERT_TRUE(server.Start()) << server.Output();

  DocumentClient ann(server.Port(), "127.0.0.2", "ann", "ann-secret");
  // Bob must be connected before ann adds the category, or there would be no one to receive the
  // push.
  DocumentClient bob(server.Port(), "127.0.0.3", "bob", "bob-secret");

  // The largest document there may be, then one just above 1 MiB in its place.
  {
    // 64 MiB, that is 67108864 bytes. The block frees these large buffers before the test goes on.
    const std::string largest = Content(64u << 20);
    const TCSDataPacket up = ann.Ask(0x16400, largest, doc_fp);
    ASSERT_EQ(up.dwResult, kStatusOK) << up.GetText();
    const TCSDataPacket down = ann.Ask(0x16401, "", doc_fp);
    ASSERT_EQ(down.dwResult, kStatusOK) << down.GetText();
    // Compared inside EXPECT_TRUE so that a mismatch does not print both contents in full.
    EXPECT_TRUE(down.GetData() == largest);
  }
  // A document just above 1 MiB: the download's answer goes out compressed (flags 6).
  const std::string content = Content((1u << 20) + 1);
  // Same fingerprint as before, so this content of 1048577 bytes takes the place of the 64 MiB
  // one.
  const TCSDataPacket uploaded = ann.Ask(0x16400, content, doc_fp);
  ASSERT_EQ(uploaded.dwResult, kStatusOK) << uploaded.GetText();
  EXPECT_EQ(uploaded.GetData(), "");
  EXPECT_EQ(uploaded.GetData2(), doc_fp);
  // Bob did not upload anything, so a match shows that ann's content reaches other users through
  // the server.
  const TCSDataPacket downloaded = bob.Ask(0x16401, "", doc_fp);
  ASSERT_EQ(downloaded.dwResult, kStatusOK) << downloaded.GetText();
  EXPECT_TRUE(downloaded.GetData() == content);
  EXPECT_EQ(bob.LastFlags(), 6u);

  // A category: bob hears of it as ann sent it; ann's answer keeps the text only.
  const TCSDataPacket added = ann.Ask(0x16200, "Finance", "");
  ASSERT_EQ(added.dwResult, kStatusOK) << added.GetText();
  EXPECT_EQ(added.GetData(), "");
  // Bob has sent no request since his download, so this packet comes from ann's change alone.
  const TCSDataPacket push = bob.Push();
  EXPECT_EQ(push.dwRequestType, 0x16200u);
  EXPECT_EQ(push.GetData(), "Finance");

  // Breaking the seal: the issuer joins the approvers, the mails go from the last to the first.
  const TCSDataPacket broken = ann.Ask(0x16302, permission_id + "=" + sealed_fp, "server down");
  ASSERT_EQ(broken.dwResult, kStatusOK) << broken.GetText();
  // The answer to ann does not show that the mails have gone out, so the test waits for all three.
  ASSERT_TRUE(peer.WaitForMessages(3)) << server.Output();
  const auto messages = peer.Messages();
  ASSERT_EQ(messages.size(), 3u);
  // The sender delivers one message after the other, in the order they were queued.
  std::vector<std::string> to;
  for (const auto& m : messages) {
    ASSERT_EQ(m.rcpt_to.size(), 1u);
    to.push_back(m.rcpt_to[0]);
    EXPECT_EQ(m.subject, "Kelvane Server: User \"ann\" has accessed a sealed entry.");
    EXPECT_NE(m.body.find("Database: Team.kvbe\r\nEntry: root password\r\n"), std::string::npos) << m.body;
  }
  // The list of approvers is a, b and then the issuer c; going from last to first gives c, b, a.
  EXPECT_EQ(to, (std::vector<std::string>{"c@x.test", "b@x.test", "a@x.test"}));

  // The files below are read only after the server has ended, when its settings are saved.
  EXPECT_EQ(server.Stop(), 0) << server.Output();

  const fs::path storage = test::DefaultStorageDir(server.Home());
  std::string stored_name;
  for (char ch : doc_fp) {
    // The file is named after the fingerprint without hyphens and in lower case, so AB-12 would
    // give ab12. The cast to unsigned char is needed because tolower is undefined for negative
    // values.
    if (ch != '-') stored_name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  const fs::path stored = DatabaseFolder(storage, "Team.kvbe") / stored_name;
  ASSERT_TRUE(fs::is_regular_file(stored));
  {
    FileStream in(stored, FileStream::Mode::OpenRead);
    std::string bytes(in.Size(), '\0');
    in.ReadBuffer(bytes.data(), bytes.size());
    // The opening 256 bytes of the document must not appear anywhere in the stored file, which
    // shows it is not kept as plain text.
    EXPECT_EQ(bytes.find(content.substr(0, 256)), std::string::npos);
    // The read above left the position at the end, and deciphering has to start from the first
    // byte.
    in.SetPosition(0);
    MemoryStream plain;
    // The key is the server's AdminKey from the settings, and the cipher is the one given to the
    // database when it was seeded.
    DecryptDecompressStream(in, plain, admin_key, TEncryptionType::etAES_CBC, 16u << 20);
    EXPECT_TRUE(plain.ToString() == content);
  }
  // Two uploads went to the same document, and neither may leave a temporary file behind.
  for (const auto& e : fs::directory_iterator(DatabaseFolder(storage, "Team.kvbe"))) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
  TSyncFileContainer list(server.Home());
  list.LoadFromFile(server.Home() / "Data" / "sync_srv.cfg");
  // The mirror's list names files with a backslash after the folder, whatever the separator of the
  // platform.
  EXPECT_NE(list.SyncFileObjects.Find("Team.dbp\\" + stored_name), nullptr);

  TKVLServerSettingsStorage settings;
  ASSERT_TRUE(settings.LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg"));
  // Held while pointers into the storage are in use. Declared after settings, it is released
  // before the storage is destroyed.
  MonitorGuard guard(settings.Monitor());
  const TKVLFileObject* file = settings.FileObjects.FindByName("Team.kvbe");
  ASSERT_NE(file, nullptr);
  const TKVLAccessRights* rights = file->AccessUsers.FindByFingerPrint(permission_id);
  ASSERT_NE(rights, nullptr);
  EXPECT_EQ(rights->SealStatus, 4);
  // The issuer is appended at the end, and the two original approvers keep their order.
  EXPECT_EQ(rights->Approvers.Lines, (std::vector<std::string>{approvers[0], approvers[1], issuer_id}));
}

}  // namespace
}  // namespace kx
