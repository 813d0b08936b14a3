/*
 * Fills a folder with short-lived keys and certificates by running the openssl tool as a child
 * process, one step at a time. MakeTestPki creates the CAs first, because test-ca's key and
 * certificate sign the server, other-name and expired certificates; the PKCS#12 files then pack
 * the finished server pair. The steps share data only through files in the folder, and each waits
 * for its child to exit, so the next can read what it wrote. A failing step raises and leaves the
 * earlier files in place.
 */
#include "tests/support/test_certificates.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

// POSIX leaves this declaration to the program; RunProgram hands it to the child, which thus
// inherits the environment.
extern char** environ;

namespace kx::test {

namespace fs = std::filesystem;

// Expects at least the program path in argv: posix_spawn does no PATH search on pointers[0].
int RunProgram(const std::vector<std::string>& argv, const fs::path& output) {
  // The argument array takes non-const char pointers, so they point into this copy, which must
  // stay alive and unchanged until the spawn.
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  for (auto& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = output.empty() ? "/dev/null" : output.string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Comes after the open of descriptor 1: both descriptors then share one file offset, so errors
  // and output do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

namespace {

// Expects the subcommand as the first argument: after the insert it is arguments[1], which the
// error text names, as in "openssl req failed". Each call truncates the log, so the text read back
// belongs to the failing call alone.
void OpenSSL(const fs::path& folder, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "/usr/bin/openssl");
  const fs::path log = folder / "openssl.log";
  if (RunProgram(arguments, log) != 0) {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    throw std::runtime_error("openssl " + arguments[1] + " failed: " + text);
  }
}

// Leaves name.key beside name.crt; the signing steps later find the first CA's key as test-ca.key.
// The key is unencrypted (-nodes), since standard input is empty and no pass phrase could be
// typed.
void MakeCA(const fs::path& folder, const std::string& name) {
  OpenSSL(folder, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                   (folder / (name + ".key")).string(), "-out", (folder / (name + ".crt")).string(), "-days", "2",
                   "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                   "keyUsage=critical,keyCertSign,cRLSign"});
}

// Has no trailing newline because it serves both as an -addext argument and as a line of an
// extension file, where the writer adds the newline.
constexpr const char* kServerNames = "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost";
constexpr const char* kServerUsage =
    "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";

void MakeRequest(const fs::path& folder, const fs::path& key, const fs::path& request, const std::string& name) {
  OpenSSL(folder, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key.string(),
                   "-out", request.string(), "-subj", "/CN=" + name});
}

// Needs pki.ca_certificate set and test-ca.key present in folder.
void MakeUntrustedLeaves(const fs::path& folder, TestPki& pki) {
  const fs::path extensions = folder / "untrusted.ext";
  // The temporary stream closes at the end of the statement, so the text is on disk before openssl
  // reads it.
  std::ofstream(extensions) << kServerNames << "\n" << kServerUsage;
  const fs::path other_extensions = folder / "other-name.ext";
  std::ofstream(other_extensions) << "subjectAltName=DNS:elsewhere.example\n" << kServerUsage;

  pki.self_signed_key = folder / "self-signed.key";
  pki.self_signed_certificate = folder / "self-signed.crt";
  OpenSSL(folder, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                   pki.self_signed_key.string(), "-out", pki.self_signed_certificate.string(), "-days", "2", "-subj",
                   "/CN=localhost", "-addext", kServerNames});

  pki.other_name_key = folder / "other-name.key";
  pki.other_name_certificate = folder / "other-name.crt";
  const fs::path other_request = folder / "other-name.csr";
  MakeRequest(folder, pki.other_name_key, other_request, "elsewhere.example");
  // Signing does not copy extensions from the request by default, so the alternative name has to
  // come from the extension file.
  OpenSSL(folder, {"x509", "-req", "-in", other_request.string(), "-CA", pki.ca_certificate.string(), "-CAkey",
                   (folder / "test-ca.key").string(), "-CAcreateserial", "-out", pki.other_name_certificate.string(),
                   "-days", "2", "-extfile", other_extensions.string()});

  // "x509 -req" of OpenSSL 3.0 takes no start date: "ca" with its minimal database does.
  pki.expired_key = folder / "expired.key";
  pki.expired_certificate = folder / "expired.crt";
  const fs::path expired_request = folder / "expired.csr";
  MakeRequest(folder, pki.expired_key, expired_request, "localhost");
  const fs::path ca_folder = folder / "ca-db";
  fs::create_directories(ca_folder);
  // The ca command wants an existing index even when it has no entries; opening the stream creates
  // the empty file.
  std::ofstream(ca_folder / "index.txt").flush();
  // The serial is read as hexadecimal, so the first certificate gets 0x1000.
  std::ofstream(ca_folder / "serial") << "1000\n";
  const fs::path config = ca_folder / "ca.cnf";
  // openssl, not this code, expands $dir. The policy demands only a common name, which the request
  // supplies as localhost.
  std::ofstream(config) << "[ca]\ndefault_ca=test\n[test]\ndir=" << ca_folder.string()
                        << "\ndatabase=$dir/index.txt\nnew_certs_dir=$dir\nserial=$dir/serial\n"
                           "default_md=sha256\npolicy=any\nunique_subject=no\n[any]\ncommonName=supplied\n";
  // Without -batch the command would ask for confirmation, which empty standard input cannot give.
  // Issuer and names match the server certificate, so the past validity period is what sets this
  // one apart.
  OpenSSL(folder, {"ca", "-batch", "-notext", "-config", config.string(), "-cert", pki.ca_certificate.string(),
                   "-keyfile", (folder / "test-ca.key").string(), "-in", expired_request.string(), "-out",
                   pki.expired_certificate.string(), "-startdate", "20200101000000Z", "-enddate", "20200102000000Z",
                   "-extfile", extensions.string()});
}

}  // namespace

// The returned paths are built from folder and own nothing: the caller keeps the folder as long as
// the files are needed.
TestPki MakeTestPki(const fs::path& folder) {
  fs::create_directories(folder);
  TestPki pki;
  MakeCA(folder, "test-ca");
  MakeCA(folder, "other-ca");
  pki.ca_certificate = folder / "test-ca.crt";
  pki.other_ca_certificate = folder / "other-ca.crt";
  pki.server_key = folder / "server.key";
  pki.server_certificate = folder / "server.crt";
  const fs::path request = folder / "server.csr";
  OpenSSL(folder, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                   pki.server_key.string(), "-out", request.string(), "-subj", "/CN=localhost"});
  const fs::path extensions = folder / "server.ext";
  std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n"
                               "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                               "extendedKeyUsage=serverAuth\n";
  OpenSSL(folder, {"x509", "-req", "-in", request.string(), "-CA", pki.ca_certificate.string(), "-CAkey",
                   (folder / "test-ca.key").string(), "-CAcreateserial", "-out", pki.server_certificate.string(),
                   "-days", "2", "-extfile", extensions.string()});
  pki.server_p12 = folder / "server.p12";
  pki.legacy_p12 = folder / "legacy.pfx";
  // The "pass:" prefix tells openssl that the phrase itself follows; its spaces need no quoting
  // because no shell splits the argument.
  const std::string pass = std::string("pass:") + kTestPassPhrase;
  OpenSSL(folder, {"pkcs12", "-export", "-in", pki.server_certificate.string(), "-inkey", pki.server_key.string(),
                   "-out", pki.server_p12.string(), "-passout", pass});
  OpenSSL(folder, {"pkcs12", "-export", "-legacy", "-in", pki.server_certificate.string(), "-inkey",
                   pki.server_key.string(), "-out", pki.legacy_p12.string(), "-passout", pass});
  MakeUntrustedLeaves(folder, pki);
  return pki;
}

}  // namespace kx::test
