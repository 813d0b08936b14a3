/*
 * Checks which password files are accepted and where the connection settings come from, using
 * files with real permission bits in a temporary folder. No directory server is contacted: the
 * tests stop at the settings and the URI made from them.
 */
#include "server/core/sync/ad_connection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/base/exceptions.h"
#include "server/core/base/server_options.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

TEST(ADConnectionTest, ThePasswordFileIsReadOnlyWhenOnlyItsOwnerMayReadIt) {
  test::TempDir dir;
  const auto file = dir / "pass";
  const struct {
    std::string content;
    mode_t mode;
    // No value means the file must be refused. That differs from an empty string, which the empty
    // file with mode 0600 yields as its password.
    std::optional<std::string> password;
  } cases[] = {
      {"secret\n", 0600, "secret"},       {"secret\r\nsecond line\n", 0400, "secret"},
      {"no newline", 0600, "no newline"}, {"", 0600, ""},
      {"secret\n", 0640, std::nullopt},   {"secret\n", 0604, std::nullopt},
      {"secret\n", 0620, std::nullopt},
  };
  for (const auto& c : cases) {
    test::WriteFileBytes(file, c.content);
    // Set after writing, so the process's umask has no say in the mode under test.
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.password) {
      EXPECT_EQ(ReadBindPasswordFile(file).view(), *c.password) << std::oct << c.mode;
    } else {
      EXPECT_THROW(ReadBindPasswordFile(file), Exception) << std::oct << c.mode;
    }
  }
  EXPECT_THROW(ReadBindPasswordFile(dir / "missing"), Exception);
  // An empty path has its own check and raises before any open.
  EXPECT_THROW(ReadBindPasswordFile(""), Exception);
}

TEST(ADConnectionTest, SettingsComeFromTheDirectorySectionOrADServer) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "pass", "pw\n");
  ::chmod((dir / "pass").c_str(), 0600);
  ServerOptions options;
  options.UseSSLforLDAP = false;
  options.Directory.BindUser = "svc@corp.test";
  options.Directory.BindPasswordFile = (dir / "pass").string();
  options.Directory.CAFile = "/etc/kx/ca.pem";

  auto settings = ADConnectionSettings(options, "dc1.corp.test");
  // Directory.Server is still empty here, so the argument is used, and the URI gets port 389 for
  // lack of one in the name.
  EXPECT_EQ(settings.server, "dc1.corp.test");
  EXPECT_FALSE(settings.use_ssl);
  EXPECT_EQ(settings.bind_password.view(), "pw");
  EXPECT_EQ(settings.ca_file, "/etc/kx/ca.pem");
  EXPECT_EQ(LdapUri(settings), "ldap://dc1.corp.test:389");

  // Now the option wins over the argument, and the port it names is kept in the URI.
  options.Directory.Server = "dc2.corp.test:1636";
  options.UseSSLforLDAP = true;
  settings = ADConnectionSettings(options, "dc1.corp.test");
  EXPECT_EQ(LdapUri(settings), "ldaps://dc2.corp.test:1636");

  options.Directory.Server.clear();
  EXPECT_THROW(ADConnectionSettings(options, ""), Exception);
  // A server is set again so that the missing account is what raises.
  options.Directory.Server = "dc2";
  options.Directory.BindUser.clear();
  EXPECT_THROW(ADConnectionSettings(options, ""), Exception);
}

}  // namespace
}  // namespace kx
