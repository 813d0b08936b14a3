#pragma once
// Owners of the MIT Kerberos handles this library uses, so that every path out of a check
// releases what it acquired. A Kerberos context serves one thread: each check makes its own.

#include <krb5/krb5.h>

#include <memory>
#include <string>
#include <string_view>

namespace kx {

class Krb5Context {
public:
  // Reads krb5.conf (KRB5_CONFIG); raises kx::Exception when the library cannot start.
  Krb5Context();
  ~Krb5Context();
  Krb5Context(const Krb5Context&) = delete;
  Krb5Context& operator=(const Krb5Context&) = delete;

  krb5_context get() const { return context_; }
  // The default realm of krb5.conf; empty when it names none.
  std::string DefaultRealm() const;

private:
  krb5_context context_ = nullptr;
};

struct Krb5PrincipalFree {
  krb5_context context;
  void operator()(krb5_principal principal) const { krb5_free_principal(context, principal); }
};
using Krb5Principal = std::unique_ptr<krb5_principal_data, Krb5PrincipalFree>;

struct Krb5KeytabClose {
  krb5_context context;
  void operator()(krb5_keytab keytab) const { krb5_kt_close(context, keytab); }
};
using Krb5Keytab = std::unique_ptr<std::remove_pointer_t<krb5_keytab>, Krb5KeytabClose>;

struct Krb5InitCredsOptionsFree {
  krb5_context context;
  void operator()(krb5_get_init_creds_opt* options) const { krb5_get_init_creds_opt_free(context, options); }
};
using Krb5InitCredsOptions = std::unique_ptr<krb5_get_init_creds_opt, Krb5InitCredsOptionsFree>;

// Credentials whose contents are freed (and so the session key wiped) at the end of the scope.
class Krb5Creds {
public:
  explicit Krb5Creds(krb5_context context) : context_(context) {}
  ~Krb5Creds();
  Krb5Creds(const Krb5Creds&) = delete;
  Krb5Creds& operator=(const Krb5Creds&) = delete;

  krb5_creds* get() { return &creds_; }
  // Marks the contents as filled by the library.
  void SetFilled() { filled_ = true; }

private:
  krb5_context context_;
  krb5_creds creds_{};
  bool filled_ = false;
};

// The keytab's name for the library: a file path, always with the FILE: prefix, so that no
// part of the path is read as a keytab type.
std::string KeytabName(std::string_view path);

// A principal name with its realm: name as given when it has one ("name@REALM"), else with
// realm appended when realm is not empty.
std::string QualifiedPrincipal(std::string_view name, std::string_view realm);

}  // namespace kx
