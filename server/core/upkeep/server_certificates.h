#pragma once
// The files of the TCP listener's TLS. An administrator configures a PKCS#12 file (".pfx" or
// ".p12") or PEM files anywhere; the server keeps its own PEM copies in the Cert folder (the
// key K, mode 0600, and the certificate C) and the CA certificate A in the CA folder, named after
// the configured files:
//
//   K = Cert/<name of SSLKeyFile>.key   C = Cert/<name of SSLCertFile>.crt   A = CA/<name of SSLCAFile>.crt
//
// A PKCS#12 file is converted with the openssl tool, its pass phrase handed over through pipes
// (for K as the input and the output pass phrase, so that K stays encrypted under it; for C as
// the input pass phrase only). Files that OpenSSL 3 refuses by default (RC2 or 3DES, as older
// exports use) are tried once more with "-legacy". Any other file is copied atomically.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/secure_string.h"

namespace kx {

class ServerStores;
struct ServerOptions;

struct TCertificatePaths {
  std::filesystem::path key;          // K
  std::filesystem::path certificate;  // C
  std::filesystem::path ca;           // A
};

TCertificatePaths DerivedCertificatePaths(const ServerOptions& options, const std::filesystem::path& home);
// The same for the REST listener's files (SSLKeyFileREST, SSLCertFileREST, SSLCAFileREST).
TCertificatePaths DerivedRestCertificatePaths(const ServerOptions& options, const std::filesystem::path& home);

// True for ".pfx" and ".p12", letter case ignored.
bool IsPkcs12File(const std::filesystem::path& file);

enum class CertificatePart { Key, Certificate };

struct CertificateTool {
  std::filesystem::path openssl;  // absolute
  std::chrono::milliseconds timeout{3000};
  int language = 1;  // of the error texts
};

// Prepares target (K or C) from source: converts a PKCS#12 file (the private key, or the
// client certificate), or copies any other file. A file that is target itself, or equal to it
// byte for byte, is left alone. Raises EOSError with the tool's result code when the conversion
// fails (31 when the tool did not end in time), kx::Exception when the tool cannot be started,
// EFileError when a file cannot be read or written.
void PrepareCertificateFile(const std::filesystem::path& source, const std::filesystem::path& target,
                            CertificatePart part, const SecureString& pass_phrase, const CertificateTool& tool);

// Whether a listener could start with the configured key and certificate: both are prepared
// as above into work (a scratch folder the caller removes), then read as the listener reads
// them: the key with pass_phrase, the certificate's first PEM block, and the key must belong to
// the certificate. Relative sources lie below home. Raises kx::Exception naming the configured
// file that cannot be used and why; writes nothing outside work.
void CheckListenerCertificate(const std::string& key_file, const std::string& certificate_file,
                              const SecureString& pass_phrase, const CertificateTool& tool,
                              const std::filesystem::path& home, const std::filesystem::path& work);

// CheckListenerCertificate for each listener asked for (server: the TCP listener, rest: the REST
// listener) whose TLS options is on, in a scratch folder below home that is removed afterwards.
void CheckListenerCertificates(const ServerOptions& options, bool server, bool rest, const SecureString& key_password,
                               const SecureString& rest_key_password, const std::filesystem::path& home,
                               int language);

// Keeps the pass phrase of a listener's key file K in the certificate store, in a line
// "<K's file name>=<pass phrase>": the line of that name (letter case ignored) is replaced, its old
// text wiped, or a new one added. Takes the stores' and the certificate store's locks. The store is
// written with the settings at the next save.
void RememberKeyPassPhrase(ServerStores& stores, const std::filesystem::path& key, const SecureString& pass_phrase);

}  // namespace kx
