#pragma once
// The directory on a real LDAP server through libldap (OpenLDAP): a connection protected by TLS
// (ldaps, or StartTLS on the plain port) with the server's certificate verified, a simple bind
// with the server's own directory account, and searches with the paged-results control
// (RFC 2696). A simple bind never travels in clear, and an empty password is refused before any
// connection: a directory would take it as an anonymous bind and "succeed".
//
// A Kerberos sign-in (SASL GSSAPI with the user's own tickets) needs no password. With ldaps it
// runs inside TLS; on the plain port the Kerberos security layer signs and seals the whole
// connection instead (StartTLS is not used there: Active Directory refuses a sealing layer inside
// TLS), and a connection that did not get it is closed.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/secure_string.h"
#include "platform/directory/directory.h"

namespace kx {

struct LdapConnectionSettings {
  // host, host:port, [v6-address] or [v6-address]:port. Without a port: 636 for ldaps, else 389.
  std::string server;
  // On: ldaps. Off: StartTLS on the plain port.
  bool use_ssl = true;
  std::string bind_user;  // distinguished name or user principal name
  SecureString bind_password;
  // On: SASL GSSAPI with the Kerberos tickets of the user running the program (the default
  // credential cache); bind_user and bind_password are not used. The service is ldap/<host> with
  // the host as written in server (no DNS canonicalisation).
  bool kerberos = false;
  // The certificate authorities that the server's certificate must chain to; empty: the
  // system's trusted roots.
  std::filesystem::path ca_file;
  std::chrono::seconds timeout{30};
};

// The URI of the server in the settings (ldaps://host:636, ldap://host:389). Raises
// EDirectoryError for an empty or malformed server.
std::string LdapUri(const LdapConnectionSettings& settings);

class LdapDirectory final : public IDirectory {
public:
  // Connects, secures the connection and binds. Raises EDirectoryError (an empty password with
  // kLdapInvalidCredentials before any connection), EDirectoryCertificateError when the TLS
  // connection failed on the server's certificate.
  static std::unique_ptr<LdapDirectory> Connect(const LdapConnectionSettings& settings);
  // Connects and secures the connection like Connect, without a bind: enough for the root DSE,
  // which a directory shows anonymously (its naming contexts). Raises EDirectoryError.
  static std::unique_ptr<LdapDirectory> ConnectAnonymous(const LdapConnectionSettings& settings);
  ~LdapDirectory() override;
  LdapDirectory(const LdapDirectory&) = delete;
  LdapDirectory& operator=(const LdapDirectory&) = delete;

  std::vector<DirectoryEntry> Search(const DirectorySearch& search) override;

  // The strength of the SASL security layer negotiated by a Kerberos bind (0: none, for example
  // inside TLS).
  int SaslSecurityStrength() const;

private:
  struct Handle;
  // verify off only for the probe below, which sends nothing but a connection.
  static std::unique_ptr<Handle> Open(const LdapConnectionSettings& settings, bool start_tls, bool verify = true);
  // After a connection over TLS failed: raises EDirectoryCertificateError when the same
  // connection stands without the certificate checks, else EDirectoryError for rc.
  [[noreturn]] static void FailConnection(const LdapConnectionSettings& settings, bool start_tls, const Handle& handle,
                                          int rc, const std::string& what);
  explicit LdapDirectory(std::unique_ptr<Handle> handle, std::chrono::seconds timeout);

  std::unique_ptr<Handle> handle_;
  std::chrono::seconds timeout_;
};

}  // namespace kx
