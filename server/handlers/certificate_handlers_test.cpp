// The certificate requests against the real server (no listener), with a stand-in for the
// openssl tool that records its arguments, pass phrases and configuration files, and once with
// the real tool: what the tool is asked, what the configuration says, what is refused before
// anything is written, a run that hangs, a move that fails, and where the files end.

#include "server/handlers/certificate_handlers.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/date_time.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "server/core/upkeep/openssl_tool.h"
#include "tests/support/database_test_server.h"
#include "tests/support/session_test_doubles.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Handler = bool (*)(HandlerServices&, TKXContext&, TCSDataPacket&);

// The handlers' own helper has internal linkage and cannot be called from here, so the expected
// names are built separately.
std::string Today() {
  const DateParts d = DecodeDateTime(Now());
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", d.year, d.month, d.day);
  return text;
}

// What the packet holds once the handler is done: the result code, the error text and the JSON
// answer.
struct CertificateAnswer {
  std::uint32_t result = 0;
  std::string text, data;
};

class CertificateRequests : public testing::Test {
protected:
  // record_ is built from tools_, which works because tools_ is declared before it; members are
  // initialised in the order of their declaration.
  CertificateRequests() : record_(tools_.Path() / "record") {
    // The script only appends and copies into this folder, so it must exist before the first run.
    fs::create_directories(record_);
    UseFakeTool("exit 0");
    // The user list is read under the settings' monitor.
    MonitorGuard guard(t_.Settings().Monitor());
    admin_ = t_.Settings().Users.SharedOf(t_.Settings().Users.FindByID(kAdminUserID));
  }

  // The stand-in: records every argument (a run ends with "--"), the pass phrases it reads from
  // "fd:N", the environment and the configuration files; writes what -out and -keyout name
  // (and the key a CA request makes by its configuration); then runs tail.
  void UseFakeTool(const std::string& tail) {
    const fs::path tool = tools_.Path() / "fake-openssl";
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before it is run. In it, prev holds the preceding argument: after "-out" the next word names
    // a file to create. "fd:3" is cut to 3 and one line is read from that descriptor. The [ -f ]
    // test skips a pattern that matched nothing.
    std::ofstream(tool, std::ios::trunc)
        << "#!/bin/sh\n"
        << "rec='" << record_.string() << "'\n"
        << "printf '%s\\n' \"$@\" >> \"$rec/argv\"; echo -- >> \"$rec/argv\"\n"
        << "env >> \"$rec/env\"; echo $$ > \"$rec/pid\"\n"
        << "for f in *.cnf v3.ext; do [ -f \"$f\" ] && cp \"$f\" \"$rec/$f\"; done\n"
        << "prev=''\n"
        << "for a in \"$@\"; do\n"
        << "  case \"$a\" in fd:*) n=\"${a#fd:}\"; eval \"read -r p <&$n\"; printf '%s\\n' \"$p\" >> \"$rec/pass\";; esac\n"
        << "  case \"$prev\" in -out|-keyout) echo made > \"$a\";; esac\n"
        << "  prev=\"$a\"\n"
        << "done\n"
        << "if [ \"$1 $2\" = 'req -x509' ]; then for c in *.cnf; do echo key > \"${c%.cnf}.key\"; done; fi\n"
        << tail << "\n";
    // The script is started as a program, so its owner needs the execute right.
    fs::permissions(tool, fs::perms::owner_all);
    t_.Server().Options().Update([&](ServerOptions& o) { o.OpenSSLTool = tool.string(); });
  }

  // Calls the handler directly, past the route table, with a new context each time that is set up
  // as an administrator's server manager session.
  CertificateAnswer Run(Handler handler, std::uint32_t code, const json& request) {
    auto context = std::make_shared<TKXContext>(1, "10.0.0.9", 4000, std::make_shared<test::RecordingConnection>());
    t_.Server().Sessions().Add(context);
    context->FClientType = kRequestServerManagerLogin;
    t_.Server().Sessions().SetClient(*context, admin_);
    {
      // The inner block lets the monitor go before the stores lock is taken and the handler
      // starts.
      MonitorGuard guard(t_.Settings().Monitor());
      admin_->SetControlPanel(true);
    }
    // Held until the function returns, so for the whole of the handler's work.
    StoresReadLock stores(t_.Server().Stores());
    TCSDataPacket packet;
    packet.dwRequestType = code;
    packet.SetData(request.dump());
    handler(t_.Server(), *context, packet);
    // The handler's bool is not used; the outcome is read from the packet, which the handler has
    // rewritten.
    return {packet.dwResult, packet.GetText(), packet.GetData()};
  }

  // Gives one string per run of the tool, its arguments joined by spaces: the lines "req", "-new",
  // "--" become "req -new".
  std::vector<std::string> Argv() {
    std::vector<std::string> runs(1);
    std::istringstream in(test::ReadFileBytes(record_ / "argv"));
    for (std::string line; std::getline(in, line);) {
      if (line == "--") {
        runs.emplace_back();
      } else {
        runs.back() += (runs.back().empty() ? "" : " ") + line;
      }
    }
    // Every "--" opens a new entry, so an empty one is left after the last run.
    runs.pop_back();
    return runs;
  }

  // Nothing of a request's work stays below the home.
  bool NoWorkFolderLeft() const {
    // Only the home's direct entries are looked at, since the handlers make their work folders
    // right there.
    for (const auto& entry : fs::directory_iterator(t_.Home())) {
      if (entry.path().filename().string().starts_with(".kx-certificates")) return false;
    }
    return true;
  }

  // A CA key and certificate in the CA folder, as 0x16132 leaves them.
  json CAFiles() {
    fs::create_directories(t_.Home() / "CA");
    std::ofstream(t_.Home() / "CA" / "my.key") << "key";
    std::ofstream(t_.Home() / "CA" / "my.crt") << "crt";
    return {{"private", (t_.Home() / "CA" / "my.key").string()},
            {"public", (t_.Home() / "CA" / "my.crt").string()},
            {"pass", "ca secret"}};
  }

  test::DatabaseTestServer t_;
  // Kept apart from the server's home, so the script and its records do not show up in the checks
  // of that folder.
  test::TempDir tools_;
  fs::path record_;
  // The account Run attaches to each session; it is shared with the server's user list.
  std::shared_ptr<TKVLUserObject> admin_;
};

TEST_F(CertificateRequests, AServerCertificateRequestRunsTheToolAsSpecifiedAndMovesTheFilesIntoCert) {
  // The organization holds a dollar sign and a single backslash to show the escaping, and the
  // blank second domain shows the gap in the numbering.
  const json request = {
      {"SERVER", {{"C", "DE"}, {"O", "Kelvane $HOME \\ Ltd"}, {"CN", "vault.example"}, {"pass", "key secret"},
                  {"years", 2}}},
      {"CA", CAFiles()},
      {"Domains", {"vault.example", " ", "alt.example"}},
      {"Addresses", {"127.0.0.1"}},
  };
  const CertificateAnswer answer = Run(HandleCreateServerCertificate, kRequestCreateServerCertificate, request);
  ASSERT_EQ(answer.result, kStatusOK) << answer.text;
  const std::string base = Today() + "_SERVER";
  const std::string ca = (t_.Home() / "CA").string();

  const std::vector<std::string> runs = Argv();
  ASSERT_EQ(runs.size(), 2u);
  // The pass phrase shows up only as "fd:3", the first descriptor after the three standard ones.
  EXPECT_EQ(runs[0], "req -new -sha256 -out " + base + ".csr -newkey rsa:2048 -keyout " + base + ".key -config " +
                         base + ".cnf -passout fd:3");
  // Two years make 730 days. The CA files appear with their full paths, since the tool works in
  // another folder.
  EXPECT_EQ(runs[1], "x509 -req -in " + base + ".csr -CA " + ca + "/my.crt -CAkey " + ca +
                         "/my.key -CAcreateserial -out " + base + ".crt -days 730 -sha256 -extfile v3.ext -passin fd:3");
  // The order shows which run got which phrase: the new key's goes to the first, the CA's to the
  // signing run.
  EXPECT_EQ(test::ReadFileBytes(record_ / "pass"), "key secret\nca secret\n");
  // The word "secret" is part of both pass phrases, so one search of the environment covers the
  // two.
  EXPECT_EQ(test::ReadFileBytes(record_ / "env").find("secret"), std::string::npos);

  // Members the request leaves out, such as the locality, give no line, and each special character
  // has its backslash.
  EXPECT_EQ(test::ReadFileBytes(record_ / (base + ".cnf")),
            "HOME = .\r\n\r\n[req]\r\nprompt=no\r\ndefault_bits=2048\r\ndistinguished_name=dn\r\n\r\n[dn]\r\n"
            "countryName = DE\r\norganizationName = Kelvane \\$HOME \\\\ Ltd\r\ncommonName = vault.example\r\n\r\n");
  // The third domain stays number 3 although the second was dropped, and the addresses start again
  // at 1.
  EXPECT_EQ(test::ReadFileBytes(record_ / "v3.ext"),
            "authorityKeyIdentifier=keyid,issuer\r\nbasicConstraints=CA:FALSE\r\n"
            "keyUsage=digitalSignature,keyEncipherment,dataEncipherment\r\nextendedKeyUsage=clientAuth,serverAuth\r\n"
            "subjectAltName=@alt_names\r\n\r\n[alt_names]\r\nDNS.1 = vault.example\r\nDNS.3 = alt.example\r\n"
            "IP.1 = 127.0.0.1\r\n");

  const json data = json::parse(answer.data);
  const fs::path key = t_.Home() / "Cert" / (base + ".key");
  EXPECT_EQ(data["private"], key.string());
  EXPECT_EQ(data["public"], (t_.Home() / "Cert" / (base + ".crt")).string());
  // The request carried two pass phrases; the answer has the member, but empty.
  EXPECT_EQ(data["pass"], "");
  EXPECT_TRUE(answer.text.empty());
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(t_.Home() / "Cert").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(t_.Home() / "Cert" / (base + ".crt")));
  EXPECT_TRUE(NoWorkFolderLeft());
}

TEST_F(CertificateRequests, WithoutPassPhrasesTheKeysAreLeftUnencryptedAndTheCALastsTenYears) {
  json ca = CAFiles();
  ca.erase("pass");
  // An empty SERVER object is enough: there are no subject lines, no pass phrase, and the period
  // is the default of one year.
  ASSERT_EQ(Run(HandleCreateServerCertificate, kRequestCreateServerCertificate, {{"SERVER", json::object()}, {"CA", ca}})
                .result,
            kStatusOK);
  const CertificateAnswer answer = Run(HandleCreateCACertificate, kRequestCreateCACertificate, {{"CA", json::object()}});
  ASSERT_EQ(answer.result, kStatusOK) << answer.text;
  const std::string base = Today() + "_CA";
  const std::vector<std::string> runs = Argv();
  // Two runs for the server certificate and one for the authority.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(runs[0].ends_with(" -nodes")) << runs[0];
  // The trailing space keeps a longer number such as 3650 from matching.
  EXPECT_NE(runs[1].find("-days 365 "), std::string::npos) << runs[1];
  EXPECT_EQ(runs[1].find("-passin"), std::string::npos);
  // Ten years by default, so 3650 days. There is no -keyout; the configuration checked below names
  // the key.
  EXPECT_EQ(runs[2], "req -x509 -config " + base + ".cnf -newkey rsa:4096 -sha256 -days 3650 -out " + base +
                         ".crt -nodes");
  EXPECT_FALSE(fs::exists(record_ / "pass"));
  const std::string config = test::ReadFileBytes(record_ / (base + ".cnf"));
  EXPECT_NE(config.find("default_keyfile = " + base + ".key\r\n"), std::string::npos);
  // With no subject lines the section is empty, and the next one follows after a single blank
  // line.
  EXPECT_NE(config.find("[ca_distinguished_name]\r\n\r\n[ca_extensions]\r\n"), std::string::npos);
  EXPECT_TRUE(config.ends_with("keyUsage = keyCertSign, cRLSign\r\n"));
  const json data = json::parse(answer.data);
  EXPECT_EQ(data["private"], (t_.Home() / "CA" / (base + ".key")).string());
  EXPECT_TRUE(fs::exists(t_.Home() / "CA" / (base + ".key")));
  EXPECT_TRUE(NoWorkFolderLeft());
}

TEST_F(CertificateRequests, RefusedRequestsWriteNothingAndRunNothing) {
  const json ca = CAFiles();
  // A full path, but in the server certificates' folder instead of the CA's.
  json outside = ca;
  outside["private"] = (t_.Home() / "Cert" / "other.key").string();
  // Starts with the CA folder's path and still leads out of it, so comparing the beginning of the
  // text would not be enough.
  json above = ca;
  above["public"] = (t_.Home() / "CA" / ".." / "kxserver.ini").string();
  // Each request has one thing wrong. The last lacks the SERVER object, which is reported in the
  // handler's own words, so its empty text means that only the result is compared.
  const std::pair<json, std::string> cases[] = {
      {{{"SERVER", {{"CN", "a\nb"}}}, {"CA", ca}}, SysErrorMessage(ERROR_INVALID_PARAMETER)},
      {{{"SERVER", {{"O", "say \"hi\""}}}, {"CA", ca}}, SysErrorMessage(ERROR_INVALID_PARAMETER)},
      {{{"SERVER", json::object()}, {"CA", ca}, {"Domains", {"a\rb"}}}, SysErrorMessage(ERROR_INVALID_PARAMETER)},
      {{{"SERVER", json::object()}, {"CA", outside}}, SysErrorMessage(ERROR_INVALID_PARAMETER)},
      {{{"SERVER", json::object()}, {"CA", above}}, SysErrorMessage(ERROR_INVALID_PARAMETER)},
      {{{"SERVER", {{"years", 0}}}, {"CA", ca}}, SysErrorMessage(ERROR_INVALID_PARAMETER)},
      {{{"CA", ca}}, ""},
  };
  for (const auto& [request, text] : cases) {
    const CertificateAnswer answer = Run(HandleCreateServerCertificate, kRequestCreateServerCertificate, request);
    EXPECT_EQ(answer.result, kStatusFailed) << request.dump();
    if (!text.empty()) {
      EXPECT_EQ(answer.text, text) << request.dump();
    }
  }
  // The authority's handler checks its subject with the same helper; here a control character ends
  // the name.
  EXPECT_EQ(Run(HandleCreateCACertificate, kRequestCreateCACertificate, {{"CA", {{"CN", "x\x01"}}}}).result,
            kStatusFailed);
  EXPECT_FALSE(fs::exists(record_ / "argv"));
  // is_empty throws for a missing folder, so this line also needs "Cert" to exist although no
  // request got as far as making it.
  EXPECT_TRUE(fs::is_empty(t_.Home() / "Cert"));
  EXPECT_TRUE(NoWorkFolderLeft());
}

// The console may name the CA's files by their bare names: those are the CA folder's files.
TEST_F(CertificateRequests, BareCANamesAreTheCAFoldersFiles) {
  json ca = CAFiles();
  ca["private"] = "my.key";
  ca["public"] = "my.crt";
  const CertificateAnswer answer =
      Run(HandleCreateServerCertificate, kRequestCreateServerCertificate, {{"SERVER", json::object()}, {"CA", ca}});
  ASSERT_EQ(answer.result, kStatusOK) << answer.text;
  const std::string folder = (t_.Home() / "CA").string();
  const std::vector<std::string> runs = Argv();
  ASSERT_EQ(runs.size(), 2u);
  // The bare names have become full paths; in the tool's working folder "my.crt" alone would not
  // be found.
  EXPECT_NE(runs[1].find(" -CA " + folder + "/my.crt -CAkey " + folder + "/my.key "), std::string::npos) << runs[1];

  // Drops the record of the accepted request, so that the check at the end speaks for the refused
  // ones alone.
  fs::remove(record_ / "argv");
  std::ofstream(t_.Home() / "x.crt") << "crt";
  // "missing.crt" lands in the CA folder but is no file there. ".." resolves to the home. The two
  // names with a slash have a parent part, so they are not looked up in the CA folder.
  for (const char* name : {"../x.crt", "missing.crt", "..", "./my.crt/"}) {
    json refused = CAFiles();
    refused["public"] = name;
    const json request = {{"SERVER", json::object()}, {"CA", refused}};
    const CertificateAnswer a = Run(HandleCreateServerCertificate, kRequestCreateServerCertificate, request);
    EXPECT_EQ(a.result, kStatusFailed) << name;
    EXPECT_EQ(a.text, SysErrorMessage(ERROR_INVALID_PARAMETER)) << name;
  }
  EXPECT_FALSE(fs::exists(record_ / "argv"));
}

TEST_F(CertificateRequests, AHangingRunIsKilledAndLeavesNoKey) {
  // The tail comes last in the script, so the key has already been written to the work folder when
  // the run starts to hang.
  UseFakeTool("sleep 60");
  t_.Server().Options().Update([](ServerOptions& o) { o.OpenSSLTimeout = 1; });
  const CertificateAnswer answer = Run(HandleCreateCACertificate, kRequestCreateCACertificate, {{"CA", {{"CN", "slow"}}}});
  EXPECT_EQ(answer.result, kStatusFailed);
  // A timeout takes the same way as a failed run: its code is not 0, so it becomes the error text
  // of the answer.
  EXPECT_EQ(answer.text, SysErrorMessage(kOpenSSLTimedOut));
  const pid_t pid = std::stoi(test::ReadFileBytes(record_ / "pid"));
  // Signal 0 sends nothing and only asks whether the process exists; an ended child that nobody
  // has waited for would still count as existing.
  EXPECT_NE(::kill(pid, 0), 0);
  // An iterator over an empty folder equals the end iterator. The folder itself exists, as it is
  // made before the tool runs.
  EXPECT_EQ(fs::directory_iterator(t_.Home() / "CA"), fs::directory_iterator());
  EXPECT_TRUE(NoWorkFolderLeft());
}

TEST_F(CertificateRequests, AFailedRunOrMoveFailsTheRequest) {
  UseFakeTool("exit 3");
  const json ca = CAFiles();
  CertificateAnswer answer = Run(HandleCreateServerCertificate, kRequestCreateServerCertificate, {{"SERVER", json::object()}, {"CA", ca}});
  EXPECT_EQ(answer.result, kStatusFailed);
  EXPECT_EQ(answer.text, SysErrorMessage(3));

  UseFakeTool("exit 0");
  // A folder in the way of the certificate: the move fails.
  fs::create_directories(t_.Home() / "Cert" / (Today() + "_SERVER.crt") / "occupied");
  answer = Run(HandleCreateServerCertificate, kRequestCreateServerCertificate, {{"SERVER", json::object()}, {"CA", ca}});
  EXPECT_EQ(answer.result, kStatusFailed);
  // The packet came in with the request as its data, so this also shows that the request is not
  // sent back.
  EXPECT_TRUE(answer.data.empty());
  EXPECT_TRUE(NoWorkFolderLeft());
}

TEST_F(CertificateRequests, TheRealToolMakesACAAndAServerCertificateForTheLoopbackAddress) {
  t_.Server().Options().Update([](ServerOptions& o) { o.OpenSSLTool = std::string(kDefaultOpenSSLTool); });
  const CertificateAnswer ca = Run(HandleCreateCACertificate, kRequestCreateCACertificate,
                        {{"CA", {{"CN", "Test $CA"}, {"O", "Kelvane"}, {"PASS", "ca pass"}, {"YEARS", 1}}}});
  ASSERT_EQ(ca.result, kStatusOK) << ca.text;
  json signer = json::parse(ca.data);
  // The answer uses the member names a signing request expects and can be passed on as it is,
  // except for the pass phrase, which it leaves empty.
  signer["pass"] = "ca pass";
  const CertificateAnswer answer =
      Run(HandleCreateServerCertificate, kRequestCreateServerCertificate,
          {{"SERVER", {{"CN", "vault"}}}, {"CA", signer}, {"Domains", {"localhost"}}, {"Addresses", {"127.0.0.1"}}});
  ASSERT_EQ(answer.result, kStatusOK) << answer.text;
  const json files = json::parse(answer.data);
  const fs::path text = tools_.Path() / "x509.txt";
  // Lets the tool print the finished certificate as text, so the checks below see what was really
  // signed and not just what was asked for.
  ASSERT_EQ(test::RunProgram({std::string(kDefaultOpenSSLTool), "x509", "-in", files["public"].get<std::string>(),
                              "-noout", "-text"},
                             text),
            0);
  const std::string shown = test::ReadFileBytes(text);
  EXPECT_NE(shown.find("IP Address:127.0.0.1"), std::string::npos) << shown;
  EXPECT_NE(shown.find("DNS:localhost"), std::string::npos);
  EXPECT_NE(shown.find("CA:FALSE"), std::string::npos);
  EXPECT_NE(shown.find("Test $CA"), std::string::npos);  // the issuer, literally
  const fs::path key = files["private"].get<std::string>();
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // No pass phrase was given for the server, so this is an unencrypted key; the words come from
  // the header line of its PEM text.
  EXPECT_NE(test::ReadFileBytes(key).find("PRIVATE KEY"), std::string::npos);
}

}  // namespace
}  // namespace kx
