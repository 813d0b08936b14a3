#pragma once
// A throwaway LDAP directory for tests: slapd in the foreground on 127.0.0.1, on two free ports
// (ldaps, and plain LDAP for StartTLS), with a temporary configuration, a certificate made by the
// openssl tool (IP SAN 127.0.0.1) and a small schema that gives the attributes and classes of an
// Active Directory the names the server reads. Started by the constructor, stopped by its pid.
//
// The naming context is kSlapdSuffix; the server's account is kSlapdBindDN with
// kSlapdBindPassword; the root DSE names the suffix as defaultNamingContext; the container
// "cn=Deleted Objects" below the suffix exists (empty).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace kx::test {

inline constexpr const char* kSlapdSuffix = "dc=corp,dc=test";
inline constexpr const char* kSlapdBindDN = "cn=svc,dc=corp,dc=test";
inline constexpr const char* kSlapdBindPassword = "svc pass 7";
inline constexpr const char* kSlapdDeletedObjects = "cn=Deleted Objects,dc=corp,dc=test";

// Kerberos sign-in (SASL GSSAPI) to slapd: the keys of the service ldap/127.0.0.1@realm (the host as
// clients write it: libldap checks a certificate for "localhost" against the machine's own name), and the
// realm whose principals map to the directory's users by sAMAccountName.
struct SlapdKerberos {
  std::string realm;
  std::filesystem::path keytab;
};

class SlapdServer {
public:
  // ldif: entries below the suffix, loaded before the start (slapadd). Raises std::runtime_error.
  explicit SlapdServer(const std::string& ldif = {}, const SlapdKerberos& kerberos = {});
  ~SlapdServer();
  SlapdServer(const SlapdServer&) = delete;
  SlapdServer& operator=(const SlapdServer&) = delete;

  std::uint16_t LdapsPort() const { return ldaps_port_; }
  std::uint16_t LdapPort() const { return ldap_port_; }
  const TestPki& Pki() const { return pki_; }
  // Applies LDIF changes (ldapmodify as the directory's root). Raises std::runtime_error.
  void Modify(const std::string& ldif);

private:
  TempDir dir_;
  TestPki pki_;
  std::uint16_t ldaps_port_ = 0;
  std::uint16_t ldap_port_ = 0;
  pid_t pid_ = -1;
};

// The bytes of an objectGUID as the LDIF base64 form ("objectGUID:: ...").
std::string LdifGuid(const std::string& bytes);

}  // namespace kx::test
