/*
 * Runs the service set-up once per table row and compares the outcome with what the row expects. A
 * row chooses the back end, the keytab's mode and the service name; the test then looks at the
 * concrete types behind the interfaces, the list of unavailable names and the number of warnings.
 * The checks of type and list are paired, so a service that is replaced but still listed as
 * unavailable fails.
 */
#include "server/rest/identity_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "platform/graph/graph_http_connector.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/unavailable_services.h"
#include "server/rest/kerberos_account_check.h"
#include "server/rest/negotiate_authenticator.h"
#include "server/rest/pam_account_check.h"
#include "tests/support/shared_kerberos_realm.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

enum class Check { Unavailable, Kerberos, Pam };

struct ServicesCase {
  const char* name;
  const char* backend;
  mode_t keytab_mode;  // 0: no keytab file
  const char* service;
  bool negotiate;
  Check check;
  std::size_t warnings;
};

// The realm is requested before the first case, since cases with a keytab copy the realm's file.
class IdentityServices : public testing::TestWithParam<ServicesCase> {
protected:
  static void SetUpTestSuite() { test::TheKerberosRealm(); }
};

TEST_P(IdentityServices, AreSetUpFromTheKerberosSection) {
  const ServicesCase& c = GetParam();
  test::TempDir home;
  ServerOptions options = DefaultServerOptions(home.Path());
  options.Kerberos.Backend = c.backend;
  options.Kerberos.ServiceName = c.service;
  if (c.keytab_mode != 0) {
    // Every case works on its own copy, so changing the mode leaves the realm's keytab as it was.
    // The chmod sets the exact mode, whatever the copy inherited.
    std::filesystem::copy_file(test::TheKerberosRealm().keytab, options.Kerberos.Keytab);
    ASSERT_EQ(::chmod(options.Kerberos.Keytab.c_str(), c.keytab_mode), 0);
  }
  MemoryEventLog events;
  DebugLog debug;
  ServerEventLog log(events, debug);
  const NeighbourServices services = CreateNeighbourServices(options, log);

  const auto unavailable = [&](std::string_view name) {
    return std::find(services.unavailable.begin(), services.unavailable.end(), name) != services.unavailable.end();
  };
  // The factory must be callable even when Negotiate could not be set up; the object is then of
  // another type.
  const auto authenticator = services.sspi();
  EXPECT_EQ(dynamic_cast<NegotiateAuthenticator*>(authenticator.get()) != nullptr, c.negotiate);
  EXPECT_EQ(unavailable(kNegotiateServiceName), !c.negotiate);
  TkxNTLMAuthenticator* check = services.account_check.get();
  // The three casts are all checked against the one expected value, so a wrong type fails twice:
  // where it was expected and where it was not.
  EXPECT_EQ(dynamic_cast<KerberosAccountCheck*>(check) != nullptr, c.check == Check::Kerberos);
  EXPECT_EQ(dynamic_cast<PamAccountCheck*>(check) != nullptr, c.check == Check::Pam);
  EXPECT_EQ(dynamic_cast<UnavailableWindowsAccountCheck*>(check) != nullptr, c.check == Check::Unavailable);
  EXPECT_EQ(unavailable(kAccountCheckServiceName), c.check == Check::Unavailable);
  // The REST API stays a stand-in; Graph is the real connector, pointed at the configured roots.
  EXPECT_TRUE(unavailable(kRestServiceName));
  EXPECT_FALSE(unavailable(kGraphServiceName));
  const auto graph = services.graph();
  const auto* connector = dynamic_cast<GraphHttpConnector*>(graph.get());
  ASSERT_NE(connector, nullptr);
  EXPECT_EQ(connector->Endpoints().GraphRoot, options.Graph.GraphRoot);
  EXPECT_EQ(events.Entries().size(), c.warnings);
  for (const auto& entry : events.Entries()) EXPECT_EQ(entry.type, EVENTLOG_WARNING_TYPE);
}

// KerberosWithoutKeytab loses both services yet expects one warning, because they share one cause.
// PamWithoutKeytab loses Negotiate alone. UnknownBackEnd has a good keytab, so Negotiate works and
// the single warning is about the back end. An empty service name accepts whatever key the keytab
// holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityServices,
    testing::Values(
        ServicesCase{"KerberosWithItsKeytab", "kerberos", 0600, "kxserver/localhost", true, Check::Kerberos, 0},
        ServicesCase{"AnyKeyOfTheKeytab", "kerberos", 0600, "", true, Check::Kerberos, 0},
        ServicesCase{"BackEndInAnyLetterCase", "Kerberos", 0400, "kxserver/localhost@KX.TEST", true, Check::Kerberos,
                     0},
        ServicesCase{"PamWithAKeytab", "pam", 0600, "kxserver/localhost", true, Check::Pam, 0},
        ServicesCase{"PamWithoutKeytab", "PAM", 0, "kxserver/localhost", false, Check::Pam, 1},
        ServicesCase{"KerberosWithoutKeytab", "kerberos", 0, "kxserver/localhost", false, Check::Unavailable, 1},
        ServicesCase{"KeytabWithoutTheServicesKey", "kerberos", 0600, "other/localhost", false, Check::Unavailable, 1},
        ServicesCase{"KeytabOthersMayRead", "kerberos", 0644, "kxserver/localhost", false, Check::Unavailable, 1},
        ServicesCase{"UnknownBackEnd", "ldap", 0600, "kxserver/localhost", true, Check::Unavailable, 1}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kx
