/*
 * Splits a typed log-in name into user and domain, after letting the directory's translation, if
 * there is one, replace a principal name.
 */
#include "server/core/login/login_name.h"

#include "core/base/text_case.h"

namespace kx {

TLoginName SplitLoginName(std::string_view login, TUPNTranslator* translator) {
  TLoginName result;
  std::string name(login);
  if (const auto at = login.find('@'); at != std::string_view::npos) {
    result.domain = std::string(login.substr(at + 1));
    result.user = std::string(login.substr(0, at));
    if (translator != nullptr) {
      try {
        if (auto translated = translator->TranslateToNT4(login, result.domain)) name = std::move(*translated);
      } catch (...) {
        // A directory that cannot be asked leaves the name as typed.
      }
    }
  }
  // Only the first backslash splits: "CORP.EXAMPLE\ann\x" gives the user "ann\x".
  if (const auto slash = name.find('\\'); slash != std::string::npos) {
    result.domain = name.substr(0, slash);
    result.user = name.substr(slash + 1);
  } else {
    result.user = TrimBlanks(name);
    // Drops the domain taken from behind the "@", since the user keeps the whole name.
    result.domain.clear();
  }
  return result;
}

}  // namespace kx
