// Windows accounts against the built kx_server and a real MIT KDC: the password log-in of a
// directory user checked by Kerberos, and the integrated log-in with a ticket (SPNEGO tokens
// inside the two single-sign-on requests).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/client/protocol_client.h"
#include "core/model/settings_storage.h"
#include "platform/os_error_text.h"
#include "tests/support/build_paths.h"
#include "tests/support/gss_client.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/shared_kerberos_realm.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kJdoe = std::string(test::kRealmUser) + "@" + test::kRealmName;
const std::string kAsmith = std::string(test::kRealmSecondUser) + "@" + test::kRealmName;
const std::string kService = std::string(test::kRealmService) + "@" + test::kRealmName;

// A log line of a successful log-in (event 101, facility 4, severity 6) of the user from ip.
bool LoggedIn(const std::vector<std::string>& lines, const std::string& user, const std::string& ip) {
  const std::string part = " 101 [kx@2020 user=\"" + user + "\" ip=\"" + ip + "\"";
  for (const auto& line : lines) {
    if (line.starts_with("<38>1 ") && line.find(part) != std::string::npos) return true;
  }
  return false;
}

class NegotiateE2E : public testing::Test {
protected:
  static void SetUpTestSuite() { test::TheKerberosRealm(); }

  // jdoe and asmith as directory users of the domain corp (AuthMode 6), which the [Kerberos]
  // section maps to the test realm; the keytab in its default place in the home folder.
  void StartServer(std::int32_t failed_logins = 3) {
    const fs::path keytab = server_.Home() / "kxserver.keytab";
    fs::copy_file(test::TheKerberosRealm().keytab, keytab);
    fs::permissions(keytab, fs::perms::owner_read | fs::perms::owner_write);
    std::string ini = test::ReadFileBytes(server_.Home() / "kxserver.ini");
    ini += "[Kerberos]\r\nServiceName=" + std::string(test::kRealmService) + "\r\nRealms=CORP=" + test::kRealmName +
           "\r\n";
    test::WriteFileBytes(server_.Home() / "kxserver.ini", ini);
    for (const auto& [name, value] : test::TheKerberosRealm().realm.Environment()) server_.SetEnvironment(name, value);
    test::SeedSettingsFile(server_.Home(), [&](TKVLServerSettingsStorage& s) {
      s.UseSingleSignOn = true;
      s.FailedLogins = failed_logins;
      for (const char* name : {test::kRealmUser, test::kRealmSecondUser}) {
        TKVLUserObject& user = s.Users.Add();
        user.SetName(name);
        user.SetAuthMode(kAuthModeDirectory);
        user.SetAdsPath(std::string("LDAP://CN=") + name + ",CN=Users,DC=corp");
      }
    });
    ASSERT_TRUE(server_.Start()) << server_.Output();
  }

  std::unique_ptr<ProtocolClient> Connect(const std::string& local_address) {
    auto client = std::make_unique<ProtocolClient>(30s);
    client->Connect("127.0.0.1", server_.Port(), local_address);
    client->ExchangeKeys();
    return client;
  }

  // A session request whose code no handler serves yet: a logged-in session passes the session
  // check and the request reaches the routing, which logs the unknown code and answers nothing;
  // any other session is answered with status 1 and closed.
  bool SessionRequestServed(ProtocolClient& client) {
    client.Send(MakePacket(kRequestDisconnectUser, "", test::kRealmSecondUser));
    const std::string unknown_code = SysErrorMessage(ERROR_INVALID_PARAMETER);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      TCSDataPacket answer;
      switch (client.Read(answer, 100ms)) {
        case ProtocolClient::ReadResult::Packet: return answer.dwResult != kStatusReconnect;
        case ProtocolClient::ReadResult::Closed: return false;
        case ProtocolClient::ReadResult::TimedOut:
          if (server_.Output().find(unknown_code) != std::string::npos) return true;
          break;
      }
    }
    return false;
  }

  test::ServerProcess server_{test::ServerProgram()};
};

TEST_F(NegotiateE2E, ADirectoryUserLogsInWithItsKerberosPassword) {
  StartServer(/*failed_logins=*/2);
  auto jdoe = Connect("127.0.0.2");
  const TCSDataPacket ok = jdoe->Request(
      MakePacket(kRequestClientLogin, "{}", test::kRealmUser, test::kRealmUserPassword));
  EXPECT_EQ(ok.dwResult, kStatusOK) << ok.GetText();
  EXPECT_EQ(ok.GetText(), "OK");
  // A log-in name with the domain: the domain's realm is asked.
  auto asmith = Connect("127.0.0.3");
  const TCSDataPacket with_domain = asmith->Request(MakePacket(
      kRequestClientLogin, "{}", std::string("CORP\\") + test::kRealmSecondUser, test::kRealmSecondUserPassword));
  EXPECT_EQ(with_domain.dwResult, kStatusOK) << with_domain.GetText();
  asmith.reset();
  jdoe.reset();

  // Wrong passwords count: the first is refused as such, the second reaches the limit of 2.
  const std::pair<const char*, std::string> attempts[] = {
      {"Wrong-1", SysErrorMessage(ERROR_LOGON_FAILURE)},
      {"Wrong-2", "User made 2 failed attempts to login and has been disabled."},
  };
  for (const auto& [password, expected] : attempts) {
    auto client = Connect("127.0.0.4");
    const TCSDataPacket refused = client->Request(
        MakePacket(kRequestClientLogin, "{}", test::kRealmSecondUser, password));
    EXPECT_EQ(refused.dwResult, kStatusReconnect);
    EXPECT_EQ(refused.GetText(), expected);
    EXPECT_TRUE(client->WaitForClose(30s));
  }
  auto late = Connect("127.0.0.4");
  const TCSDataPacket disabled = late->Request(
      MakePacket(kRequestClientLogin, "{}", test::kRealmSecondUser, test::kRealmSecondUserPassword));
  EXPECT_EQ(disabled.GetText(), SysErrorMessage(ERROR_ACCOUNT_DISABLED));

  ASSERT_EQ(server_.Stop(), 0) << server_.Output();
  TKVLServerSettingsStorage saved;
  ASSERT_TRUE(saved.LoadFromFile(server_.Home() / "Data" / "kvl_srv.cfg"));
  const auto* user = static_cast<TKVLUserObject*>(saved.Users.FindByName(test::kRealmSecondUser));
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->FailedAttempts, 2);
  EXPECT_TRUE(user->Disabled());
  EXPECT_TRUE(LoggedIn(server_.LogLines(), test::kRealmUser, "127.0.0.2"));
}

TEST_F(NegotiateE2E, AClientWithATicketLogsInWithoutAPassword) {
  StartServer();
  auto client = Connect("127.0.0.2");
  test::GssClient gss(kJdoe, test::kRealmUserPassword, kService);
  const TCSDataPacket challenge = client->Request(MakePacket(kRequestSSPIChallenge, "", gss.Step(), test::kRealmUser));
  ASSERT_EQ(challenge.dwResult, kStatusOK) << challenge.GetText();
  EXPECT_EQ(challenge.GetText(), "OK");
  // The server's answer proves to the client that it holds the service's key.
  const std::string next = gss.Step(challenge.GetData());
  EXPECT_TRUE(gss.Complete());
  const TCSDataPacket login = client->Request(MakePacket(kRequestSSPILogin, "{}", next));
  ASSERT_EQ(login.dwResult, kStatusOK) << login.GetText();
  EXPECT_EQ(login.GetText(), "OK");
  EXPECT_TRUE(SessionRequestServed(*client));
  EXPECT_TRUE(client->IsOpen());

  EXPECT_EQ(server_.Stop(), 0) << server_.Output();
  EXPECT_TRUE(LoggedIn(server_.LogLines(), test::kRealmUser, "127.0.0.2"));
}

TEST_F(NegotiateE2E, NoOneIsLoggedInWithoutTheLogInStepOfTheirOwnTicket) {
  StartServer();
  {
    // A challenge alone.
    auto client = Connect("127.0.0.2");
    test::GssClient gss(kJdoe, test::kRealmUserPassword, kService);
    const TCSDataPacket challenge = client->Request(
        MakePacket(kRequestSSPIChallenge, "", gss.Step(), test::kRealmUser));
    ASSERT_EQ(challenge.dwResult, kStatusOK) << challenge.GetText();
    EXPECT_FALSE(SessionRequestServed(*client));
    EXPECT_TRUE(client->WaitForClose(30s));
  }
  {
    // asmith's ticket claiming to be jdoe.
    auto client = Connect("127.0.0.3");
    test::GssClient gss(kAsmith, test::kRealmSecondUserPassword, kService);
    const TCSDataPacket challenge = client->Request(
        MakePacket(kRequestSSPIChallenge, "", gss.Step(), test::kRealmUser));
    ASSERT_EQ(challenge.dwResult, kStatusOK) << challenge.GetText();
    const TCSDataPacket login = client->Request(MakePacket(kRequestSSPILogin, "{}", gss.Step(challenge.GetData())));
    EXPECT_EQ(login.dwResult, kStatusReconnect);
    EXPECT_EQ(login.GetText(), SysErrorMessage(ERROR_LOGON_TYPE_NOT_GRANTED));
    EXPECT_TRUE(client->WaitForClose(30s));
  }
  {
    // The log-in step without a challenge.
    auto client = Connect("127.0.0.4");
    const TCSDataPacket login = client->Request(MakePacket(kRequestSSPILogin, "{}", ""));
    EXPECT_EQ(login.dwResult, kStatusReconnect);
    EXPECT_TRUE(client->WaitForClose(30s));
  }
  EXPECT_EQ(server_.Stop(), 0) << server_.Output();
  const auto lines = server_.LogLines();
  for (const char* ip : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    EXPECT_FALSE(LoggedIn(lines, test::kRealmUser, ip)) << ip;
    EXPECT_FALSE(LoggedIn(lines, "", ip)) << ip;
  }
}

}  // namespace
}  // namespace kx
