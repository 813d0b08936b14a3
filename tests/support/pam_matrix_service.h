#pragma once
// A PAM service for tests: pam_matrix with a password file of its own, in a private service
// folder that pam_wrapper reads in place of /etc/pam.d, so the system's PAM configuration is
// never touched. pam_wrapper works only when preloaded, so the checks run in a child process
// (kx_pam_check) started with LD_PRELOAD; in a sanitizer build the sanitizer's runtime comes
// first in LD_PRELOAD and pam_wrapper's deep binding is off, else its loading of libpam aborts.

#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kx::test {

struct PamCase {
  std::string domain, user, password;
};

class PamMatrixService {
public:
  // accounts: "user:password:service" lines of pam_matrix's password file.
  PamMatrixService(std::string service, const std::vector<std::string>& accounts);

  const std::string& Service() const { return service_; }

  // Runs program (kx_pam_check) under pam_wrapper: for each case, on how many of threads the
  // account was accepted. realms are DOMAIN=REALM entries of the [Kerberos] section. Raises
  // std::runtime_error, with the child's output, when the child fails.
  std::vector<int> Check(const std::string& program, const std::vector<PamCase>& cases, int threads,
                         const std::map<std::string, std::string>& realms = {}) const;

private:
  TempDir dir_;
  std::string service_;
};

// LD_PRELOAD for a child that must preload library: the sanitizer runtime that this process
// runs with, if any, comes first.
std::string PreloadAfterSanitizer(const std::string& library);

}  // namespace kx::test
