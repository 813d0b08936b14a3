#pragma once
// Certificates for TLS tests, made by the openssl command-line tool at test time (no key is
// checked in): a CA, a server certificate it signed (subject alternative names 127.0.0.1, ::1
// and localhost), the same key and certificate as a PKCS#12 file with a pass phrase, once in
// OpenSSL 3's default form and once in the legacy form (RC2 and 3DES) of older exports, and a
// second CA that signed nothing here. Beside them, server certificates a client must not trust
// on their own: one self-signed, one the CA signed that expired long ago, and one the CA signed
// for another name (elsewhere.example only); all with the names of the server certificate
// except the last.

#include <filesystem>
#include <string>
#include <vector>

namespace kx::test {

inline constexpr const char* kTestPassPhrase = "correct horse 7";

struct TestPki {
  std::filesystem::path ca_certificate;
  std::filesystem::path server_certificate;
  std::filesystem::path server_key;  // PEM, not encrypted
  std::filesystem::path server_p12;  // pass phrase kTestPassPhrase
  std::filesystem::path legacy_p12;  // the same, legacy encryption
  std::filesystem::path other_ca_certificate;
  std::filesystem::path self_signed_certificate, self_signed_key;
  std::filesystem::path expired_certificate, expired_key;
  std::filesystem::path other_name_certificate, other_name_key;
};

// Writes the files into folder. Raises std::runtime_error when the tool fails.
TestPki MakeTestPki(const std::filesystem::path& folder);

// Runs a program by absolute path with arguments (no shell), its standard output and error
// into output (or discarded), standard input empty; waits for it. The exit code, or -1 when it
// did not start or ended by a signal.
int RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& output = {});

}  // namespace kx::test
