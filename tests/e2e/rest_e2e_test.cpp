// The REST API of the built kx_server, driven by curl: a web client logs in with a password and
// a second factor (the QR image fetched and decoded on the way), stays authorized by bearer token
// or client id, and logs out; over plain HTTP and over TLS with the version range in force.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/text_case.h"
#include "core/model/otp_authenticator.h"
#include "tests/support/build_paths.h"
#include "tests/support/login_users.h"
#include "tests/support/qr_decode.h"
#include "tests/support/server_process.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/test_certificates.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, which Curl relies on when a run wrote no
// headers or no body.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The REST listener starts just after the TCP listener the harness waits for.
bool WaitForListener(std::uint16_t port, std::chrono::seconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Each try uses a new socket, closed whether or not it connected, and a failed try waits 50 ms.
  // A successful connection sends nothing; it only shows that the port is listening.
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The result of one curl run. A status of 0 means that no usable HTTP status line arrived;
// exit_code then tells whether curl itself failed.
struct CurlAnswer {
  int exit_code = -1;
  int status = 0;
  std::string status_line;
  std::string body;
  // The server puts a JSON object in the status line after the code, so a line such as HTTP/1.1
  // 459 {"error":"/v1.0/temp/a.png"} yields /v1.0/temp/a.png. Without a brace the result is empty;
  // JSON without the error key throws.
  std::string error() const {
    const auto brace = status_line.find('{');
    if (brace == std::string::npos) return {};
    return nlohmann::json::parse(status_line.substr(brace)).at("error").get<std::string>();
  }
};

// StartServer has to run first, since it sets the port and scheme from which Curl builds its URLs.
// LogInWithSecondFactor then leaves the token and client id that the tests send as headers.
class RestE2E : public ::testing::Test {
protected:
  // The extra lines land in the [Settings] section, so each needs its own line end. The callback
  // runs after the defaults are set and can override them, as the mailed code test does with
  // TwoFactorMode.
  void StartServer(const std::string& extra_ini, bool tls,
                   const std::function<void(TKVLServerSettingsStorage&)>& settings = {}) {
    rest_port_ = test::FreeLoopbackPort();
    scheme_ = tls ? "https" : "http";
    // Any ini already in the home folder is replaced, so the harness's own port has to be written
    // again. The temporary stream closes at the end of the statement, which puts the file on disk
    // before the server starts.
    std::ofstream(server_.Home() / "kxserver.ini", std::ios::trunc)
        << "[Settings]\r\nPortNumber=" << server_.Port() << "\r\nIPv=1\r\nPortREST=" << rest_port_ << "\r\n"
        << extra_ini;
    test::SeedSettingsFile(server_.Home(), [&settings](TKVLServerSettingsStorage& s) {
      s.SupportWebClient = true;
      s.TwoFactorEnabled = true;
      s.TwoFactorMode = 0;
      test::AddPasswordUser(s, "ann", "ann-secret");
      if (settings) settings(s);
    });
    ASSERT_TRUE(server_.Start()) << server_.Output();
    ASSERT_TRUE(WaitForListener(rest_port_, std::chrono::seconds(60))) << server_.Output();
  }

  CurlAnswer Curl(const std::string& path, const std::vector<std::string>& headers,
                  const std::vector<std::string>& options = {}) {
    // Both files are reused by each call. Removing them first keeps a failed run from showing the
    // previous answer.
    const fs::path head = work_.Path() / "head.txt", body = work_.Path() / "body.bin";
    fs::remove(head);
    fs::remove(body);
    // curl is run without its fail option, so a 4xx answer still ends with exit code 0 and the
    // tests can read its status and body.
    std::vector<std::string> argv{"/usr/bin/curl", "-s", "--max-time", "30", "-D", head.string(), "-o", body.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const auto& h : headers) argv.insert(argv.end(), {"-H", h});
    argv.push_back(scheme_ + "://127.0.0.1:" + std::to_string(rest_port_) + path);
    CurlAnswer answer;
    answer.exit_code = test::RunProgram(argv);
    const std::string text = ReadAll(head);
    answer.status_line = text.substr(0, text.find("\r\n"));
    // In "HTTP/1.1 459 ..." the version fills positions 0 to 7 and the code positions 9 to 11. A
    // line of 12 characters or fewer leaves the status at 0.
    if (answer.status_line.size() > 12) answer.status = std::stoi(answer.status_line.substr(9, 3));
    answer.body = ReadAll(body);
    return answer;
  }

  // Log-in with the second factor: 459 and the QR image, the secret read from it, the code.
  void LogInWithSecondFactor(const std::vector<std::string>& tls_options) {
    // Without a code the log-in is answered with 459, and the error text is the path of the QR
    // image. The image is then fetched without any log-in headers.
    const CurlAnswer first = Curl("/v1.0/login", {"user: ann", "pass: ann-secret"}, tls_options);
    ASSERT_EQ(first.status, 459) << first.status_line << " curl " << first.exit_code;
    const std::string qr_path = first.error();
    ASSERT_TRUE(qr_path.starts_with("/v1.0/temp/")) << qr_path;
    const CurlAnswer image = Curl(qr_path, {}, tls_options);
    ASSERT_EQ(image.status, 200);
    const fs::path png = work_.Path() / "qr.png";
    std::ofstream(png, std::ios::binary) << image.body;
    const auto uri = test::DecodeQRImage(png);
    ASSERT_TRUE(uri.has_value());
    ASSERT_TRUE(uri->starts_with("otpauth://totp/Kelvane:ann?secret=")) << *uri;
    // The start of the URI was checked above, so the secret is its first parameter and ends at the
    // first ampersand. With ?secret=ABCD&... "secret=" stands at 27 and the ampersand at 38,
    // giving 38 - 27 - 7 = 4 characters from position 34.
    const std::string secret = uri->substr(uri->find("secret=") + 7, uri->find('&') - uri->find("secret=") - 7);

    EXPECT_EQ(Curl("/v1.0/login", {"user: ann", "pass: ann-secret", "tfacode: 000000"}, tls_options).status, 460);
    // The code is computed from the secret read off the image, so a 200 shows that the image
    // carries the secret the server checks against.
    const CurlAnswer ok = Curl("/v1.0/login", {"user: ann", "pass: ann-secret",
                                               "tfacode: " + TkxOTPAuthenticator::GetOTP(secret, -1)},
                               tls_options);
    ASSERT_EQ(ok.status, 200) << ok.status_line;
    const auto json = nlohmann::json::parse(ok.body);
    token_ = json.at("access_token");
    client_id_ = json.at("client_id");
  }

  test::ServerProcess server_{test::ServerProgram()};
  test::TempDir work_;
  std::uint16_t rest_port_ = 0;
  std::string scheme_;
  std::string token_, client_id_;
};

TEST_F(RestE2E, AWebClientLogsInWithASecondFactorStaysAuthorizedAndLogsOut) {
  // An ASSERT inside a helper leaves only that helper. The wrapper stops the test as well, so it
  // does not go on without a server or a token.
  ASSERT_NO_FATAL_FAILURE(StartServer("", false));
  ASSERT_NO_FATAL_FAILURE(LogInWithSecondFactor({}));
  // An unknown command serves as the probe for authorization: a request that is let in gets this
  // text, while one that is not gets "Authentication required." as after the log-out below.
  EXPECT_EQ(Curl("/v1.0/nosuch", {"Authorization: Bearer " + token_}).error(), "Unknown API command");
  EXPECT_EQ(Curl("/v1.0/nosuch", {"client_id: " + client_id_, "access_token: " + token_}).error(),
            "Unknown API command");
  EXPECT_EQ(Curl("/v1.0/file/ico7.png", {}).status, 200);
  EXPECT_EQ(Curl("/v1.0/logout", {"client_id: " + client_id_, "access_token: " + token_}).status, 200);
  EXPECT_TRUE(Curl("/v1.0/nosuch", {"client_id: " + client_id_, "access_token: " + token_})
                  .error()
                  .ends_with("Authentication required."));
  EXPECT_EQ(server_.Stop(), 0) << server_.Output();
  bool logged_in = false;
  for (const auto& line : server_.LogLines()) logged_in |= line.find(" 101 [kx@2020 user=\"ann\" ip=\"127.0.0.1\"") != std::string::npos;
  EXPECT_TRUE(logged_in);
}

TEST_F(RestE2E, OverTlsWithinTheConfiguredVersions) {
  const test::TestPki pki = test::MakeTestPki(work_.Path() / "pki");
  // The certificates must exist before this call because their paths go into the ini. Minimum and
  // maximum are equal, which leaves a single version allowed.
  ASSERT_NO_FATAL_FAILURE(StartServer("UseSSLforREST=1\r\nSSLCertFileREST=" + pki.server_certificate.string() +
                                          "\r\nSSLKeyFileREST=" + pki.server_key.string() +
                                          "\r\nSSLMinVersionREST=4\r\nSSLMaxVersionREST=4\r\n",
                                      true));
  const std::vector<std::string> tls{"--cacert", pki.ca_certificate.string()};
  ASSERT_NO_FATAL_FAILURE(LogInWithSecondFactor(tls));
  EXPECT_EQ(Curl("/v1.0/nosuch", {"Authorization: Bearer " + token_}, tls).error(), "Unknown API command");
  // TLS 1.2 only: a client that insists on 1.3 is refused.
  const CurlAnswer tls13 = Curl("/v1.0/file/ico0.png", {}, {"--cacert", pki.ca_certificate.string(), "--tlsv1.3"});
  // The CA is passed here too, so an unknown issuer is not the cause of the failure. Status 0
  // shows that curl ended before any HTTP answer.
  EXPECT_NE(tls13.exit_code, 0);
  EXPECT_EQ(tls13.status, 0);
  // The prepared copies live in the Cert folder.
  EXPECT_TRUE(fs::exists(server_.Home() / "Cert" / (pki.server_key.stem().string() + ".key")));
}

TEST_F(RestE2E, AnEmailedCodeLogsAWebClientIn) {
  test::SmtpPeer peer;
  peer.Start();
  ASSERT_NO_FATAL_FAILURE(StartServer("", false, [&](TKVLServerSettingsStorage& s) {
    s.SMTPSettings.SMTPServer = "127.0.0.1";
    s.SMTPSettings.SMTPPort = peer.Port();
    s.SMTPSettings.SenderEMail = "server@kx.test";
    s.TwoFactorMode = 1;
    test::AddPasswordUser(s, "dan", "dan-secret").EMail = "dan@x.test";
  }));
  // With mailed codes the first log-in is answered with 460 instead of 459, as there is no QR
  // image to fetch, and it triggers the mail.
  EXPECT_EQ(Curl("/v1.0/login", {"user: dan", "pass: dan-secret"}).status, 460);
  ASSERT_TRUE(peer.WaitForMessages(1)) << server_.Output();
  const auto messages = peer.Messages();
  EXPECT_EQ(messages[0].rcpt_to, std::vector<std::string>{"dan@x.test"});
  // The match keeps iterators into the message body, so the local copy of the messages has to
  // outlive the use of code[1] below.
  std::smatch code;
  ASSERT_TRUE(std::regex_search(messages[0].body, code, std::regex(R"(authentication: (\d{6})\r\n)")));
  // The wrong code comes before the right one on purpose: a failed try must not use up the mailed
  // code.
  EXPECT_EQ(Curl("/v1.0/login", {"user: dan", "pass: dan-secret", "tfacode: 000000"}).status, 460);
  const CurlAnswer ok = Curl("/v1.0/login", {"user: dan", "pass: dan-secret", "tfacode: " + code[1].str()});
  EXPECT_EQ(ok.status, 200) << ok.status_line;
}

}  // namespace
}  // namespace kx
