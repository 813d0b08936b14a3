/*
 * Writes a password file and a service file into a temporary folder, then runs a check program
 * against them and reads back one count per case. The constructor lays out the files once; each
 * Check call rewrites the cases and hands the rest to the child through its arguments and
 * environment. Calls on one object share the files for cases, results and output, so they must not
 * overlap.
 */
#include "tests/support/pam_matrix_service.h"

#include <link.h>

#include <fstream>
#include <stdexcept>

#include "tests/support/child_process.h"

#ifndef KX_PAM_WRAPPER_LIBRARY
#error "KX_PAM_WRAPPER_LIBRARY names libpam_wrapper.so"
#endif
#ifndef KX_PAM_MATRIX_MODULE
#error "KX_PAM_MATRIX_MODULE names pam_matrix.so"
#endif

namespace kx::test {

namespace {

int FindSanitizer(dl_phdr_info* info, std::size_t, void* data) {
  const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  const std::size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // Only the part after the last slash is compared, by prefix, so a path ending in "/libasan.so.8"
  // matches whatever its folder and version suffix.
  if (base.starts_with("libasan.so") || base.starts_with("libtsan.so")) {
    *static_cast<std::string*>(data) = name;
    // A nonzero result ends the walk of dl_iterate_phdr, so the first match stands.
    return 1;
  }
  return 0;
}

}  // namespace

std::string PreloadAfterSanitizer(const std::string& library) {
  std::string sanitizer;
  dl_iterate_phdr(FindSanitizer, &sanitizer);
  return sanitizer.empty() ? library : sanitizer + ":" + library;
}

PamMatrixService::PamMatrixService(std::string service, const std::vector<std::string>& accounts)
    : service_(std::move(service)) {
  std::string passdb;
  for (const auto& line : accounts) passdb += line + "\n";
  WriteFileBytes(dir_ / "passdb", passdb);
  std::filesystem::create_directories(dir_ / "services");
  std::filesystem::create_directories(dir_ / "runtime");
  const std::string module = std::string(KX_PAM_MATRIX_MODULE) + " passdb=" + (dir_ / "passdb").string() + "\n";
  // module already ends in a newline, so this makes two lines, auth and account, that use the same
  // password file.
  WriteFileBytes(dir_ / "services" / service_, "auth required " + module + "account required " + module);
}

std::vector<int> PamMatrixService::Check(const std::string& program, const std::vector<PamCase>& cases, int threads,
                                         const std::map<std::string, std::string>& realms) const {
  std::string input;
  // A tab inside a domain or user would shift the fields; the password is the last field and may
  // hold one, but no field may hold a newline.
  for (const auto& c : cases) input += c.domain + "\t" + c.user + "\t" + c.password + "\n";
  WriteFileBytes(dir_ / "cases", input);
  const auto results = dir_ / "results";
  // Without this, counts left by an earlier call could pass for the answer of a child that wrote
  // none.
  std::filesystem::remove(results);
  ChildOptions child;
  child.argv = {program, service_, std::to_string(threads), results.string()};
  for (const auto& [domain, realm] : realms) child.argv.push_back(domain + "=" + realm);
  child.environment = {{"LD_PRELOAD", PreloadAfterSanitizer(KX_PAM_WRAPPER_LIBRARY)},
                       {"PAM_WRAPPER", "1"},
                       {"PAM_WRAPPER_SERVICE_DIR", (dir_ / "services").string()},
                       {"PAM_WRAPPER_RUNTIME_DIR", (dir_ / "runtime").string()},
                       // The name the manual gives and the name this version reads.
                       {"PAM_WRAPPER_DISABLE_DEEPBIND", "1"},
                       {"UID_WRAPPER_DISABLE_DEEPBIND", "1"}};
  child.input = dir_ / "cases";
  child.output = dir_ / "output";
  const int status = RunChild(child);
  if (status != 0) {
    throw std::runtime_error("kx_pam_check ended with " + std::to_string(status) + ": " +
                             ReadFileBytes(dir_ / "output"));
  }
  std::vector<int> counts;
  std::ifstream in(results);
  for (int count = 0; in >> count;) counts.push_back(count);
  // Reading stops at the first text that is not a number, so a cut or garbled file shows up here
  // as too few counts.
  if (counts.size() != cases.size()) throw std::runtime_error("kx_pam_check answered " + ReadFileBytes(results));
  return counts;
}

}  // namespace kx::test
