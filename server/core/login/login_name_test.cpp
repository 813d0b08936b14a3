/*
 * Checks how SplitLoginName divides names with and without a directory. A fake translator gives
 * one example of each outcome: a translation, an exception and no answer. The table compares the
 * resulting user and domain, and a last test reads back the domain the fake was asked for.
 */
#include "server/core/login/login_name.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

class Directory final : public TUPNTranslator {
public:
  std::optional<std::string> TranslateToNT4(std::string_view upn, std::string_view domain) override {
    // Recorded before the outcome is chosen, so it is set even when the call throws.
    asked_domain = std::string(domain);
    if (upn == "ann@corp.example") return "CORP\\ann";
    if (upn == "broken@corp.example") throw std::runtime_error("directory unreachable");
    return std::nullopt;
  }
  std::string asked_domain;
};

struct LoginNameCase {
  const char* login;
  bool with_directory;
  const char* user;
  const char* domain;
};

class SplitLogin : public testing::TestWithParam<LoginNameCase> {};

TEST_P(SplitLogin, IntoUserAndDomain) {
  const LoginNameCase c = GetParam();
  Directory directory;
  // A null translator stands for a server that has none installed.
  const TLoginName name = SplitLoginName(c.login, c.with_directory ? &directory : nullptr);
  EXPECT_EQ(name.user, c.user);
  EXPECT_EQ(name.domain, c.domain);
}

// The "unknown" and "broken" rows expect what a missing directory gives: the whole name as user
// and no domain.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitLogin,
    testing::Values(LoginNameCase{"ann", false, "ann", ""}, LoginNameCase{"  ann ", false, "ann", ""},
                    LoginNameCase{"CORP\\ann", false, "ann", "CORP"},
                    LoginNameCase{"CORP.EXAMPLE\\ann\\x", false, "ann\\x", "CORP.EXAMPLE"},
                    // Untranslated principal names stay whole, without a domain.
                    LoginNameCase{"ann@corp.example", false, "ann@corp.example", ""},
                    LoginNameCase{"ann@corp.example", true, "ann", "CORP"},
                    LoginNameCase{"unknown@corp.example", true, "unknown@corp.example", ""},
                    LoginNameCase{"broken@corp.example", true, "broken@corp.example", ""}));

TEST(SplitLoginName, TheDirectoryIsAskedInTheDomainAfterTheAtSign) {
  Directory directory;
  SplitLoginName("ann@corp.example", &directory);
  EXPECT_EQ(directory.asked_domain, "corp.example");
}

}  // namespace
}  // namespace kx
