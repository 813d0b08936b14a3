#pragma once
// Log-in names: "user", "DOMAIN\user" or a principal name "user@domain". A principal name is
// translated into the DOMAIN\user form by the directory when a translator is installed; none is
// in this build, so principal names resolve only through the users' UPN.

#include <optional>
#include <string>
#include <string_view>

namespace kx {

// The directory's name translation of a user principal name into DOMAIN\user.
class TUPNTranslator {
public:
  virtual ~TUPNTranslator() = default;
  // The NT4 form of upn, asked of the directory of domain; nullopt when it cannot be translated.
  virtual std::optional<std::string> TranslateToNT4(std::string_view upn, std::string_view domain) = 0;
};

struct TLoginName {
  std::string user;
  std::string domain;
};

// SplitLoginName: with "@", the domain is the text after the first "@" and the name the
// translator's NT4 form of the whole log-in (the log-in itself without a translator or when it
// fails). A name with "\" splits there into domain and user; any other name is the user, trimmed
// of blanks, with an empty domain. So an untranslated principal name ends as the user, whole.
TLoginName SplitLoginName(std::string_view login, TUPNTranslator* translator);

}  // namespace kx
