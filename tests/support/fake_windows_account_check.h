#pragma once
// An account check for tests: a fixed table of accounts. Names compare without regard to case,
// passwords exactly; an empty domain stands for the default domain set here.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/base/secure_string.h"
#include "server/core/windows_account_check.h"

namespace kx {

class FakeWindowsAccountCheck final : public TkxNTLMAuthenticator {
public:
  explicit FakeWindowsAccountCheck(std::string default_domain = "CORP") : default_domain_(Fold(default_domain)) {}

  void AddAccount(std::string_view domain, std::string_view user, SecureString password) {
    accounts_[{Fold(domain), Fold(user)}] = std::move(password);
  }

  bool checkWindowsAccount(std::string_view domain, std::string_view user,
                           std::string_view password) noexcept override {
    const std::string d = domain.empty() ? default_domain_ : Fold(domain);
    checked.emplace_back(d, Fold(user));  // who was asked about, never the password
    const auto it = accounts_.find({d, Fold(user)});
    return it != accounts_.end() && it->second == password;
  }

  std::vector<std::pair<std::string, std::string>> checked;

private:
  static std::string Fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
  }

  std::string default_domain_;
  std::map<std::pair<std::string, std::string>, SecureString> accounts_;
};

}  // namespace kx
