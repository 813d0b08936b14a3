// The console's server administration over the wire against the built kx_server: it changes the
// options (a new port and the language), restarts the server, connects again on the new port and
// sees them; replaces the client local policy; pauses and continues. What the server stored is
// read back from kxserver.ini and Data/default.localpolicy.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "core/base/deployment.h"
#include "core/base/stream.h"
#include "core/base/xml_node.h"
#include "core/client/protocol_client.h"
#include "core/model/local_policy.h"
#include "core/model/settings_storage.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/smtp_peer.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

void ConsoleLogin(ProtocolClient& console, std::uint16_t port) {
  console.Connect("127.0.0.1", port);
  console.ExchangeKeys();
  const TCSDataPacket login =
      console.Request(MakePacket(kRequestServerManagerLogin, "{}", "admin", Deployment().initial_admin_password));
  ASSERT_EQ(login.dwResult, kStatusOK) << login.GetText();
}

XmlNode Section(XmlDocument& document, const std::string& text, const std::string& name) {
  document.LoadFromString(text);
  return document.DocumentElement().ChildNode(name);
}

// The mail sender takes the SMTP settings the console saves at once, without a restart: a rule's
// mail that had nowhere to go before the change reaches the mail server after it.
TEST(ServerAdminE2E, SmtpSettingsSavedByTheConsoleReachTheMailSenderAtOnce) {
  test::SmtpPeer peer;
  peer.Start();
  test::ServerProcess server(test::ServerProgram());
  ASSERT_TRUE(server.Start()) << server.Output();
  ProtocolClient console(30s);
  ConsoleLogin(console, server.Port());
  const TCSDataPacket rule = console.Request(MakePacket(
      0x16051, "", R"(<Client AlertType="10"><Recipients><Recipient Email="audit@x.test"/></Recipients></Client>)"));
  ASSERT_EQ(rule.dwResult, kStatusOK) << rule.GetText();

  const std::string smtp = "<KXServerInfo><ServerOptions><SMTP SMTPServer=\"127.0.0.1\" SMTPPort=\"" +
                           std::to_string(peer.Port()) +
                           "\" SenderEMail=\"server@kx.test\" UseSSL=\"false\" UseTLS=\"0\" AuthenticationType=\"0\"/>"
                           "</ServerOptions></KXServerInfo>";
  const TCSDataPacket saved = console.Request(MakePacket(kRequestSetServerOptions, "", smtp));
  ASSERT_EQ(saved.dwResult, kStatusOK) << saved.GetText();

  const TCSDataPacket group = console.Request(MakePacket(0x16031, "Auditors", "<Group Description=\"Audit\"/>"));
  ASSERT_EQ(group.dwResult, kStatusOK) << group.GetText();
  ASSERT_TRUE(peer.WaitForMessages(1, 60s)) << server.Output();
  const auto messages = peer.Messages();
  EXPECT_EQ(messages[0].rcpt_to, std::vector<std::string>{"audit@x.test"});
  EXPECT_NE(messages[0].body.find("Auditors"), std::string::npos) << messages[0].body;
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST(ServerAdminE2E, OptionsChangedByTheConsoleHoldAfterARestartOnTheNewPort) {
  test::ServerProcess server(test::ServerProgram());
  ASSERT_TRUE(server.Start()) << server.Output();
  const std::uint16_t new_port = test::FreeLoopbackPort();
  {
    ProtocolClient console(30s);
    ConsoleLogin(console, server.Port());
    const TCSDataPacket fetched = console.Request(MakePacket(kRequestGetServerConfig));
    ASSERT_EQ(fetched.dwResult, kStatusOK) << fetched.GetText();
    XmlDocument document;
    ASSERT_TRUE(Section(document, fetched.GetData(), "ServerOptions"));

    const std::string options = "<KXServerInfo><ServerOptions><Server Language=\"2\" PortNumber=\"" +
                                std::to_string(new_port) + "\"/></ServerOptions></KXServerInfo>";
    const TCSDataPacket saved = console.Request(MakePacket(kRequestSetServerOptions, "", options));
    ASSERT_EQ(saved.dwResult, kStatusOK) << saved.GetText();
    const std::string ini = ReadFile(server.Home() / "kxserver.ini");
    EXPECT_NE(ini.find("PortNumber=" + std::to_string(new_port)), std::string::npos) << ini;
    EXPECT_NE(ini.find("Language=2"), std::string::npos) << ini;

    // A bad value changes nothing.
    const std::string bad_options =
        "<KXServerInfo><ServerOptions><Server Language=\"x\"/></ServerOptions></KXServerInfo>";
    const TCSDataPacket bad = console.Request(MakePacket(kRequestSetServerOptions, "", bad_options));
    EXPECT_EQ(bad.dwResult, kStatusFailed);

    // The restart closes the console's connection; the answer may or may not arrive.
    try {
      console.Request(MakePacket(kRequestRestartServer));
    } catch (const std::exception&) {
    }
  }
  // The listener came back on the new port.
  ASSERT_TRUE(WaitFor([&] {
    try {
      ProtocolClient probe(5s);
      probe.Connect("127.0.0.1", new_port);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  })) << server.Output();
  ProtocolClient console(30s);
  ConsoleLogin(console, new_port);
  const TCSDataPacket fetched = console.Request(MakePacket(kRequestGetServerConfig));
  ASSERT_EQ(fetched.dwResult, kStatusOK) << fetched.GetText();
  XmlDocument document;
  const XmlNode options = Section(document, fetched.GetData(), "ServerOptions");
  ASSERT_TRUE(options);
  EXPECT_EQ(options.ChildNode("Server").Attribute("Language"), "2");
  EXPECT_EQ(options.ChildNode("Server").Attribute("PortNumber"), std::to_string(new_port));
  XmlDocument info;
  EXPECT_EQ(Section(info, fetched.GetData(), "ServerInfo").ChildNode("Server").Attribute("Port"),
            std::to_string(new_port));

  // Pause and continue keep the console.
  EXPECT_EQ(console.Request(MakePacket(kRequestPauseServer)).dwResult, kStatusOK);
  EXPECT_EQ(console.Request(MakePacket(kRequestPauseServer)).dwResult, kStatusPaused);
  EXPECT_EQ(console.Request(MakePacket(kRequestContinueServer)).dwResult, kStatusOK);

  // A new client local policy is on disk at once, under the administrator's token.
  MemoryStream bytes;
  {
    TPolicyContainer policy;
    policy.Active = true;
    policy.MasterPassword.MinLength = 21;
    policy.SaveToStream(bytes);
  }
  const TCSDataPacket replaced = console.Request(MakePacket(kRequestSetLocalPolicy, "", bytes.ToString()));
  ASSERT_EQ(replaced.dwResult, kStatusOK) << replaced.GetText();
  TPolicyContainer on_disk;
  ASSERT_TRUE(on_disk.LoadFromFile(server.Home() / "Data" / "default.localpolicy"));
  EXPECT_EQ(on_disk.MasterPassword.MinLength, 21);
  EXPECT_FALSE(on_disk.Token.empty());
  const TCSDataPacket fetched_policy = console.Request(MakePacket(kRequestGetLocalPolicy, "client-token"));
  ASSERT_EQ(fetched_policy.dwResult, kStatusOK) << fetched_policy.GetText();
  TPolicyContainer served;
  MemoryStream in(fetched_policy.GetData());
  served.LoadFromStream(in);
  EXPECT_EQ(served.Token, "client-token");
  EXPECT_EQ(served.MasterPassword.MinLength, 21);

  // A stop asked by the console itself ends the listener (the process keeps running).
  try {
    console.Request(MakePacket(kRequestStopServer));
  } catch (const std::exception&) {
  }
  EXPECT_TRUE(WaitFor([&] {
    try {
      ProtocolClient probe(2s);
      probe.Connect("127.0.0.1", new_port);
      return false;
    } catch (const std::exception&) {
      return true;
    }
  }));
  EXPECT_FALSE(server.ExitStatus().has_value());
}

TEST(ServerAdminE2E, AUsersOwnNewPasswordLogsInAfterARestart) {
  test::ServerProcess server(test::ServerProgram());
  test::SeedSettingsFile(server.Home(), [](TKVLServerSettingsStorage& s) {
    test::AddPasswordUser(s, "erin", "old-secret").MustChangePass = true;
  });
  ASSERT_TRUE(server.Start()) << server.Output();
  const auto login = [&](const std::string& password) {
    ProtocolClient client(30s);
    client.Connect("127.0.0.1", server.Port());
    client.ExchangeKeys();
    return client.Request(MakePacket(kRequestClientLogin, "{}", "erin", password)).dwResult;
  };
  {
    ProtocolClient erin(30s);
    erin.Connect("127.0.0.1", server.Port());
    erin.ExchangeKeys();
    // Logged in, told to change the password.
    ASSERT_EQ(erin.Request(MakePacket(kRequestClientLogin, "{}", "erin", "old-secret")).dwResult,
              kStatusMustChangePassword);
    const TCSDataPacket wrong = erin.Request(
        MakePacket(kRequestChangeMasterPassword, ProtectString("nope") + "\n" + ProtectString("new-secret")));
    EXPECT_EQ(wrong.dwResult, kStatusFailed);
    const TCSDataPacket changed = erin.Request(
        MakePacket(kRequestChangeMasterPassword, ProtectString("old-secret") + "\n" + ProtectString("new-secret")));
    ASSERT_EQ(changed.dwResult, kStatusOK) << changed.GetText();
    EXPECT_EQ(changed.GetText(), "");
  }
  ProtocolClient console(30s);
  ConsoleLogin(console, server.Port());
  try {
    console.Request(MakePacket(kRequestRestartServer));
  } catch (const std::exception&) {
  }
  // The restart runs after the answer: until its stop has closed the console's session, a log-in
  // could still reach the server before the restart, or be cut by it.
  ASSERT_TRUE(WaitFor([&] {
    try {
      console.Request(MakePacket(kRequestGetServerConfig));
      return false;
    } catch (const std::exception&) {
      return true;
    }
  })) << server.Output();
  ASSERT_TRUE(WaitFor([&] {
    try {
      return login("new-secret") == kStatusOK;  // not 23 any more: the flag was cleared and saved
    } catch (const std::exception&) {
      return false;
    }
  })) << server.Output();
  EXPECT_NE(login("old-secret"), kStatusOK);
}

}  // namespace
}  // namespace kx
