// kx_pam_check SERVICE THREADS RESULTS [DOMAIN=REALM ...]
// The PAM back end of the Windows account check, for tests that run it under pam_wrapper (a
// process of its own, since pam_wrapper has to be preloaded). Reads one case a line from
// standard input, "domain<TAB>user<TAB>password", checks every case on THREADS threads at once
// (each thread runs all cases in order) and writes to the file RESULTS, one line per case, on
// how many threads the account was accepted. Exit status 0 when it ran, 2 on bad arguments.

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/core/base/server_options.h"
#include "server/rest/pam_account_check.h"

namespace {

struct Case {
  std::string domain, user, password;
};

std::vector<Case> ReadCases(std::istream& in) {
  std::vector<Case> cases;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find('\t');
    const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) continue;
    cases.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: kx_pam_check SERVICE THREADS RESULTS [DOMAIN=REALM ...]\n";
    return 2;
  }
  auto options = std::make_shared<kx::KerberosOptions>();
  options->Backend = "pam";
  options->PamService = argv[1];
  const int threads = std::stoi(argv[2]);
  for (int i = 4; i < argc; ++i) {
    const std::string mapping = argv[i];
    const std::size_t equals = mapping.find('=');
    if (equals != std::string::npos) options->Realms[mapping.substr(0, equals)] = mapping.substr(equals + 1);
  }
  const std::vector<Case> cases = ReadCases(std::cin);
  kx::PamAccountCheck check(options);

  std::vector<std::vector<bool>> accepted(static_cast<std::size_t>(threads), std::vector<bool>(cases.size()));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (std::size_t i = 0; i < cases.size(); ++i) {
        accepted[t][i] = check.checkWindowsAccount(cases[i].domain, cases[i].user, cases[i].password);
      }
    });
  }
  for (auto& worker : workers) worker.join();

  std::ofstream results(argv[3], std::ios::trunc);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    int count = 0;
    for (const auto& row : accepted) count += row[i] ? 1 : 0;
    results << count << '\n';
  }
  return results ? 0 : 1;
}
