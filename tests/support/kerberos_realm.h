#pragma once
// A throwaway MIT Kerberos realm for tests: kdc.conf and krb5.conf in a temporary folder, the
// database made with kdb5_util, principals and keytabs with kadmin.local, and krb5kdc -n
// listening on 127.0.0.1 on a free port (TCP only), stopped by its process id.
//
// The realm exports KRB5_CONFIG, KRB5_KDC_PROFILE, KRB5CCNAME (a memory cache) and
// KRB5RCACHENAME (a replay cache in its folder) into the test's own environment, so that the
// Kerberos library in the test and every child started afterwards use it. Make it before any
// thread starts, at most one at a time in a process; the destructor takes the variables back.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kx::test {

class KerberosRealm {
public:
  // Raises std::runtime_error when a tool fails or the KDC does not listen within seconds.
  explicit KerberosRealm(std::string realm = "KX.TEST");
  ~KerberosRealm();
  KerberosRealm(const KerberosRealm&) = delete;
  KerberosRealm& operator=(const KerberosRealm&) = delete;

  const std::string& Realm() const { return realm_; }
  std::uint16_t Port() const { return port_; }
  const std::filesystem::path& Folder() const { return dir_.Path(); }
  pid_t KdcPid() const { return kdc_pid_; }

  // A user principal name@REALM with the password.
  void AddUser(const std::string& name, const std::string& password);
  // A service principal (name with instance, for example "kxserver/localhost", in this realm)
  // with a random key, and its keys written to keytab, which ends up with mode 0600.
  void AddService(const std::string& name, const std::filesystem::path& keytab);
  // Initial tickets of the user (name@REALM) stored in the default credential cache, as kinit
  // would: the tickets of "the current user" for a program in this process. Raises.
  void SignIn(const std::string& name, const std::string& password);
  // Empties the default credential cache.
  void SignOut();
  // Runs one kadmin.local query ("addprinc ...", "cpw ..."); raises when it fails.
  void Admin(const std::string& query);

  // The lines of the KDC's log file.
  std::vector<std::string> KdcLog() const;
  // How many requests for initial tickets (AS_REQ) the KDC logged about the principal
  // (name@REALM); all of them when principal is empty.
  std::size_t InitialTicketRequests(const std::string& principal = "") const;

  // The variables it exported, for a child started with an environment of its own.
  const std::map<std::string, std::string>& Environment() const { return environment_; }

private:
  void Run(const std::vector<std::string>& argv);

  TempDir dir_;
  std::string realm_;
  std::uint16_t port_ = 0;
  pid_t kdc_pid_ = -1;
  std::map<std::string, std::string> environment_;
  std::map<std::string, std::string> previous_;
};

}  // namespace kx::test
