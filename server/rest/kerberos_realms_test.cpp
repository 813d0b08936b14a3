/*
 * Checks the mapping from domain to realm with a table that covers blank, mapped and unmapped
 * domains.
 */
#include "server/rest/kerberos_realms.h"

#include <gtest/gtest.h>

#include "server/core/base/server_options.h"

namespace kx {
namespace {

TEST(KerberosRealmsTest, DomainsMapThroughRealmsElseToTheirUpperCase) {
  KerberosOptions options;
  // With this set, the blank domains are answered from the options and the result does not depend
  // on the machine's krb5.conf.
  options.DefaultRealm = "CORP.EXAMPLE.COM";
  options.Realms = {{"CORP", "CORP.EXAMPLE.COM"}, {"LAB", "Lab.Example.Com"}};
  const struct {
    const char* domain;
    const char* realm;
  } cases[] = {
      {"", "CORP.EXAMPLE.COM"},
      {"  ", "CORP.EXAMPLE.COM"},
      {"corp", "CORP.EXAMPLE.COM"},
      {" Corp ", "CORP.EXAMPLE.COM"},
      {"lab", "Lab.Example.Com"},  // a mapped realm is taken as written
      {"sales.example.com", "SALES.EXAMPLE.COM"},
      {"SALES", "SALES"},
  };
  for (const auto& c : cases) EXPECT_EQ(RealmOfDomain(options, c.domain), c.realm) << '"' << c.domain << '"';
}

}  // namespace
}  // namespace kx
