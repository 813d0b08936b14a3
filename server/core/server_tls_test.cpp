// The TCP listener's TLS: the certificate files prepared from what the options name (made by
// the openssl tool at test time), TLS 1.3 only, the handshake's time limit, the fallback to
// plain TCP when OpenSSL refuses the files, and the mirror link's client settings.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include <fstream>
#include <mutex>
#include <sstream>

#include "core/client/protocol_client.h"
#include "server/core/base/server_utils.h"
#include "server/core/dm_server.h"
#include "tests/support/fake_rest_module.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lines of a text file.
std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ServerTls : public testing::Test {
protected:
  static void SetUpTestSuite() {
    pki_folder_ = new test::TempDir;
    pki_ = new test::TestPki(test::MakeTestPki(pki_folder_->Path()));
  }
  static void TearDownTestSuite() {
    delete pki_;
    delete pki_folder_;
  }

  ServerTls() : server_(home_.Path(), events_, debug_) {
    // The real tool behind a wrapper that writes down each run's arguments.
    tool_ = home_ / "openssl-wrapper";
    test::WriteFileBytes(tool_, "#!/bin/sh\necho \"$*\" >> '" + (home_ / "tool.log").string() +
                                    "'\nexec /usr/bin/openssl \"$@\"\n");
    fs::permissions(tool_, fs::perms::owner_all);
    fs::create_directories(home_ / "Cert");
    fs::create_directories(home_ / "CA");
    server_.Options().Update([this](ServerOptions& o) {
      o.PortNumber = 0;
      o.IPv = 1;
      o.UseServerSSL = true;
      o.OpenSSLTool = tool_.string();
    });
    server_.ListenerTuning().loopback_only = true;
    rest_ = std::make_shared<FakeRestModule>(server_.Options());
    NeighbourServices neighbours;
    neighbours.rest = rest_;
    server_.SetNeighbourServices(std::move(neighbours));
    SetPassPhrase(test::kTestPassPhrase);
  }

  void SetPassPhrase(const char* phrase) {
    StoresReadLock stores(server_.Stores());
    std::lock_guard lock(server_.Stores().CertStorageLock());
    server_.Stores().CertStorageContainer().SSLKeyFilePassword = phrase;
  }
  std::vector<std::string> ServerCerts() {
    StoresReadLock stores(server_.Stores());
    std::lock_guard lock(server_.Stores().CertStorageLock());
    return server_.Stores().CertStorageContainer().ServerCerts.Lines;
  }
  void Configure(const fs::path& key, const fs::path& certificate) {
    server_.Options().Update([&](ServerOptions& o) {
      o.SSLKeyFile = key.string();
      o.SSLCertFile = certificate.string();
    });
  }
  std::vector<std::string> ToolRuns() const { return Lines(home_ / "tool.log"); }
  std::string Ini() const { return test::ReadFileBytes(home_ / "kxserver.ini"); }
  bool Logged(std::uint16_t type, const std::string& prefix) const {
    for (const auto& entry : events_.Entries()) {
      if (entry.type == type && entry.message.starts_with(prefix)) return true;
    }
    return false;
  }

  // A client that trusts the test CA and checks the server's address.
  std::string TlsVersionOfANewConnection(const std::string& ca) {
    ProtocolClient client(10s);
    client.SetTls({true, ca, "127.0.0.1"});
    client.Connect("127.0.0.1", server_.Port());
    return client.TlsVersion();
  }

  static test::TempDir* pki_folder_;
  static test::TestPki* pki_;
  test::TempDir home_;
  fs::path tool_;
  MemoryEventLog events_;
  DebugLog debug_;
  TdmServer server_;
  std::shared_ptr<FakeRestModule> rest_;
};

test::TempDir* ServerTls::pki_folder_ = nullptr;
test::TestPki* ServerTls::pki_ = nullptr;

TEST_F(ServerTls, OnePkcs12FileGivesTheKeyAndTheCertificateInTwoRunsAndTheIniNamesThem) {
  Configure(pki_->server_p12, pki_->server_p12);
  server_.StartServer();
  ASSERT_TRUE(server_.Active());
  EXPECT_TRUE(server_.TlsInUse());

  const auto runs = ToolRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(Contains(runs[0], "pkcs12 -in " + pki_->server_p12.string() + " -nocerts -out ")) << runs[0];
  EXPECT_TRUE(Contains(runs[0], "-passin fd:3 -passout fd:4")) << runs[0];
  EXPECT_TRUE(Contains(runs[1], " -clcerts -nokeys -out ")) << runs[1];
  EXPECT_TRUE(runs[1].ends_with("-passin fd:3")) << runs[1];
  for (const auto& run : runs) EXPECT_FALSE(Contains(run, test::kTestPassPhrase)) << run;

  const fs::path key = home_ / "Cert" / "server.key";
  ASSERT_TRUE(fs::is_regular_file(key));
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(Contains(test::ReadFileBytes(key), "ENCRYPTED PRIVATE KEY")) << "K stays under the pass phrase";
  EXPECT_TRUE(fs::is_regular_file(home_ / "Cert" / "server.crt"));
  EXPECT_TRUE(Contains(Ini(), "SSLKeyFile=Cert\\server.key")) << Ini();
  EXPECT_TRUE(Contains(Ini(), "SSLCertFile=Cert\\server.crt")) << Ini();
  EXPECT_EQ(ServerCerts(), (std::vector<std::string>{std::string("server.key=") + test::kTestPassPhrase}));
  EXPECT_EQ(TlsVersionOfANewConnection(pki_->ca_certificate.string()), "TLSv1.3");
  server_.StopServer();
}

TEST_F(ServerTls, PresentKeyAndCertificateAreNotConvertedAgain) {
  fs::copy_file(pki_->server_key, home_ / "Cert" / "server.key");
  fs::copy_file(pki_->server_certificate, home_ / "Cert" / "server.crt");
  Configure(pki_->server_p12, pki_->server_p12);
  server_.StartServer();
  ASSERT_TRUE(server_.Active());
  EXPECT_TRUE(server_.TlsInUse());
  EXPECT_TRUE(ToolRuns().empty());
  server_.StopServer();
}

TEST_F(ServerTls, ALegacyExportIsConvertedOnTheRetry) {
  Configure(pki_->legacy_p12, pki_->legacy_p12);
  server_.StartServer();
  ASSERT_TRUE(server_.TlsInUse());
  const auto runs = ToolRuns();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_TRUE(runs[0].starts_with("pkcs12 -in ")) << runs[0];
  EXPECT_TRUE(runs[1].starts_with("pkcs12 -legacy -in ")) << runs[1];
  EXPECT_TRUE(Contains(runs[1], "-nocerts")) << runs[1];
  EXPECT_TRUE(runs[2].starts_with("pkcs12 -in ")) << runs[2];
  EXPECT_TRUE(runs[3].starts_with("pkcs12 -legacy -in ")) << runs[3];
  EXPECT_TRUE(fs::is_regular_file(home_ / "Cert" / "legacy.key"));
  EXPECT_TRUE(fs::is_regular_file(home_ / "Cert" / "legacy.crt"));
  server_.StopServer();
}

TEST_F(ServerTls, WithoutAPassPhraseNoPipeIsHandedToTheTool) {
  const fs::path open_p12 = home_ / "open.p12";
  ASSERT_EQ(test::RunProgram({"/usr/bin/openssl", "pkcs12", "-export", "-in", pki_->server_certificate.string(),
                              "-inkey", pki_->server_key.string(), "-out", open_p12.string(), "-passout", "pass:"}),
            0);
  SetPassPhrase("");
  Configure(open_p12, open_p12);
  server_.StartServer();
  ASSERT_TRUE(server_.TlsInUse());
  const auto runs = ToolRuns();
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    EXPECT_FALSE(Contains(run, "fd:")) << run;
    EXPECT_TRUE(Contains(run, "-passin pass:")) << run;
  }
  EXPECT_TRUE(runs[0].ends_with("-nodes")) << "the key is written without a pass phrase: " << runs[0];
  server_.StopServer();
}

TEST_F(ServerTls, PemFilesAreCopiedUnderTheirNamesAndACopyIsNotCopiedAgain) {
  const fs::path elsewhere = home_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::copy_file(pki_->server_key, elsewhere / "site.pem");
  fs::copy_file(pki_->server_certificate, elsewhere / "site-cert.pem");
  Configure(elsewhere / "site.pem", elsewhere / "site-cert.pem");
  server_.Tls().UpdateLocalCertificate();
  const fs::path key = home_ / "Cert" / "site.key";
  const fs::path certificate = home_ / "Cert" / "site-cert.crt";
  EXPECT_EQ(test::ReadFileBytes(key), test::ReadFileBytes(pki_->server_key));
  EXPECT_EQ(test::ReadFileBytes(certificate), test::ReadFileBytes(pki_->server_certificate));
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(server_.Options().Current()->SSLKeyFile, key.string());
  EXPECT_EQ(server_.Options().Current()->SSLCertFile, certificate.string());
  EXPECT_TRUE(ToolRuns().empty());

  struct stat before {};
  ASSERT_EQ(::stat(key.c_str(), &before), 0);
  server_.Tls().UpdateLocalCertificate();  // K and C name themselves now
  Configure(elsewhere / "site.pem", elsewhere / "site-cert.pem");
  server_.Tls().UpdateLocalCertificate();  // the same bytes again
  struct stat after {};
  ASSERT_EQ(::stat(key.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "an equal file is not written again";
}

TEST_F(ServerTls, ACaFileInTheCaFolderIsNamedAndAMissingOneIsIgnored) {
  Configure(pki_->server_p12, pki_->server_p12);
  server_.Options().Update([](ServerOptions& o) { o.SSLCAFile = "/anywhere/company-ca.pem"; });
  server_.StartServer();
  ASSERT_TRUE(server_.TlsInUse());
  EXPECT_EQ(server_.Options().Current()->SSLCAFile, "/anywhere/company-ca.pem");
  server_.StopServer();

  fs::copy_file(pki_->ca_certificate, home_ / "CA" / "company-ca.crt");
  server_.StartServer();
  ASSERT_TRUE(server_.TlsInUse());
  EXPECT_EQ(server_.Options().Current()->SSLCAFile, (home_ / "CA" / "company-ca.crt").string());
  EXPECT_TRUE(Contains(Ini(), "SSLCAFile=CA\\company-ca.crt")) << Ini();
  server_.StopServer();
}

TEST_F(ServerTls, OnlyTls13IsSpoken) {
  Configure(pki_->server_p12, pki_->server_p12);
  server_.StartServer();
  ASSERT_TRUE(server_.TlsInUse());
  const std::string address = "127.0.0.1:" + std::to_string(server_.Port());
  const fs::path output = home_ / "s_client.out";
  EXPECT_NE(test::RunProgram({"/usr/bin/openssl", "s_client", "-connect", address, "-tls1_2"}, output), 0)
      << test::ReadFileBytes(output);
  EXPECT_EQ(test::RunProgram({"/usr/bin/openssl", "s_client", "-connect", address, "-tls1_3"}, output), 0)
      << test::ReadFileBytes(output);
  server_.StopServer();
}

// A client that connects and never starts the handshake is closed when the limit runs out; its
// connection leaves the session list and the exception event names the cause.
TEST_F(ServerTls, ASilentClientIsClosedAfterTheHandshakeTimeLimit) {
  std::mutex mutex;
  std::vector<SessionLogEvent> logged;
  server_.SetSysLogSink([&](const SessionLogEvent& e) {
    std::lock_guard lock(mutex);
    logged.push_back(e);
  });
  server_.ListenerTuning().handshake_timeout = 200ms;
  Configure(pki_->server_p12, pki_->server_p12);
  server_.StartServer();
  ASSERT_TRUE(server_.TlsInUse());

  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::address_v4::loopback(), server_.Port()});
  char byte;
  boost::system::error_code ec;
  boost::asio::read(socket, boost::asio::buffer(&byte, 1), ec);  // returns when the server closes
  EXPECT_EQ(ec, boost::asio::error::eof);
  for (int i = 0; i < 500 && server_.Sessions().Count() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server_.Sessions().Count(), 0u);
  std::lock_guard lock(mutex);
  ASSERT_EQ(logged.size(), 1u) << "no connect or disconnect event for a session that never started";
  EXPECT_EQ(logged[0].reason, "TLS handshake timed out");
  EXPECT_EQ(logged[0].severity, kSeverityError);
}

TEST_F(ServerTls, ABrokenKeyFallsBackToPlainTcpForThisRunOnly) {
  test::WriteFileBytes(home_ / "Cert" / "server.key", "-----BEGIN PRIVATE KEY-----\nbroken\n-----END PRIVATE KEY-----\n");
  fs::copy_file(pki_->server_certificate, home_ / "Cert" / "server.crt");
  Configure(pki_->server_p12, pki_->server_p12);
  server_.StartServer();
  ASSERT_TRUE(server_.Active());
  EXPECT_FALSE(server_.TlsInUse());
  EXPECT_TRUE(Logged(EVENTLOG_ERROR_TYPE, "OpenSSL Error: "));
  EXPECT_TRUE(Logged(EVENTLOG_WARNING_TYPE, "Attempting to start standard TCP Server..."));
  EXPECT_TRUE(rest_->calls.empty()) << "no REST listener after the fallback";
  EXPECT_TRUE(Contains(Ini(), "UseServerSSL=1")) << Ini();
  EXPECT_TRUE(server_.Options().Current()->UseServerSSL);
  {
    ProtocolClient plain(10s);
    plain.Connect("127.0.0.1", server_.Port());  // plain TCP is accepted
    EXPECT_EQ(plain.TlsVersion(), "");
  }
  server_.StopServer();

  fs::copy_file(pki_->server_key, home_ / "Cert" / "server.key", fs::copy_options::overwrite_existing);
  server_.StartServer();
  ASSERT_TRUE(server_.Active());
  EXPECT_TRUE(server_.TlsInUse());
  EXPECT_EQ(rest_->calls, (std::vector<std::string>{"StopServer", "StartServer"}));
  EXPECT_EQ(TlsVersionOfANewConnection(pki_->ca_certificate.string()), "TLSv1.3");
  server_.StopServer();
}

TEST_F(ServerTls, AClientThatDoesNotTrustTheCertificateOrFindsAnotherNameRefusesIt) {
  Configure(pki_->server_p12, pki_->server_p12);
  server_.StartServer();
  ASSERT_TRUE(server_.TlsInUse());
  const struct {
    ClientTlsSettings tls;
    bool accepted;
  } cases[] = {
      {{true, pki_->ca_certificate.string(), "127.0.0.1"}, true},
      {{true, pki_->ca_certificate.string(), "localhost"}, true},
      {{true, pki_->ca_certificate.string(), ""}, true},
      {{true, pki_->ca_certificate.string(), "10.9.8.7"}, false},
      {{true, pki_->ca_certificate.string(), "other.example"}, false},
      {{true, pki_->other_ca_certificate.string(), "127.0.0.1"}, false},
      {{true, "", "127.0.0.1"}, false},  // the system's roots do not know the test CA
  };
  for (const auto& c : cases) {
    ProtocolClient client(10s);
    client.SetTls(c.tls);
    bool accepted = true;
    try {
      client.Connect("127.0.0.1", server_.Port());
    } catch (const EProtocolError&) {
      accepted = false;
    }
    EXPECT_EQ(accepted, c.accepted) << c.tls.ca_file << " " << c.tls.verify_host;
  }
  server_.StopServer();
}

TEST_F(ServerTls, TheMirrorLinkTrustsTheCaFolderElseTheSystemRoots) {
  server_.Options().Update([](ServerOptions& o) { o.UseServerSSL = false; });
  EXPECT_FALSE(server_.Tls().InitMirrorSSL().enabled);

  server_.Options().Update([](ServerOptions& o) {
    o.UseServerSSL = true;
    o.SSLCAFile = (fs::path("/somewhere") / "company-ca.pem").string();
  });
  ClientTlsSettings tls = server_.Tls().InitMirrorSSL();
  EXPECT_TRUE(tls.enabled);
  EXPECT_EQ(tls.ca_file, "") << "no CA file in the CA folder: the system's roots";
  EXPECT_EQ(tls.verify_host, "");

  fs::copy_file(pki_->ca_certificate, home_ / "CA" / "company-ca.crt");
  tls = server_.Tls().InitMirrorSSL();
  EXPECT_EQ(tls.ca_file, (home_ / "CA" / "company-ca.crt").string());
  EXPECT_EQ(server_.Tls().MirrorTls().ca_file, tls.ca_file);

  // A mirror whose certificate the CA signed is accepted, whatever its name.
  Configure(pki_->server_p12, pki_->server_p12);
  server_.StartServer();
  ASSERT_TRUE(server_.TlsInUse());
  ProtocolClient link(10s);
  link.SetTls(tls);
  link.Connect("127.0.0.1", server_.Port());
  EXPECT_EQ(link.TlsVersion(), "TLSv1.3");
  server_.StopServer();

  // An unreadable CA file is reported, and TLS stays on.
  test::WriteFileBytes(home_ / "CA" / "company-ca.crt", "not a certificate");
  events_.Clear();
  tls = server_.Tls().InitMirrorSSL();
  EXPECT_TRUE(tls.enabled);
  EXPECT_TRUE(Logged(EVENTLOG_ERROR_TYPE, "Initializing SSL: "));
}

}  // namespace
}  // namespace kx
