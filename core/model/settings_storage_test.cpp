/*
 * Checks the settings storage from outside: what a save puts into the file, what a load brings
 * back, and what remains after either fails. Fill builds a storage with content in each
 * collection, ExpectSameContent compares two storages, and the fixture gives every test its own
 * folder and can decipher a file down to its property stream. Several tests make their files by
 * hand with the cipher functions, to reach layouts or damage that SaveToFile does not produce. The
 * port tests run LoadWebSocketPorts on small tables, on random ones against a plain reference, and
 * on a large one.
 */
#include "core/model/settings_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>

#include "core/base/date_time.h"
#include "core/base/deployment.h"
#include "core/base/stream.h"
#include "core/base/xml_node.h"
#include "core/model/settings_conversion.h"
#include "core/storage/classlib/component_stream.h"
#include "core/storage/crypto/encrypt_header.h"
#include "core/storage/crypto/stream_cipher.h"
#include "tests/support/fake_clock.h"
#include "tests/support/stream_doubles.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Owns the scratch folder of one test. The settings file lies in a subfolder that SetUp does not
// create, so SaveToFile has to make it.
class SettingsStorageTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Test name and process ID together keep tests apart when several processes run them at once.
    // Leftovers of an earlier run under the same name are removed first.
    dir_ = fs::temp_directory_path() /
           ("kx_settings_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "Data" / "kvl_srv.cfg";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode here and in WriteAll, since the cipher text may contain bytes that a text mode
  // would translate.
  static std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteAll(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The plain settings stream of a storage without collections.
  static std::string PlainStream(const TKVLServerSettingsStorage& storage) {
    MemoryStream plain;
    // Called directly, without SaveToStream: the collection views are unbound, so they add no
    // items, and LastModified is not touched.
    WriteComponentStream(plain, storage);
    return std::string(reinterpret_cast<const char*>(plain.Memory()), static_cast<std::size_t>(plain.Size()));
  }

  // The settings stream inside a settings file, deciphered.
  static std::string StreamOfFile(const fs::path& path) {
    // Reading the header leaves the file positioned at the body, which is then deciphered with a
    // key derived from that header, as DecryptStream does it.
    FileStream file(path, FileStream::Mode::OpenRead);
    const auto header = ReadEncryptHeader(file);
    EXPECT_TRUE(header.has_value());
    MemoryStream plain;
    CryptHeaderBody(*header, DeriveHeaderKey(*header, Deployment().empty_password_key), file, plain, false);
    return plain.ToString();
  }

  fs::path dir_;
  fs::path file_;
};

// Gives the storage values that mostly differ from the initial ones, because a property left at
// its default would pass a round trip even if it were never written. At least one item goes into
// each collection.
void Fill(TKVLServerSettingsStorage& s) {
  s.FailedLogins = 10;
  s.UseCredentials = false;
  s.SupportWebClient = true;
  s.Version = 16;
  s.AlertCount = 4;
  // Text beyond ASCII, here and in a user name below, shows whether the encoding survives the
  // stream.
  s.SSLKeyFilePassword = "pässword";
  s.SMTPSettings.SMTPServer = "mail.example.com";
  s.SMTPSettings.SMTPPort = 587;
  s.SMTPSettings.UseSSL = true;

  auto& admin = s.Users.Add();
  // The fixed administrator ID matters: this user's key is expected back after a load, while the
  // key of the ordinary user below is not.
  admin.SetID(std::string(kAdminUserID));
  admin.SetName("admin");
  admin.PassHash = std::string(64, 'a');
  admin.ServerRoles = kRoleSuperAdmin;
  admin.SetAuthMode(kAuthModeOwn);
  TKey256 admin_key{};
  admin_key.fill(0x5A);
  admin.SetKey(admin_key);

  auto& user = s.Users.Add();
  user.SetName("Müller");
  user.EMail = "m@example.com";
  user.MemberOfGroups.Add("G1");
  user.WebSocketMode = 2;
  user.WebSocketPort = 30000;
  user.NeedVerifyIP = true;
  auto& token = user.TwoFactorTokens.AddToken("tok1", "Phone");
  token.Created = 45000.25;
  user.TwoFactorTokens.AddToken("tok2", "");
  TKey256 user_key{};
  user_key.fill(0x33);
  user.SetKey(user_key);

  auto& group = s.Groups.Add();
  group.SetName("Sales");
  group.AdsSync = true;

  auto& policy = s.Policies.DefaultPolicy();
  // The four fields take four kinds of variant, namely null, integer, boolean and text, so each
  // kind passes through the stream.
  policy.SetField(pfAllowDelete, Variant::Null());
  policy.SetField(pfPolicyMinLength, Variant(std::int64_t{12}));
  policy.SetField(pfAllowPrint, Variant(false));
  policy.SetField(pfAllowExport, Variant("true"));

  auto& file = s.FileObjects.Add();
  file.SetName("Finance");
  // Above 2,147,483,647, so a size cut to 32 bits somewhere on the way would show.
  file.Size = 3'000'000'000LL;
  file.EntriesCount = 12;
  file.LogAccess = true;
  file.SetKey(admin_key);
  auto& rights = file.AccessUsers.Add();
  // Refers to the generated ID of the user above; the alert entry further down refers to this file
  // in the same way.
  rights.UserID = user.ID();
  rights.Attr = 0x2003;
  rights.ItemAllowRights.Add("E1=2");
  rights.ExpiryDate = 46000;

  auto& alert = s.Alerts.Add();
  alert.SetName("Expiry");
  alert.AlertType = 3;
  alert.Params = "7";
  alert.Recipients = {"a@example.com", "b@example.com"};
  alert.UseSelEntries = true;
  auto& entry = alert.SelectedEntries.Add();
  entry.ID = "E1";
  entry.name = "Bank";
  entry.IsGroup = true;
  entry.DB = file.ID();

  auto& tenant = s.AzureTenants.Add();
  tenant.TenantId = "T1";
  tenant.ClientSecret = "secret";
  tenant.LastAccessed = 45100.5;
}

// Compares the content that a save is meant to keep. The ASSERT lines guard the indexing in the
// loops after them, but they leave this function only: the calling test goes on.
void ExpectSameContent(const TKVLServerSettingsStorage& a, const TKVLServerSettingsStorage& b) {
  // Copying into the base type cuts out the scalar fields, so that the time stamp can be
  // neutralised without changing either storage.
  TKVLServerSettingsFields fa = a;
  TKVLServerSettingsFields fb = b;
  fa.LastModified = fb.LastModified = 0;
  EXPECT_TRUE(fa == fb);
  EXPECT_TRUE(a.SMTPSettings == b.SMTPSettings);
  ASSERT_EQ(a.Users.Count(), b.Users.Count());
  for (std::size_t i = 0; i < a.Users.Count(); ++i) {
    const auto& ua = a.Users.Items(i);
    const auto& ub = b.Users.Items(i);
    // User keys are left out of the comparison because an ordinary user's key does not come back
    // from a file; the calling test checks keys itself.
    EXPECT_EQ(ua.ItemFields(), ub.ItemFields());
    EXPECT_EQ(ua.MemberOfGroups, ub.MemberOfGroups);
    EXPECT_EQ(ua.TwoFactorTokens, ub.TwoFactorTokens);
    EXPECT_EQ(ua.PassHash, ub.PassHash);
    EXPECT_EQ(ua.WebSocketPort, ub.WebSocketPort);
    EXPECT_EQ(ua.NeedVerifyIP, ub.NeedVerifyIP);
  }
  ASSERT_EQ(a.Groups.Count(), b.Groups.Count());
  for (std::size_t i = 0; i < a.Groups.Count(); ++i) {
    EXPECT_EQ(a.Groups.Items(i).ItemFields(), b.Groups.Items(i).ItemFields());
    EXPECT_EQ(a.Groups.Items(i).AdsSync, b.Groups.Items(i).AdsSync);
  }
  ASSERT_EQ(a.Policies.Count(), b.Policies.Count());
  for (std::size_t i = 0; i < a.Policies.Count(); ++i) {
    EXPECT_EQ(a.Policies.Items(i).PolicyFields(), b.Policies.Items(i).PolicyFields());
  }
  ASSERT_EQ(a.FileObjects.Count(), b.FileObjects.Count());
  for (std::size_t i = 0; i < a.FileObjects.Count(); ++i) {
    const auto& fa2 = a.FileObjects.Items(i);
    const auto& fb2 = b.FileObjects.Items(i);
    EXPECT_EQ(fa2.ItemFields(), fb2.ItemFields());
    EXPECT_EQ(static_cast<const TKVLFileFields&>(fa2), static_cast<const TKVLFileFields&>(fb2));
    EXPECT_EQ(fa2.Key(), fb2.Key());
    ASSERT_EQ(fa2.AccessUsers.Count(), fb2.AccessUsers.Count());
    for (std::size_t j = 0; j < fa2.AccessUsers.Count(); ++j) EXPECT_TRUE(fa2.AccessUsers.Items(j) == fb2.AccessUsers.Items(j));
  }
  ASSERT_EQ(a.Alerts.Count(), b.Alerts.Count());
  for (std::size_t i = 0; i < a.Alerts.Count(); ++i) {
    EXPECT_EQ(a.Alerts.Items(i).ItemFields(), b.Alerts.Items(i).ItemFields());
    EXPECT_TRUE(static_cast<const TKVLAlertFields&>(a.Alerts.Items(i)) == static_cast<const TKVLAlertFields&>(b.Alerts.Items(i)));
  }
  ASSERT_EQ(a.AzureTenants.Count(), b.AzureTenants.Count());
  for (std::size_t i = 0; i < a.AzureTenants.Count(); ++i) {
    EXPECT_TRUE(static_cast<const TAzureTenantFields&>(a.AzureTenants.Items(i)) ==
                static_cast<const TAzureTenantFields&>(b.AzureTenants.Items(i)));
  }
}

TEST_F(SettingsStorageTest, FirstSaveWritesANewHeaderAndLoadsBackEqual) {
  TKVLServerSettingsStorage saved;
  Fill(saved);
  // No header exists before the first save, which is what makes EncryptStream create one.
  EXPECT_FALSE(saved.Header().HasSignature());
  saved.SaveToFile(file_);
  EXPECT_EQ(saved.Header().EncType, 1);
  EXPECT_EQ(saved.Header().KDFType, 1);
  EXPECT_EQ(saved.Header().Iterations, 0u);
  // A salt of zeros would mean that the header was written without being initialised.
  EXPECT_NE(saved.Header().KDFSalt, (std::array<Byte, 32>{}));
  // Masked to the permission bits, then compared for equality: an extra right for group or others
  // fails the test just as a missing owner right does.
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file_.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_GT(saved.LastModified, 0);

  TKVLServerSettingsStorage loaded;
  // No report callback is set, so a failed load would raise here and show its reason.
  ASSERT_TRUE(loaded.LoadFromFile(file_));
  ExpectSameContent(saved, loaded);
  // The loaded storage has adopted the header from the file instead of making one of its own.
  EXPECT_EQ(loaded.Header().KDFSalt, saved.Header().KDFSalt);

  // The administrator's key is stored; an ordinary user's is not.
  EXPECT_EQ(loaded.Users.Items(0).Key(), saved.Users.Items(0).Key());
  EXPECT_EQ(loaded.Users.Items(1).Key(), TKey256{});
}

TEST_F(SettingsStorageTest, SaltAndFramingAreKeptAcrossSaves) {
  TKVLServerSettingsStorage storage;
  storage.SaveToFile(file_);
  // Taken after the first save, since the storage has no salt before that. The second save finds a
  // signed header and must leave it alone.
  const auto salt = storage.Header().KDFSalt;
  storage.SaveToFile(file_);
  EXPECT_EQ(storage.Header().KDFSalt, salt);

  TKVLServerSettingsStorage loaded;
  ASSERT_TRUE(loaded.LoadFromFile(file_));
  // The same must hold for a storage that got its header by loading.
  loaded.SaveToFile(file_);
  EXPECT_EQ(loaded.Header().KDFSalt, salt);
}

TEST_F(SettingsStorageTest, HeaderlessLegacyFileLoadsAndIsSavedWithAHeader) {
  TKVLServerSettingsStorage old;
  old.FailedLogins = 7;
  old.Version = 12;
  MemoryStream plain(PlainStream(old));
  MemoryStream cipher;
  const TKey128 key = Deployment().settings_legacy_key;
  // Builds the older layout: the bare property stream in ECB framing under the legacy key, with no
  // header in front. Loading has to notice the absence, go back to the start and decipher from
  // there.
  EncryptStreamECB(plain, cipher, key.data(), key.size(), true);
  WriteAll(file_, std::string_view(reinterpret_cast<const char*>(cipher.Memory()), cipher.Size()));

  TKVLServerSettingsStorage loaded;
  ASSERT_TRUE(loaded.LoadFromFile(file_));
  EXPECT_EQ(loaded.FailedLogins, 7);
  EXPECT_EQ(loaded.Version, 12);
  // The load leaves the header unset, and it is the following save that changes the file to the
  // current layout.
  EXPECT_FALSE(loaded.Header().HasSignature());
  loaded.SaveToFile(file_);
  EXPECT_TRUE(loaded.Header().HasSignature());
  TKVLServerSettingsStorage again;
  // This second load goes through the branch with a header, so both branches are covered by one
  // file.
  ASSERT_TRUE(again.LoadFromFile(file_));
  EXPECT_EQ(again.FailedLogins, 7);
}

TEST_F(SettingsStorageTest, FileWithKdfTypeZeroLoads) {
  TKVLServerSettingsStorage old;
  old.LockEntryTimeout = 9;
  MemoryStream plain(PlainStream(old));
  TEncryptHeader header;
  // The signature alone makes this a file with a header; both kinds are set to 0, unlike the 1 and
  // 1 that a first save writes.
  header.Signature = kEncryptHeaderSignature;
  header.EncType = 0;
  header.KDFType = 0;
  const TKey256 key = DeriveHeaderKey(header, Deployment().empty_password_key);
  MemoryStream file;
  WriteEncryptHeader(file, header);
  CryptHeaderBody(header, key, plain, file, true);
  WriteAll(file_, std::string_view(reinterpret_cast<const char*>(file.Memory()), file.Size()));

  TKVLServerSettingsStorage loaded;
  ASSERT_TRUE(loaded.LoadFromFile(file_));
  EXPECT_EQ(loaded.LockEntryTimeout, 9);
  // The header is taken as found: loading does not raise it to the newer kind.
  EXPECT_EQ(loaded.Header().KDFType, 0);
}

// Pins the constructed values. They matter beyond a new installation, because a property left out
// of a stream takes its value from here.
TEST_F(SettingsStorageTest, InitialValues) {
  TKVLServerSettingsStorage s;
  EXPECT_TRUE(s.UseCredentials);
  EXPECT_FALSE(s.UseSingleSignOn);
  EXPECT_EQ(s.FailedLogins, 3);
  EXPECT_FALSE(s.TwoFactorEnabled);
  EXPECT_EQ(s.TwoFactorMode, 0);
  EXPECT_EQ(s.TwoFactorTokenExpiry, 30);
  EXPECT_EQ(s.TwoFactorCodeExpiry, 10);
  EXPECT_TRUE(s.SupportWindows && s.SupportWindowsQE && s.SupportMobile && s.SupportAndroid && s.SupportIOS &&
              s.SupportMacOS);
  EXPECT_FALSE(s.SupportWebClient);
  EXPECT_EQ(s.LockEntryTimeout, 5);
  EXPECT_EQ(s.Version, 0);
  EXPECT_TRUE(s.UseAzureTokens);
  EXPECT_FALSE(s.JWTSecret.empty());
  EXPECT_EQ(s.JWTSecret.size(), 44u);  // 32 random bytes in Base64
  // Two storages made one after the other must not share a secret.
  EXPECT_NE(s.JWTSecret, TKVLServerSettingsStorage().JWTSecret);
  EXPECT_EQ(s.SMTPSettings.SMTPPort, 25);
  EXPECT_EQ(s.SMTPSettings.SSLVersion, 3);
  EXPECT_EQ(s.LastModified, 0);
}

TEST_F(SettingsStorageTest, StreamDefaultsAreLeftOut) {
  const auto has = [](const std::string& stream, std::string_view name) {
    // Looks for the name with its length byte in front. This keeps "Version" from being found
    // inside "SMTPSettings.SSLVersion", where the character before it is a letter and not the byte
    // 7.
    std::string key(1, static_cast<char>(name.size()));
    key += name;
    return stream.find(key) != std::string::npos;
  };
  TKVLServerSettingsStorage s;
  std::string plain = PlainStream(s);
  EXPECT_FALSE(has(plain, "FailedLogins"));
  EXPECT_FALSE(has(plain, "UseCredentials"));
  // These are written although they hold their initial values, so they have no default that would
  // leave them out.
  EXPECT_TRUE(has(plain, "SMTPSettings.SMTPPort"));
  EXPECT_TRUE(has(plain, "SMTPSettings.SSLVersion"));
  EXPECT_TRUE(has(plain, "Version"));
  EXPECT_FALSE(has(plain, "AdminLogin"));

  s.FailedLogins = 10;
  s.UseCredentials = false;
  plain = PlainStream(s);
  // One length byte (0x0C = 12), the twelve letters, the kind byte 0x02 and the value 0x0A = 10
  // make 15 bytes. The literal is split after the escape, since the F that follows would be read
  // as another hex digit.
  EXPECT_NE(plain.find(std::string("\x0C" "FailedLogins\x02\x0A", 15)), std::string::npos);
  // A boolean is its kind byte alone, so this is 1 + 14 + 1 = 16 bytes.
  EXPECT_NE(plain.find(std::string("\x0E" "UseCredentials\x08", 16)), std::string::npos);
}

TEST_F(SettingsStorageTest, DamagedFileIsKeptCopiedAsideAndNeverReplaced) {
  // The text has no header signature, so the load tries the headerless layout and fails on what
  // comes out.
  const std::string damaged = "this is not a settings file at all, but it is long enough to be read....";
  WriteAll(file_, damaged);
  std::vector<std::string> reports;
  TKVLServerSettingsStorage storage;
  storage.SetReport([&](const std::string& message) { reports.push_back(message); });
  EXPECT_FALSE(storage.LoadFromFile(file_));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(storage.SavesRefused());

  int copies = 0;
  // Counted before the second storage below loads the same file, which makes a copy of its own.
  for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
    // rfind with start position 0 can match at the beginning only, so this is a prefix test; the
    // rest of the name is a time and is left open.
    if (entry.path().filename().string().rfind("kvl_srv.cfg.bad", 0) == 0) {
      ++copies;
      EXPECT_EQ(ReadAll(entry.path()), damaged);
    }
  }
  EXPECT_EQ(copies, 1);

  // Completing the settings after the failure, as a starting server would, must not lift the
  // refusal.
  storage.InitializeSettings();
  EXPECT_THROW(storage.SaveToFile(file_), ESettingsSaveRefused);
  EXPECT_EQ(ReadAll(file_), damaged);

  // Without a report callback the fault is raised.
  TKVLServerSettingsStorage silent;
  // The flag is set before the exception leaves LoadFromFile, so this storage refuses to save as
  // well.
  EXPECT_ANY_THROW(silent.LoadFromFile(file_));
  EXPECT_THROW(silent.SaveToFile(file_), ESettingsSaveRefused);
}

// Cuts a valid file at many lengths. Steps of 13 bytes fall at changing offsets within the 16-byte
// blocks; the lengths 0, 13, 26 and 39 end before or inside the 48-byte header, and 52 is the
// first one beyond it.
TEST_F(SettingsStorageTest, TruncatedFileFailsCleanlyAtEveryLength) {
  TKVLServerSettingsStorage saved;
  Fill(saved);
  saved.SaveToFile(file_);
  const std::string whole = ReadAll(file_);
  // Every cut that loses more than the last cipher block must fail, reported, never crash.
  for (std::size_t length = 0; length + 16 < whole.size(); length += 13) {
    // Clears the copies set aside in the previous round along with the file.
    fs::remove_all(file_.parent_path());
    WriteAll(file_, std::string_view(whole).substr(0, length));
    int reports = 0;
    TKVLServerSettingsStorage loaded;
    loaded.SetReport([&](const std::string&) { ++reports; });
    EXPECT_FALSE(loaded.LoadFromFile(file_)) << length;
    EXPECT_EQ(reports, 1) << length;
    // Content that was readable before the cut must not reach the storage, since the load works on
    // a temporary one.
    EXPECT_EQ(loaded.Users.Count(), 0u) << length;
  }
}

// A save whose stream fails after so many bytes: the views that held the stream's copies of
// lists, keys and device tokens are empty again, and the next save works.
TEST_F(SettingsStorageTest, FailedSaveLeavesNothingInTheStreamViews) {
  TKVLServerSettingsStorage storage;
  Fill(storage);
  MemoryStream whole;
  // A complete save first: it gives the total size for the limits, and it fixes the header, so
  // that the later sizes are comparable.
  storage.SaveToStream(whole);
  ASSERT_TRUE(storage.StreamViewsEmpty());
  // The limits fall on the first byte, one byte short of the 48-byte header, in the middle of the
  // body, and one byte before the end.
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{47}, whole.Size() / 2, whole.Size() - 1}) {
    MemoryStream target;
    test::FailingStream failing(target, {.write = limit});
    EXPECT_THROW(storage.SaveToStream(failing), EWriteError) << limit;
    EXPECT_EQ(failing.failures, 1) << limit;
    EXPECT_TRUE(storage.StreamViewsEmpty()) << limit;
  }
  MemoryStream again;
  storage.SaveToStream(again);
  // Sizes are compared and not bytes, because every save stamps LastModified anew.
  EXPECT_EQ(again.Size(), whole.Size());
  EXPECT_TRUE(storage.StreamViewsEmpty());
}

// A load whose stream fails after so many bytes, in the header or in the enciphered body: the
// key is not adopted (the header stays unset) and nothing was taken over.
TEST_F(SettingsStorageTest, FailedReadAdoptsNeitherKeyNorContent) {
  TKVLServerSettingsStorage saved;
  Fill(saved);
  MemoryStream whole;
  saved.SaveToStream(whole);
  const std::string bytes = whole.ToString();
  // 20 breaks off inside the header. kEncryptHeaderSize lets the header through and gives none of
  // the body, so a key is derived but must still not be adopted. The last two fail within the
  // body.
  for (const std::uint64_t limit : {std::uint64_t{20}, std::uint64_t{kEncryptHeaderSize}, bytes.size() / 2,
                                    bytes.size() - 1}) {
    TKVLServerSettingsStorage loaded;
    test::FailingStream failing(bytes, {.read = limit});
    // LoadFromStream is called directly, without the temporary storage of LoadFromFile, so its own
    // guarantees are tested.
    EXPECT_THROW(loaded.LoadFromStream(failing), EReadError) << limit;
    EXPECT_FALSE(loaded.Header().HasSignature()) << limit;
    EXPECT_EQ(loaded.Users.Count(), 0u) << limit;
    EXPECT_TRUE(loaded.StreamViewsEmpty()) << limit;
  }
}

// A body that deciphers but whose settings stream ends early (cut at several points, so that
// some cuts fall after the users and their device tokens were read): the views are empty
// after the failure.
TEST_F(SettingsStorageTest, FailedLoadLeavesNothingInTheStreamViews) {
  TKVLServerSettingsStorage saved;
  Fill(saved);
  MemoryStream whole;
  saved.SaveToStream(whole);
  whole.Rewind();
  // The original header and key are used again for the shortened streams, so that the cipher step
  // succeeds and the failure comes from the property reader.
  const TEncryptHeader header = *ReadEncryptHeader(whole);
  const TKey256 key = DeriveHeaderKey(header, Deployment().empty_password_key);
  MemoryStream plain;
  CryptHeaderBody(header, key, whole, plain, false);
  const std::string settings = plain.ToString();

  int failed = 0;
  for (std::size_t tenth = 1; tenth < 10; ++tenth) {
    // The cut is made in the plain text, at 10 to 90 percent of its length. Cutting the cipher
    // text would fail earlier, before a single property was read.
    MemoryStream cut(std::string_view(settings).substr(0, settings.size() * tenth / 10));
    MemoryStream file;
    WriteEncryptHeader(file, header);
    CryptHeaderBody(header, key, cut, file, true);
    file.Rewind();
    TKVLServerSettingsStorage loaded;
    try {
      loaded.LoadFromStream(file);
    } catch (const std::exception&) {
      ++failed;
    }
    // Checked outside the try block, so it applies however the load ended.
    EXPECT_TRUE(loaded.StreamViewsEmpty()) << tenth;
  }
  // All nine cuts have to fail; this rules out that the check above passed merely because a load
  // had succeeded.
  EXPECT_EQ(failed, 9);
}

TEST_F(SettingsStorageTest, SaveOntoAFolderRaisesAndLeavesIt) {
  // A folder stands where the file should go, so the finished content cannot be put in its place.
  fs::create_directories(file_);
  TKVLServerSettingsStorage storage;
  EXPECT_ANY_THROW(storage.SaveToFile(file_));
  EXPECT_TRUE(fs::is_directory(file_));
}

TEST_F(SettingsStorageTest, DeleteOldTokensDropsExpiredDevices) {
  TKVLServerSettingsStorage s;
  auto& user = s.Users.Add();
  // Dates count in days and the expiry is 30 by default, so 31 and 29 lie one day on either side
  // of the limit.
  user.TwoFactorTokens.AddToken("old", "").Created = Now() - 31;
  user.TwoFactorTokens.AddToken("recent", "").Created = Now() - 29;
  s.DeleteOldTokens();
  ASSERT_EQ(user.TwoFactorTokens.Count(), 1u);
  EXPECT_EQ(user.TwoFactorTokens.Items(0).Value, "recent");
}

// Counts the occurrences of a byte sequence.
std::size_t Occurrences(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  // Goes on one position after each hit, so overlapping occurrences count too.
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

// Properties that their Parts write "always, also when empty" are written so: an identifier
// survives a save and a load unchanged (before, an empty one was left out and the load made a
// new random one), and the stream reads back to the same bytes.
TEST_F(SettingsStorageTest, PropertiesWrittenAlwaysSurviveASaveAndLoad) {
  test::ScopedFakeClock clock;  // both saves stamp the same LastModified
  clock->SetLocal({2024, 5, 6, 12, 0, 0, 0});
  TKVLServerSettingsStorage saved;
  // Add gives a new item an ID of its own; setting it to empty is what makes the case, since a
  // reader that misses the property would keep a generated ID.
  saved.Groups.Add().SetID("");
  saved.Users.Add().SetID("");
  auto& file = saved.FileObjects.Add();
  file.SetID("");
  file.Size = 0;
  auto& alert = saved.Alerts.Add();
  alert.SetID("");
  alert.SelectedEntries.Add();  // an entry without identifier, name or database
  saved.AzureTenants.Add().TenantId = "T1";
  saved.SaveToFile(file_);
  const std::string first = StreamOfFile(file_);

  TKVLServerSettingsStorage loaded;
  loaded.LoadFromFile(file_);
  EXPECT_EQ(loaded.Groups.Items(0).ID(), "");
  EXPECT_EQ(loaded.Users.Items(0).ID(), "");
  EXPECT_EQ(loaded.FileObjects.Items(0).ID(), "");
  EXPECT_EQ(loaded.Alerts.Items(0).ID(), "");
  ASSERT_EQ(loaded.Alerts.Items(0).SelectedEntries.Count(), 1u);
  EXPECT_EQ(loaded.Alerts.Items(0).SelectedEntries.Items(0).ID, "");
  // Saved under another name, so that both files exist. Their deciphered streams are compared,
  // which tests the properties independently of the enciphering.
  loaded.SaveToFile(dir_ / "again.cfg");
  EXPECT_EQ(StreamOfFile(dir_ / "again.cfg"), first);

  // The empty text is the UTF-16 kind with no units; a size of 0 the 8-bit integer 0.
  const std::string empty_text("\x12\x00\x00\x00\x00", 5);
  EXPECT_EQ(Occurrences(first, "\x02ID" + empty_text), 5u);  // group, user, database, rule, entry
  // Length byte, four letters, kind byte and value make 7 bytes; the value is a zero byte, so the
  // length has to be given here too.
  EXPECT_EQ(Occurrences(first, std::string("\x04Size\x02\x00", 7)), 1u);
  EXPECT_EQ(Occurrences(first, "\x0B" "DisplayName" + empty_text), 1u);
}

// Dates the stored forms cannot hold as dates go through a save and a load unchanged in the
// settings stream (its 80-bit floats hold them all); the XML form writes digits only; a device
// remembered at such a date has no age and is dropped as an expired one.
TEST_F(SettingsStorageTest, ExtremeDatesRoundTripAndTheirTokensExpire) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Huge, infinite and undefined values stand beside a year just past what 64-bit nanoseconds
  // since 1970 can hold, which ends in 2262. The last value is an ordinary date for comparison.
  const std::vector<double> extremes = {1e300, -1e300, nan, inf, -inf, 1e43, EncodeDate(2263, 1, 1), 45000.25};
  TKVLServerSettingsStorage saved;
  for (const double value : extremes) {
    auto& user = saved.Users.Add();
    user.SetCreated(value);
    user.SetLastModified(value);
    user.SetLastAccessed(value);
    // The damaged token is added first and is therefore item 0 in the checks below. The recent one
    // shows that only the affected token is dropped.
    user.TwoFactorTokens.AddToken("damaged", "").Created = value;
    user.TwoFactorTokens.AddToken("recent", "").Created = Now() - 1;
    saved.AzureTenants.Add().LastAccessed = value;
  }
  saved.SaveToFile(file_);
  TKVLServerSettingsStorage loaded;
  loaded.LoadFromFile(file_);
  ASSERT_EQ(loaded.Users.Count(), extremes.size());
  // NaN is unequal to itself, so a plain comparison would fail on a value that came back
  // correctly.
  const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
  // Accepts a plain number with an optional fraction and exponent. Words for infinity or NaN do
  // not match, nor does a plus sign in the exponent.
  static const std::regex kDigits("-?[0-9]+(\\.[0-9]+)?(E-?[0-9]+)?");
  for (std::size_t i = 0; i < extremes.size(); ++i) {
    const auto& user = loaded.Users.Items(i);
    EXPECT_TRUE(same(user.Created(), extremes[i])) << extremes[i];
    EXPECT_TRUE(same(user.LastAccessed(), extremes[i])) << extremes[i];
    EXPECT_TRUE(same(user.TwoFactorTokens.Items(0).Created, extremes[i])) << extremes[i];
    EXPECT_TRUE(same(loaded.AzureTenants.Items(i).LastAccessed, extremes[i])) << extremes[i];
    XmlDocument doc;
    user.SaveToXML(doc.CreateDocumentElement("User"));
    for (const char* name : {"Created", "LastModified", "LastAccessed"}) {
      // The attribute may be absent; only a text that was written has to be a number.
      if (const auto text = doc.DocumentElement().Attribute(name)) {
        EXPECT_TRUE(std::regex_match(*text, kDigits)) << extremes[i] << ": " << *text;
      }
    }
  }
  loaded.DeleteOldTokens();
  for (std::size_t i = 0; i < extremes.size(); ++i) {
    // Each user had two tokens. The damaged dates go because they yield no age, and 45000.25 goes
    // because its age is over the limit, so one token is left in every case.
    const auto& tokens = loaded.Users.Items(i).TwoFactorTokens;
    const bool readable = extremes[i] == 45000.25;  // an old date, but a date: expired by its age
    EXPECT_EQ(tokens.Count(), 1u) << extremes[i] << (readable ? " (expired)" : " (unreadable)");
    if (tokens.Count() > 0) EXPECT_EQ(tokens.Items(0).Value, "recent") << extremes[i];
  }
}

struct PortUser {
  std::int32_t mode;
  std::int32_t port;
};

// Runs one assignment on a fresh storage and gives the resulting ports in the order of the users.
// The server's port is fixed at 25109, one below the first port handed out.
std::vector<std::int32_t> AssignPorts(const std::vector<PortUser>& users, std::int32_t default_mode,
                                      std::vector<std::string>* reports = nullptr) {
  TKVLServerSettingsStorage s;
  if (reports) s.SetReport([reports](const std::string& m) { reports->push_back(m); });
  for (const auto& u : users) {
    auto& user = s.Users.Add();
    user.WebSocketMode = u.mode;
    user.WebSocketPort = u.port;
  }
  s.LoadWebSocketPorts(25109, default_mode);
  std::vector<std::int32_t> out;
  for (const auto& user : s.Users) out.push_back(user.WebSocketPort);
  return out;
}

// In the first case the search starts above the highest registered port, 25200, which gives 25201.
// In the third the user's port is already entered for the server, so the search starts at 25110.
// In the last both users ask for the server's port and get the next two in turn.
TEST(WebSocketPortsTest, Assignment) {
  struct Case {
    const char* what;
    std::vector<PortUser> users;
    std::int32_t default_mode;
    std::vector<std::int32_t> expected;
  };
  const Case cases[] = {
      {"collision in mode 1: the earlier keeps it", {{1, 25200}, {1, 25200}}, 0, {25200, 25201}},
      {"mode 0 under default 0 gets the default port", {{0, 25200}}, 0, {25109}},
      {"mode 1 on the reserved default port moves", {{1, 25109}}, 0, {25110}},
      {"mode 2 keeps its port even when taken", {{1, 25300}, {2, 25300}}, 0, {25300, 25300}},
      {"default mode 1 gives everyone a unique port", {{0, 25109}, {0, 25109}}, 1, {25110, 25111}},
  };
  for (const auto& c : cases) EXPECT_EQ(AssignPorts(c.users, c.default_mode), c.expected) << c.what;
}

// The assignment as it was first written, searching upward from the same first free port for
// every user: the reference for the order in which ports are given.
std::vector<std::int32_t> ReferenceAssignment(const std::vector<PortUser>& users, std::int32_t default_mode) {
  constexpr std::int32_t kDefaultPort = 25109;
  constexpr std::size_t kNoUser = SIZE_MAX;
  std::map<std::int32_t, std::size_t> ports{{kDefaultPort, kNoUser}};
  std::vector<std::int32_t> result;
  std::int64_t next_free = 25110;
  for (std::size_t i = 0; i < users.size(); ++i) {
    result.push_back(users[i].port);
    if (default_mode == 1 || users[i].mode == 1 || users[i].mode == 2) {
      // As in the storage, the first user on a port owns it and later ones do not displace it.
      ports.try_emplace(users[i].port, i);
      if (users[i].port >= next_free) next_free = std::int64_t{users[i].port} + 1;
    }
  }
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (default_mode == 1 || users[i].mode == 1) {
      const auto it = ports.find(result[i]);
      if (it != ports.end() && it->second == i) continue;
      std::int64_t port = next_free;
      while (port <= 65535 && ports.count(static_cast<std::int32_t>(port)) != 0) ++port;
      // With no port left the user keeps the one it had, which is already in the result.
      if (port > 65535) continue;
      result[i] = static_cast<std::int32_t>(port);
      ports[result[i]] = i;
    } else if (default_mode == 0 && users[i].mode == 0) {
      result[i] = kDefaultPort;
    }
  }
  return result;
}

TEST(WebSocketPortsTest, SameOrderOfAssignmentAsTheReference) {
  // A fixed seed gives the same sequence on every run, so a failing round can be repeated by its
  // number.
  std::mt19937 random(2024);
  // The choices crowd around the server's port and the first free ones, to force collisions, and
  // around 65535, to make the ports run out.
  const std::int32_t port_choices[] = {25100, 25109, 25110, 25111, 25112, 25115, 25120, 65533, 65534, 65535};
  for (int round = 0; round < 300; ++round) {
    // Between 1 and 40 users, with modes 0 to 2 and both default modes drawn below.
    std::vector<PortUser> users(1 + random() % 40);
    for (auto& user : users) {
      user.mode = static_cast<std::int32_t>(random() % 3);
      user.port = port_choices[random() % std::size(port_choices)];
    }
    const std::int32_t default_mode = static_cast<std::int32_t>(random() % 2);
    EXPECT_EQ(AssignPorts(users, default_mode), ReferenceAssignment(users, default_mode)) << round;
  }
}

// Sixteen thousand users in mode 1, most of them on ports that collide: every one ends with a
// port of its own, in one pass over the taken ports.
TEST(WebSocketPortsTest, SixteenThousandUsersGetPortsOfTheirOwn) {
  std::vector<PortUser> users;
  // Every third user asks for a port of its own, 25110 + i; the others share the first 50 ports.
  // The highest request is 25110 + 15999 = 41109, so the search begins at 41110. The 10,633 users
  // that lose a collision then end at 51742, well within the range.
  for (int i = 0; i < 16000; ++i) users.push_back({1, 25110 + (i % 3 == 0 ? i : i % 50)});
  const auto ports = AssignPorts(users, 0);
  const std::set<std::int32_t> distinct(ports.begin(), ports.end());
  // A set drops duplicates, so equal sizes mean that no port was given twice.
  EXPECT_EQ(distinct.size(), users.size());
  EXPECT_GE(*distinct.begin(), 25110);
  EXPECT_LE(*distinct.rbegin(), 65535);
  // Users with their own request came first on that port and must not have been moved.
  for (int i = 0; i < 16000; i += 3) EXPECT_EQ(ports[static_cast<std::size_t>(i)], 25110 + i) << i;
}

// The mode 2 user on 65535 pushes the start of the search to 65536. The second user cannot own the
// server's port, finds nothing above it, keeps 25109 and causes the single report; lower free
// ports are not tried.
TEST(WebSocketPortsTest, SearchStopsAt65535) {
  std::vector<std::string> reports;
  const auto ports = AssignPorts({{2, 65535}, {1, 25109}}, 0, &reports);
  EXPECT_EQ(ports, (std::vector<std::int32_t>{65535, 25109}));
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
}  // namespace kx
