// kx_server as it is installed: deployment.ini read at start, its transport key in force on the
// wire, and a file other users may write refused with a clear message.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "tests/support/build_paths.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

// A key unlike the built-in one: bytes 0x10, 0x11, ... 0x2F.
TKey256 ConfiguredKey() {
  TKey256 key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<Byte>(0x10 + i);
  return key;
}

// Writes the high half of each byte first, so 0x1F becomes "1F" and the 32 bytes give 64 digits.
std::string Hex(const TKey256& key) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (Byte b : key) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

// Must run before Start(), as the server reads the file when it starts. The chmod after the write
// sets the exact mode whatever the umask is. A failed assertion here leaves this helper, not the
// calling test.
void WriteDeployment(const test::ServerProcess& server, const std::string& text, mode_t mode) {
  const auto file = server.Home() / "deployment.ini";
  test::WriteFileBytes(file, text);
  ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

TEST(ServerStart, TheTransportKeyOfDeploymentIniIsInForce) {
  test::ServerProcess server(test::ServerProgram());
  WriteDeployment(server, "[Deployment]\r\nInitialTransportKey=" + Hex(ConfiguredKey()) + "\r\n", 0600);
  ASSERT_TRUE(server.Start()) << server.Output();

  ProtocolClient configured(30s);
  configured.Connect("127.0.0.1", server.Port());
  // Set before the exchange, because the exchange itself already travels under this key.
  configured.SetKey(ConfiguredKey(), false);
  ASSERT_NO_THROW(configured.ExchangeKeys());
  EXPECT_EQ(configured.TransportMode("1").GetText(), "1");

  // Under the built-in key the server cannot read the request: no answer, the connection ends.
  ProtocolClient builtin(30s);
  builtin.Connect("127.0.0.1", server.Port());
  // Makes sure this client really holds the built-in key; otherwise the closed connection below
  // would prove nothing about it.
  ASSERT_EQ(builtin.Key(), Deployment().initial_transport_key);
  builtin.Send(MakePacket(kRequestTransportMode, "07"));
  EXPECT_TRUE(builtin.WaitForClose(30s));

  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

// The counterpart of the test above: with no file written and no SetKey() call, server and client
// must meet on the same default key.
TEST(ServerStart, WithoutDeploymentIniTheBuiltInKeyIsUsed) {
  test::ServerProcess server(test::ServerProgram());
  ASSERT_TRUE(server.Start()) << server.Output();
  ProtocolClient client(30s);
  client.Connect("127.0.0.1", server.Port());
  EXPECT_NO_THROW(client.ExchangeKeys());
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST(ServerStart, DeploymentIniThatOthersMayWriteStopsTheStart) {
  // 0620 lets the group write and 0602 lets all others write, so each permission bit is shown to
  // stop the start by itself. The trace prints the mode in decimal: 400 for 0620 and 386 for 0602.
  for (const mode_t mode : {0620, 0602}) {
    SCOPED_TRACE(mode);
    test::ServerProcess server(test::ServerProgram());
    WriteDeployment(server, "[Deployment]\r\nInitialTransportKey=" + Hex(ConfiguredKey()) + "\r\n", mode);
    EXPECT_FALSE(server.Start());
    // Start() returning false could also mean a server that hangs; a present exit status shows
    // that the process ended, and it must be there before it is read.
    ASSERT_TRUE(server.ExitStatus().has_value());
    EXPECT_NE(*server.ExitStatus(), 0);
    const std::string output = server.Output();
    EXPECT_NE(output.find("The server does not start"), std::string::npos) << output;
    EXPECT_NE(output.find("deployment.ini may be written by users other than its owner"), std::string::npos) << output;
  }
}

TEST(ServerStart, DeploymentIniThatOthersMayReadIsUsedWithAWarning) {
  test::ServerProcess server(test::ServerProgram());
  // 0644 adds reading for group and others but no writing, so the start goes on.
  WriteDeployment(server, "[Deployment]\r\nInitialTransportKey=" + Hex(ConfiguredKey()) + "\r\n", 0644);
  ASSERT_TRUE(server.Start()) << server.Output();
  ProtocolClient client(30s);
  client.Connect("127.0.0.1", server.Port());
  // An exchange under the configured key shows that the file was applied and not just skipped with
  // a warning.
  client.SetKey(ConfiguredKey(), false);
  EXPECT_NO_THROW(client.ExchangeKeys());
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_NE(server.Output().find("warning: deployment.ini may be read by other users"), std::string::npos)
      << server.Output();
}

}  // namespace
}  // namespace kx
