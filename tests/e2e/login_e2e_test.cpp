// Log-ins over the wire against the built kx_server: the console as the built-in administrator
// with the initial password, a client as a user seeded into the settings file, and the lines
// both leave in the server's log.

#include <gtest/gtest.h>

#include <chrono>

#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/storage/document/access_rights.h"
#include "tests/support/build_paths.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

// Three sessions log in one after another from different loopback addresses: the console as
// administrator, ann with her password, and a third that gives a wrong password for ann and must
// see its connection closed. The log is read once the server has stopped, and HasLine looks for a
// substring in any line, whatever the order, so the address in each pattern ties a line to its
// session.
bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(LoginE2E, TheConsoleAsAdminAndAClientAsASeededUser) {
  test::ServerProcess server(test::ServerProgram());
  test::SeedSettingsFile(server.Home(), [](TKVLServerSettingsStorage& s) { test::AddPasswordUser(s, "ann", "ann-secret"); });
  ASSERT_TRUE(server.Start()) << server.Output();

  ProtocolClient console(30s);
  console.Connect("127.0.0.1", server.Port());
  console.ExchangeKeys();
  const TCSDataPacket admin = console.Request(
      MakePacket(kRequestServerManagerLogin, "{}", "admin", Deployment().initial_admin_password));
  EXPECT_EQ(admin.dwResult, kStatusOK) << admin.GetText();
  // The administrator's log-in answers with the user ID, while the client's below answers with a
  // plain OK.
  EXPECT_EQ(admin.GetText(), kAdminUserID);

  ProtocolClient client(30s);
  client.Connect("127.0.0.1", server.Port(), "127.0.0.2");
  client.ExchangeKeys();
  const TCSDataPacket ann = client.Request(MakePacket(kRequestClientLogin, "{}", "ann", "ann-secret"));
  EXPECT_EQ(ann.dwResult, kStatusOK) << ann.GetText();
  EXPECT_EQ(ann.GetText(), "OK");

  ProtocolClient intruder(30s);
  intruder.Connect("127.0.0.1", server.Port(), "127.0.0.3");
  intruder.ExchangeKeys();
  const TCSDataPacket refused = intruder.Request(MakePacket(kRequestClientLogin, "{}", "ann", "guess"));
  EXPECT_EQ(refused.dwResult, kStatusReconnect);
  // The test keeps its end open, so this waits for the server to close the connection.
  EXPECT_TRUE(intruder.WaitForClose(30s));

  EXPECT_EQ(server.Stop(), 0) << server.Output();
  const auto lines = server.LogLines();
  // The leading space keeps 601 from matching the end of a longer number such as 1601.
  EXPECT_TRUE(HasLine(lines, " 601 [kx@2020 user=\"admin\" ip=\"127.0.0.1\"")) << server.Output();
  EXPECT_TRUE(HasLine(lines, " 101 [kx@2020 user=\"ann\" ip=\"127.0.0.2\""));
  // The refused log-in has the same number as ann's, but its user field is empty, so the name that
  // was tried is not expected there.
  EXPECT_TRUE(HasLine(lines, " 101 [kx@2020 user=\"\" ip=\"127.0.0.3\""));
}

}  // namespace
}  // namespace kx
