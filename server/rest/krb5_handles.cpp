/*
 * Implements the handle owners and the two helpers that build names for the Kerberos library.
 */
#include "server/rest/krb5_handles.h"

#include "core/base/exceptions.h"

namespace kx {

Krb5Context::Krb5Context() {
  if (krb5_init_context(&context_) != 0) {
    context_ = nullptr;
    throw Exception("The Kerberos library could not be initialised.");
  }
}

Krb5Context::~Krb5Context() {
  if (context_ != nullptr) krb5_free_context(context_);
}

std::string Krb5Context::DefaultRealm() const {
  char* realm = nullptr;
  // A failed lookup counts as no default realm and gives an empty string.
  if (krb5_get_default_realm(context_, &realm) != 0 || realm == nullptr) return {};
  std::string text(realm);
  krb5_free_default_realm(context_, realm);
  return text;
}

Krb5Creds::~Krb5Creds() {
  // Contents are freed only after SetFilled, so a failed request leaves nothing to do here.
  if (filled_) krb5_free_cred_contents(context_, &creds_);
}

std::string KeytabName(std::string_view path) { return "FILE:" + std::string(path); }

std::string QualifiedPrincipal(std::string_view name, std::string_view realm) {
  // An escaped '@' ("\@") is part of a component, not the realm separator.
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\') {
      // Skips the escaped character: "a\@b" has no realm yet and becomes "a\@b@R" with realm R.
      ++i;
    } else if (name[i] == '@') {
      return std::string(name);
    }
  }
  if (realm.empty()) return std::string(name);
  return std::string(name) + "@" + std::string(realm);
}

}  // namespace kx
