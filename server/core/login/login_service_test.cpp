// The log-in service on its own: how AuthenticateUser finds and checks a user, and the console
// guard.

#include "server/core/login/login_service.h"

#include <gtest/gtest.h>

#include "core/storage/document/access_rights.h"
#include "platform/os_error_text.h"
#include "tests/support/login_service_parts.h"

namespace kx {
namespace {

using test::LoginServiceParts;

// Each user stands for one path through AuthenticateUser: annie has a principal name and an own
// password, Bob is checked as a Windows account, azure has neither accepted mode, and chief is a
// super administrator marked as disabled. The fake directory knows bob in EXAMPLE only.
class LoginAuthenticateUser : public testing::Test {
protected:
  LoginAuthenticateUser() {
    parts_.AddUser("annie", "pw", 0, [](TKVLUserObject& u) { u.UPN = "Ann@Corp.Example"; });
    // The own password is empty, so "pw" can be accepted only by the account check.
    parts_.AddUser("Bob", "", 0, [](TKVLUserObject& u) { u.SetAuthMode(kAuthModeDirectory); });
    parts_.AddUser("azure", "pw", 0, [](TKVLUserObject& u) { u.SetAuthMode(kAuthModeAzure); });
    parts_.AddUser("chief", "boss", kRoleSuperAdmin, [](TKVLUserObject& u) { u.SetDisabled(true); });
    parts_.Accounts().AddAccount("EXAMPLE", "bob", "pw");
  }

  // The name of the user found, or the refusal's code (0 for a refusal without one).
  std::string Authenticate(const std::string& name, const std::string& password) {
    // A new session for each attempt, so no attempt sees a user set by an earlier one.
    auto session = parts_.NewSession();
    try {
      const auto user = parts_.Login().AuthenticateUser(*session.context, name, SecureString(password));
      EXPECT_EQ(session.context->Client(), nullptr) << "authentication alone sets nothing";
      return parts_.ReadUser(*user, [](const TKVLUserObject& u) { return u.Name(); });
    } catch (const EOSError& e) {
      return "error " + std::to_string(e.Code());
    }
  }

  LoginServiceParts parts_;
};

TEST_F(LoginAuthenticateUser, FindsByPrincipalNameOrByTheNamePart) {
  EXPECT_EQ(Authenticate("ann@corp.example", "pw"), "annie");
  EXPECT_EQ(Authenticate("CORP\\annie", "pw"), "annie");
  EXPECT_EQ(Authenticate(" annie ", "pw"), "annie");
  // No translator is installed, so the name stays whole and neither lookup finds it, although a
  // user "annie" exists.
  EXPECT_EQ(Authenticate("annie@other.example", "pw"), "error 1326");
  EXPECT_EQ(Authenticate("nobody", "pw"), "error 1326");
  // The user is found, but the mode is refused before the password is looked at, hence a code
  // other than 1326.
  EXPECT_EQ(Authenticate("azure", "pw"), "error 1821");
  // The super administrator is never refused as disabled.
  EXPECT_EQ(Authenticate("chief", "boss"), "chief");
}

TEST_F(LoginAuthenticateUser, AWindowsAccountIsTriedInTheDomainItsLabelsAndTheDefaultDomain) {
  // The fake folds names; the order of the domains is what counts.
  EXPECT_EQ(Authenticate("CORP.EXAMPLE\\bob", "pw"), "Bob");
  using Checked = std::vector<std::pair<std::string, std::string>>;
  // The full domain and the label "corp" fail, the label "example" succeeds, and the default
  // domain is not reached.
  EXPECT_EQ(parts_.Accounts().checked, (Checked{{"corp.example", "bob"}, {"corp", "bob"}, {"example", "bob"}}));
  parts_.Accounts().checked.clear();
  EXPECT_EQ(Authenticate("bob", "wrong"), "error 1326");
  // Without a typed domain no labels are tried, which leaves the two calls with an empty domain;
  // the fake records that domain as "corp".
  EXPECT_EQ(parts_.Accounts().checked, (Checked{{"corp", "bob"}, {"corp", "bob"}}));
  parts_.Accounts().checked.clear();
  // The refusal comes before the first call to the check, so nothing is recorded, but it still
  // ends as a wrong password.
  EXPECT_EQ(Authenticate("CORP.EXAMPLE\\bob", ""), "error 1326");
  EXPECT_TRUE(parts_.Accounts().checked.empty()) << "an empty password is never offered";
}

TEST(LoginServerManagerAccess, AConsoleSessionOrAServerRole) {
  LoginServiceParts parts;
  auto session = parts.NewSession();
  // No user is set on the session yet, which is refused like a user without rights.
  EXPECT_THROW(parts.Login().CheckServerManagerAccess(*session.context), EOSError);
  const auto reader = parts.AddUser("reader", "pw", kRoleLogReader);
  const auto plain = parts.AddUser("plain", "pw");
  parts.Sessions().SetClient(*session.context, plain);
  EXPECT_THROW(parts.Login().CheckServerManagerAccess(*session.context), EOSError);
  // The user still has no role, so the console flag alone must open the access.
  plain->SetControlPanel(true);
  EXPECT_NO_THROW(parts.Login().CheckServerManagerAccess(*session.context));
  // The reader did not log in through the console, so here the role alone decides.
  parts.Sessions().SetClient(*session.context, reader);
  EXPECT_NO_THROW(parts.Login().CheckServerManagerAccess(*session.context));
}

}  // namespace
}  // namespace kx
