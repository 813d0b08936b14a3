#include "core/model/user.h"

#include <gtest/gtest.h>

#include "core/model/otp_authenticator.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/document/access_rights.h"
#include "tests/support/fake_clock.h"
#include "tests/support/german_locale.h"
#include "tests/support/xml_fixture.h"

namespace kx {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

TEST(UserTest, NewUserDefaults) {
  TKVLUserObject user;
  EXPECT_EQ(user.WebSocketMode, 0);
  EXPECT_EQ(user.WebSocketPort, 25109);
  EXPECT_EQ(user.ServerRoles, 0u);
  EXPECT_EQ(user.AuthMode(), 0u);
  EXPECT_FALSE(user.CanAccessServerManager());
  EXPECT_EQ(user.Key(), TKey256{});
}

TEST(UserTest, RoleAccessors) {
  TKVLUserObject user;
  user.ServerRoles = kRoleSuperAdmin;
  EXPECT_TRUE(user.RoleServerAdmin());
  EXPECT_TRUE(user.IsSuperAdmin());
  user.SetRoleServerAdmin(false);  // clears bit 2 only: a super administrator stays one
  EXPECT_EQ(user.ServerRoles, kRoleSuperAdmin);
  EXPECT_TRUE(user.RoleServerAdmin());

  user.ServerRoles = 0;
  user.SetRoleServerAdmin(true);
  user.SetRoleDBAdmin(true);
  user.SetRoleUserAdmin(true);
  user.SetRoleADOperator(true);
  user.SetRoleLogReader(true);
  EXPECT_EQ(user.ServerRoles, 2u + 4 + 8 + 16 + 32);
  EXPECT_TRUE(user.IsAdmin());
  EXPECT_FALSE(user.IsSuperAdmin());
  user.SetRoleDBAdmin(false);
  EXPECT_FALSE(user.RoleDBAdmin());
  EXPECT_TRUE(user.RoleUserAdmin());
  EXPECT_TRUE(user.CanAccessServerManager());
}

TEST(UserTest, PasswordIsStoredProtected) {
  TKVLUserObject user;
  user.SetPassword("s3cret");
  EXPECT_NE(user.ProtectedPassword, "s3cret");
  EXPECT_EQ(UnprotectString(user.ProtectedPassword), "s3cret");
  EXPECT_EQ(user.Password(), "s3cret");
  user.SetPassword("");
  EXPECT_EQ(user.ProtectedPassword, "");
}

TEST(UserTest, UpnFollowsTheAuthenticationMode) {
  TKVLUserObject user;
  user.UPN = "ad@corp";
  user.AzureUPN = "az@corp";
  EXPECT_EQ(user.GetUPN(), "ad@corp");
  user.SetAuthMode(kAuthModeAzure);
  EXPECT_EQ(user.GetUPN(), "az@corp");
}

TEST(UserTest, OnlyTheBuiltInAdministratorStoresItsKey) {
  TKVLUserObject user;
  EXPECT_FALSE(user.StoresKey());
  user.SetID(AsciiLower(kAdminUserID));
  EXPECT_TRUE(user.StoresKey());
}

TEST(UserTest, AssignToCopiesUserFieldsKeyTokensAndDepartment) {
  TKVLUserObject source;
  source.SetName("ann");
  source.SetDepartment("dept");
  source.FullName = "Ann";
  source.MemberOfGroups.Add("G1");
  source.TwoFactorTokens.AddToken("tok", "phone");
  source.TwoFactorSecret = "ABC";
  TKey256 key;
  key.fill(7);
  source.SetKey(key);
  TKVLUserObject dest;
  dest.SetModified(false);
  dest.Assign(source);
  EXPECT_EQ(dest.Department(), "dept");
  EXPECT_EQ(static_cast<const TKVLUserFields&>(dest), static_cast<const TKVLUserFields&>(source));
  EXPECT_EQ(dest.Key(), key);
  EXPECT_EQ(dest.ID(), source.ID());
  EXPECT_FALSE(dest.Modified());
}

class UserXmlTest : public test::GermanLocaleTest, protected test::XmlFixture {};

void FillUser(TKVLUserObject& user) {
  user.SetName("ann");
  user.FullName = "Ann Smith";
  user.EMail = "ann@example.com";
  user.TelephoneMobile = "+49 1";
  user.UPN = "ann@corp";
  user.PassHash = std::string(64, 'a');
  user.SetPassword("pw");
  user.NeedVerifyIP = true;
  user.IP = "10.0.0.1";
  user.IPRangeLow = "10.0.0.2";
  user.IPRangeHigh = "10.0.0.9";
  user.CannotChangePass = true;
  user.MustChangePass = true;
  user.SetSession({.Connected = true, .CurrentIP = "10.0.0.5", .ControlPanel = false, .CurrentFile = "db1"});
  user.FileOpenTime = 46000.5;
  user.WinAuth = true;
  user.AdsSync = true;
  user.MemberOfGroups.Add("G2");
  user.MemberOfGroups.Add("g1");
  user.TwoFactorDisabled = true;
  user.WebSocketMode = 2;
  user.WebSocketPort = 30000;
  user.PrivateDB = "P1";
  user.ServerRoles = kRoleServerAdmin | kRoleLogReader;
  user.AzureUPN = "ann@tenant";
  user.AzureType = "Member";
  // Never in the XML form.
  user.TwoFactorSecret = "SECRETSECRET";
  user.TwoFactorSecretActivated = true;
  user.FailedAttempts = 3;
  TKey256 key;
  key.fill(9);
  user.SetKey(key);
}

TEST_F(UserXmlTest, WritesUserAttributesAfterTheBase) {
  TKVLUserObject user;
  FillUser(user);
  auto node = Element();
  user.SaveToXML(node);
  EXPECT_EQ(node.AttributeNames(),
            (std::vector<std::string>{"Name", "ID", "Disabled", "IsAdmin", "Connected", "CurrentIP", "FullName",
                                      "EMail", "TelephoneMobile", "UPN", "PassHash", "Password", "NeedVerifyIP",
                                      "IP", "IPRangeLow", "IPRangeHigh", "CannotChangePass", "MustChangePass",
                                      "CurrentFile", "FileOpenTime", "WinAuth", "AdsSync", "TwoFactorDisabled",
                                      "WebSocketMode", "WebSocketPort", "PrivateDB", "ServerRoles", "AzureUPN",
                                      "AzureType"}));
  EXPECT_EQ(*node.Attribute("FileOpenTime"), "46000.5");
  EXPECT_EQ(*node.Attribute("Password"), user.ProtectedPassword);
  EXPECT_EQ(*node.Attribute("ServerRoles"), "34");
  const XmlNode groups = node.ChildNode("MemberOfGroups");
  ASSERT_FALSE(groups.IsNull());
  std::vector<std::string> ids;
  for (const auto& g : groups.ChildNodes()) {
    EXPECT_EQ(g.NodeName(), "GroupObject");
    ids.push_back(*g.Attribute("ID"));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"g1", "G2"}));  // sorted ignoring case
  const std::string xml = node.Xml();
  EXPECT_EQ(xml.find("SECRETSECRET"), std::string::npos);
  EXPECT_EQ(xml.find("FailedAttempts"), std::string::npos);
  EXPECT_EQ(xml.find("Key"), std::string::npos);
}

TEST_F(UserXmlTest, DefaultsAreNotWritten) {
  TKVLUserObject user;
  user.SetCurrentIP("1.2.3.4");  // not connected: no CurrentIP
  auto node = Element();
  user.SaveToXML(node);
  EXPECT_EQ(node.AttributeNames(), (std::vector<std::string>{"Name", "ID", "Disabled"}));
  EXPECT_FALSE(node.HasChildNodes());
}

TEST_F(UserXmlTest, RoundTrip) {
  TKVLUserObject user;
  FillUser(user);
  auto node = Element();
  user.SaveToXML(node);
  TKVLUserObject back;
  back.LoadFromXML(node);
  EXPECT_EQ(back.ItemFields(), user.ItemFields());
  TKVLUserFields expected = user;
  // Not in the XML form: they keep the new user's values.
  expected.TwoFactorSecret = "";
  expected.TwoFactorSecretActivated = false;
  expected.FailedAttempts = 0;
  EXPECT_EQ(static_cast<const TKVLUserFields&>(back), expected);
  EXPECT_EQ(back.Session(), user.Session());
  EXPECT_EQ(back.Password(), "pw");
  EXPECT_EQ(back.Key(), TKey256{});
}

TEST_F(UserXmlTest, AbsentAttributesResetUserFields) {
  TKVLUserObject user;
  FillUser(user);
  const TKVLUserFields before = user;
  auto node = Element();
  node.SetAttribute("Name", "ann");
  node.SetAttribute("IsAdmin", "true");  // derived, not read
  user.LoadFromXML(node);

  TKVLUserFields expected;  // every attribute-backed field back to a new user's value
  // The password material is kept when absent.
  expected.PassHash = before.PassHash;
  expected.ProtectedPassword = before.ProtectedPassword;
  // Fields outside the XML form keep their values.
  expected.TwoFactorSecret = before.TwoFactorSecret;
  expected.TwoFactorSecretActivated = before.TwoFactorSecretActivated;
  expected.FailedAttempts = before.FailedAttempts;
  expected.TwoFactorEmailActivated = before.TwoFactorEmailActivated;
  EXPECT_EQ(static_cast<const TKVLUserFields&>(user), expected);
  EXPECT_EQ(user.Session(), TKVLUserSession{});
  EXPECT_EQ(user.WebSocketPort, 25109);
  EXPECT_EQ(user.ServerRoles, 0u);
}

TEST_F(UserXmlTest, PasswordMaterialIsKeptWhenAbsentAndReplacedWhenPresent) {
  TKVLUserObject user;
  user.PassHash = std::string(64, 'a');
  user.SetPassword("old");
  auto node = Element();
  user.LoadFromXML(node);
  EXPECT_EQ(user.PassHash, std::string(64, 'a'));
  EXPECT_EQ(user.Password(), "old");

  TKVLUserObject source;
  source.PassHash = std::string(64, 'b');
  source.SetPassword("new");
  auto with = Element();
  source.SaveToXML(with);
  user.LoadFromXML(with);
  EXPECT_EQ(user.PassHash, std::string(64, 'b'));
  EXPECT_EQ(user.Password(), "new");
}

TEST_F(UserXmlTest, ListFormCarriesNoPasswordMaterial) {
  TKVLUserObject user;
  FillUser(user);
  auto node = Element();
  user.SaveToXML(node, TUserXmlParts::WithoutPassword);
  EXPECT_FALSE(node.Attribute("PassHash"));
  EXPECT_FALSE(node.Attribute("Password"));
  EXPECT_EQ(node.Xml().find(user.ProtectedPassword), std::string::npos);
  EXPECT_EQ(*node.Attribute("Connected"), "true");
  EXPECT_EQ(*node.Attribute("FullName"), "Ann Smith");
}

TEST_F(UserXmlTest, ReaderWithoutSessionKeepsTheLiveSessionState) {
  TKVLUserObject user;
  user.SetSession({.Connected = true, .CurrentIP = "10.0.0.5", .ControlPanel = true, .CurrentFile = "db1"});
  auto node = Element();
  node.SetAttribute("Connected", "false");
  node.SetAttribute("CurrentIP", "6.6.6.6");
  node.SetAttribute("FullName", "Ann");
  user.LoadFromXML(node, TUserXmlParts::WithoutSession);
  EXPECT_EQ(user.Session(),
            (TKVLUserSession{.Connected = true, .CurrentIP = "10.0.0.5", .ControlPanel = true, .CurrentFile = "db1"}));
  EXPECT_EQ(user.FullName, "Ann");
}

TEST_F(UserXmlTest, GroupsAreReadFromChildrenOfAnyName) {
  TKVLUserObject user;
  user.MemberOfGroups.Add("OLD");
  auto node = Element();
  auto groups = node.AddChild("MemberOfGroups");
  groups.AddChild("GroupObject").SetAttribute("ID", "b");
  groups.AddChild("Other").SetAttribute("ID", "A");
  groups.AddChild("GroupObject").SetAttribute("ID", "B");  // duplicate ignoring case
  groups.AddChild("NoId");
  user.LoadFromXML(node);
  EXPECT_EQ(user.MemberOfGroups.Texts(), (std::vector<std::string>{"A", "b"}));
}

TEST_F(UserXmlTest, MalformedAttributeRaisesAndLeavesTheUserUnchanged) {
  const char* const bad[][2] = {
      {"WebSocketPort", "port"}, {"ServerRoles", "admin"},  {"Connected", "yes"},
      {"FileOpenTime", "46000,5"}, {"WebSocketMode", "99999999999"}, {"AuthMode", "x"},
  };
  for (const auto& [attribute, value] : bad) {
    TKVLUserObject user;
    FillUser(user);
    user.SetModified(false);
    const TKVLUserFields before = user;
    const TKVLItemFields item_before = user.ItemFields();
    const TKVLUserSession session_before = user.Session();
    auto node = Element();
    node.SetAttribute("Name", "bob");
    node.SetAttribute("Description", "changed");
    node.SetAttribute("FullName", "Bob");
    node.SetAttribute(attribute, value);
    EXPECT_THROW(user.LoadFromXML(node), EVariantTypeCastError) << attribute;
    EXPECT_EQ(static_cast<const TKVLUserFields&>(user), before) << attribute;
    EXPECT_EQ(user.ItemFields(), item_before) << attribute;
    EXPECT_EQ(user.Session(), session_before) << attribute;
    EXPECT_FALSE(user.Modified()) << attribute;
  }
}

class UserCodeTest : public ::testing::Test {
protected:
  void SetUp() override { clock_->SetUnixSeconds(1'700'000'000); }
  test::ScopedFakeClock clock_;
};

TEST_F(UserCodeTest, EmailCodeIsSixDigits) {
  TKVLUserObject user;
  for (int i = 0; i < 200; ++i) {
    const std::string code = user.GenerateCode();
    ASSERT_TRUE(IsSixDigitCode(code)) << code;
    EXPECT_NE(code[0], '0');
  }
  EXPECT_GT(user.EmailCodeSent(), 1);
}

TEST_F(UserCodeTest, VerifyCodeAroundExpiry) {
  struct Case {
    std::chrono::seconds after;
    bool accepted;
  };
  const Case cases[] = {
      {seconds(0), true},
      {minutes(10) - seconds(1), true},
      {minutes(10), false},
      {minutes(10) + seconds(1), false},
      {minutes(11), false},
  };
  for (const auto& c : cases) {
    TKVLUserObject user;
    const std::string code = user.GenerateCode();
    clock_->Advance(c.after);
    EXPECT_EQ(user.VerifyCode(code, 10), c.accepted) << c.after.count();
    EXPECT_EQ(user.TwoFactorEmailActivated, c.accepted);
  }
}

TEST_F(UserCodeTest, VerifyCodeRefusesOtherTexts) {
  TKVLUserObject user;
  EXPECT_FALSE(user.VerifyCode("", 10));  // no code made yet
  EXPECT_FALSE(user.VerifyCode("123456", 10));
  const std::string code = user.GenerateCode();
  EXPECT_FALSE(user.VerifyCode(code + "0", 10));
  EXPECT_FALSE(user.VerifyCode(" " + code.substr(1), 10));
  EXPECT_FALSE(user.VerifyCode(code.substr(0, 5), 10));
  EXPECT_FALSE(user.TwoFactorEmailActivated);
  EXPECT_TRUE(user.VerifyCode(code, 10));
  EXPECT_TRUE(user.VerifyCode(code, 10));  // valid until it expires or a new one is made
  // A new code replaces the old one (drawn again in the rare case that both are equal).
  while (user.GenerateCode() == code) {
  }
  EXPECT_FALSE(user.VerifyCode(code, 10));
}

TEST_F(UserCodeTest, VerifyOTPWindowAndMalformedCodes) {
  TKVLUserObject user;
  EXPECT_FALSE(user.VerifyOTP("000000"));  // no secret
  user.TwoFactorSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  const auto now = static_cast<std::int32_t>(TkxOTPAuthenticator::CurrentTimeStep());
  for (int offset = -4; offset <= 4; ++offset) {
    ASSERT_NE(TkxOTPAuthenticator::CalculateOTP(user.TwoFactorSecret, now + offset), 0);
  }
  EXPECT_FALSE(user.VerifyOTP("000000"));
  const std::string current = TkxOTPAuthenticator::GetOTP(user.TwoFactorSecret, now);
  EXPECT_FALSE(user.VerifyOTP(current.substr(0, 5) + "a"));
  EXPECT_FALSE(user.VerifyOTP("12345a"));
  EXPECT_FALSE(user.VerifyOTP(" " + current));
  EXPECT_FALSE(user.VerifyOTP(current + "0"));
  EXPECT_FALSE(user.TwoFactorSecretActivated);

  EXPECT_TRUE(user.VerifyOTP(TkxOTPAuthenticator::GetOTP(user.TwoFactorSecret, now - 4)));
  EXPECT_TRUE(user.TwoFactorSecretActivated);
  EXPECT_TRUE(user.VerifyOTP(TkxOTPAuthenticator::GetOTP(user.TwoFactorSecret, now + 4)));
  EXPECT_FALSE(user.VerifyOTP(TkxOTPAuthenticator::GetOTP(user.TwoFactorSecret, now - 5)));
  EXPECT_FALSE(user.VerifyOTP(TkxOTPAuthenticator::GetOTP(user.TwoFactorSecret, now + 5)));
}

TEST_F(UserCodeTest, GenerateSecretStoresIt) {
  TKVLUserObject user;
  const std::string secret = user.GenerateSecret();
  EXPECT_EQ(secret.size(), 32u);
  EXPECT_EQ(user.TwoFactorSecret, secret);
  EXPECT_TRUE(user.VerifyOTP(TkxOTPAuthenticator::GetOTP(secret, -1)));
}

TEST_F(UserCodeTest, DeviceTokensAreRefreshedIgnoringCase) {
  TKVLTwoFactorDeviceTokens tokens;
  tokens.AddToken("", "blank");
  EXPECT_EQ(tokens.FindToken(""), nullptr);  // even though a token with an empty value exists
  const TDateTime first = tokens.AddToken("AbC", "laptop").Created;
  clock_->Advance(minutes(90));
  TKVLTwoFactorDeviceToken& again = tokens.AddToken("aBc", "laptop (new)");
  EXPECT_EQ(tokens.Count(), 2u);
  EXPECT_EQ(again.Value, "aBc");
  EXPECT_EQ(again.Description, "laptop (new)");
  EXPECT_GT(again.Created, first);
  EXPECT_EQ(tokens.FindToken("ABC"), &again);
  clock_->Advance(minutes(30));
  EXPECT_EQ(std::chrono::duration_cast<minutes>(again.Age()), minutes(30));
  tokens.Delete(0);
  EXPECT_EQ(tokens.Count(), 1u);
}

TEST(UserCollectionTest, FindByUPNAndFindByADs) {
  TKVLUserObjects users;
  TKVLUserObject& ann = users.Add();
  ann.UPN = "\xC3\x84nn@Corp.example";
  ann.AzureUPN = "other@tenant";
  ann.SetAdsPath("LDAP://CN=Ann,DC=corp");
  TKVLUserObject& bob = users.Add();
  bob.UPN = "bob@corp";
  bob.SetAdsPath("GC://CN=Bob,DC=corp");
  EXPECT_EQ(users.FindByUPN("\xC3\xA4NN@corp.EXAMPLE"), &ann);
  EXPECT_EQ(users.FindByUPN("other@tenant"), nullptr);  // AzureUPN is not consulted
  EXPECT_EQ(users.FindByADs("LDAP://cn=bob,dc=corp"), &bob);
  EXPECT_EQ(users.FindByADs("CN=Ann,DC=corp"), &ann);
  EXPECT_EQ(users.FindByADs("LDAP://CN=Eve,DC=corp"), nullptr);
}

}  // namespace
}  // namespace kx
