/*
 * Opens connections to an LDAP server through libldap, signs in on them and runs searches, turning
 * failed result codes into EDirectoryError. Connect and ConnectAnonymous both go through Open,
 * which sets protocol, time-outs and TLS options before any traffic; Connect then binds, and the
 * Handle moves into the LdapDirectory whose searches use it. Connection failures that may lie in
 * the certificate go to FailConnection, which reads the flag the TLS callback left in the Handle
 * and may open a second connection to find the cause.
 */
#include "platform/directory/ldap_directory.h"

#include <ldap.h>
#include <sasl/sasl.h>
#include <sys/time.h>

#include <charconv>
#include <cstring>
#include <vector>

namespace kx {

namespace {

constexpr const char* kShowDeletedOid = "1.2.840.113556.1.4.417";

// Joins the caller's context, the library's text for the code and, if there is one, the diagnostic
// message in brackets. A null ld, for a failure before a session exists, leaves the diagnostic
// out.
std::string ErrorText(LDAP* ld, int rc, std::string_view what) {
  std::string text(what);
  text += ": ";
  text += ldap_err2string(rc);
  char* diagnostic = nullptr;
  if (ld != nullptr && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS &&
      diagnostic != nullptr) {
    if (*diagnostic != '\0') {
      text += " (";
      text += diagnostic;
      text += ")";
    }
    // The option hands over an allocated string, which must be freed even when it is empty.
    ldap_memfree(diagnostic);
  }
  return text;
}

[[noreturn]] void Fail(LDAP* ld, int rc, std::string_view what) { throw EDirectoryError(rc, ErrorText(ld, rc, what)); }

// A refused option ends the set-up, so that a connection does not go on with a setting left at the
// library's default.
void SetOption(LDAP* ld, int option, const void* value, std::string_view what) {
  const int rc = ldap_set_option(ld, option, value);
  if (rc != LDAP_OPT_SUCCESS) Fail(ld, rc, what);
}

struct MessageDeleter {
  void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
using MessagePtr = std::unique_ptr<LDAPMessage, MessageDeleter>;

struct ControlDeleter {
  void operator()(LDAPControl* control) const { ldap_control_free(control); }
};
using ControlPtr = std::unique_ptr<LDAPControl, ControlDeleter>;

// Frees the null-terminated array together with the controls in it.
struct ControlsDeleter {
  void operator()(LDAPControl** controls) const { ldap_controls_free(controls); }
};
using ControlsPtr = std::unique_ptr<LDAPControl*, ControlsDeleter>;

int ScopeOf(DirectoryScope scope) {
  switch (scope) {
    case DirectoryScope::Base: return LDAP_SCOPE_BASE;
    case DirectoryScope::OneLevel: return LDAP_SCOPE_ONELEVEL;
    case DirectoryScope::Subtree: break;
  }
  return LDAP_SCOPE_SUBTREE;
}

// Copies the name and values into the entry, which therefore outlives the message it was read
// from.
DirectoryEntry ReadEntryOf(LDAP* ld, LDAPMessage* message) {
  DirectoryEntry entry;
  if (char* dn = ldap_get_dn(ld, message)) {
    entry.dn = dn;
    ldap_memfree(dn);
  }
  BerElement* ber = nullptr;
  for (char* name = ldap_first_attribute(ld, message, &ber); name != nullptr;
       name = ldap_next_attribute(ld, message, ber)) {
    // The key is created before the values are read, so an attribute that came without values is
    // present with an empty list.
    auto& values = entry.attributes[name];
    if (berval** list = ldap_get_values_len(ld, message, name)) {
      // Copied by length, not as a C string: a binary value may contain NUL bytes.
      for (berval** value = list; *value != nullptr; ++value) values.emplace_back((*value)->bv_val, (*value)->bv_len);
      ldap_value_free_len(list);
    }
    ldap_memfree(name);
  }
  // The 0 keeps the underlying buffer, which still belongs to the message.
  if (ber != nullptr) ber_free(ber, 0);
  return entry;
}

// libldap's TLS connect callback: called once the connection stands and its TLS session is set
// up, before the handshake and the certificate checks.
void NoteTlsStarted(LDAP* /*ld*/, void* /*ssl*/, void* /*ctx*/, void* arg) { *static_cast<bool*>(arg) = true; }

// With other codes, such as invalid credentials, the server has answered, so the certificate is
// not the cause.
bool IsConnectionFailure(int rc) { return rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR; }

}  // namespace

struct LdapDirectory::Handle {
  LDAP* ld = nullptr;
  // The connection reached its TLS handshake: a failure after it lies in TLS, not in the network.
  bool tls_started = false;
  // The unbind closes the connection and also frees the session; ld is still null when
  // ldap_initialize failed.
  ~Handle() {
    if (ld != nullptr) ldap_unbind_ext_s(ld, nullptr, nullptr);
  }
};

// "[::1]:1636" gives the host "[::1]", brackets kept for the URI, and the port "1636". An IPv6
// address without brackets is cut at its first colon and refused: "::1" leaves an empty host,
// "fe80::1" the port ":1".
std::string LdapUri(const LdapConnectionSettings& settings) {
  std::string_view server = settings.server;
  std::string host;
  std::string_view port;
  if (!server.empty() && server.front() == '[') {
    const auto close = server.find(']');
    if (close == std::string_view::npos) throw EDirectoryError(kLdapConnectError, "Malformed directory server.");
    host = std::string(server.substr(0, close + 1));
    const auto rest = server.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') throw EDirectoryError(kLdapConnectError, "Malformed directory server.");
      port = rest.substr(1);
    }
  } else {
    const auto colon = server.find(':');
    // Without a colon the position is npos and substr takes the whole text.
    host = std::string(server.substr(0, colon));
    if (colon != std::string_view::npos) port = server.substr(colon + 1);
  }
  // These characters would be read as URI syntax instead of as part of the host name.
  if (host.empty() || host.find_first_of("/?# ") != std::string::npos) {
    throw EDirectoryError(kLdapConnectError, "No directory server.");
  }
  unsigned number = settings.use_ssl ? 636 : 389;
  // An empty port, as in "host:", keeps the default chosen above.
  if (!port.empty()) {
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The end check refuses trailing text: "389x" parses as 389 but stops before the 'x'. 99999
    // fits the unsigned number and is caught by the range check.
    if (ec != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535) {
      throw EDirectoryError(kLdapConnectError, "Malformed directory server port.");
    }
  }
  return std::string(settings.use_ssl ? "ldaps://" : "ldap://") + host + ":" + std::to_string(number);
}

LdapDirectory::LdapDirectory(std::unique_ptr<Handle> handle, std::chrono::seconds timeout)
    : handle_(std::move(handle)), timeout_(timeout) {}

LdapDirectory::~LdapDirectory() = default;

// ldap_initialize only prepares a session. With StartTLS the returned handle is connected and its
// TLS session stands; without it nothing has been sent yet, and the first operation on the handle
// makes the connection.
std::unique_ptr<LdapDirectory::Handle> LdapDirectory::Open(const LdapConnectionSettings& settings, bool start_tls,
                                                           bool verify) {
  const std::string uri = LdapUri(settings);
  auto handle = std::make_unique<Handle>();
  int rc = ldap_initialize(&handle->ld, uri.c_str());
  if (rc != LDAP_SUCCESS) Fail(nullptr, rc, "Connecting to " + uri);
  LDAP* ld = handle->ld;

  const int version = LDAP_VERSION3;
  SetOption(ld, LDAP_OPT_PROTOCOL_VERSION, &version, "LDAP version");
  // Otherwise libldap would follow a referral to another server by itself.
  SetOption(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF, "Referrals");
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(settings.timeout.count());
  // This one limits the wait for a connection, the next the wait for the answer to a synchronous
  // call.
  SetOption(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout, "Network time-out");
  SetOption(ld, LDAP_OPT_TIMEOUT, &timeout, "Time-out");
  // Certificates are always verified (the probe of FailConnection aside), whatever ldap.conf
  // says; this handle gets its own TLS context with these settings.
  const int demand = verify ? LDAP_OPT_X_TLS_DEMAND : LDAP_OPT_X_TLS_NEVER;
  SetOption(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand, "Certificate check");
  SetOption(ld, LDAP_OPT_X_TLS_CONNECT_CB, reinterpret_cast<const void*>(&NoteTlsStarted), "TLS connect callback");
  // libldap keeps this address, so the Handle must not move in memory: it lives on the heap and
  // only the unique_ptr to it is passed on.
  SetOption(ld, LDAP_OPT_X_TLS_CONNECT_ARG, &handle->tls_started, "TLS connect callback");
  if (!settings.ca_file.empty()) {
    const std::string ca = settings.ca_file.string();
    SetOption(ld, LDAP_OPT_X_TLS_CACERTFILE, ca.c_str(), "Certificate authorities");
  }
  const int is_server = 0;
  // Must follow the TLS options above, because the new context is built from the values set so
  // far. 0 asks for a client context.
  SetOption(ld, LDAP_OPT_X_TLS_NEWCTX, &is_server, "TLS context");

  if (start_tls) {
    rc = ldap_start_tls_s(ld, nullptr, nullptr);
    if (rc != LDAP_SUCCESS) {
      // Only a verifying attempt may go to FailConnection. That function calls Open with verify
      // off, and a failing probe that came back here would start probe after probe.
      if (verify) FailConnection(settings, true, *handle, rc, "StartTLS with " + uri);
      Fail(ld, rc, "StartTLS with " + uri);
    }
  }
  return handle;
}

void LdapDirectory::FailConnection(const LdapConnectionSettings& settings, bool start_tls, const Handle& handle, int rc,
                                   const std::string& what) {
  // If TLS never started, the network failed and a second attempt would say nothing about the
  // certificate.
  if (IsConnectionFailure(rc) && handle.tls_started) {
    // The library's own text does not tell a refused certificate from a broken handshake: the
    // same connection once more without the checks does. It sends no credentials, and a
    // directory that answers there speaks TLS well enough.
    bool stands_unchecked = false;
    // A probe that throws leaves the flag false, and the first failure is then reported below with
    // its own code and handle.
    try {
      const auto probe = Open(settings, start_tls, false);
      // With StartTLS, Open returns only after the handshake, so arriving here is proof enough.
      // With ldaps Open has not connected yet, which ldap_connect does now.
      stands_unchecked = start_tls || ldap_connect(probe->ld) == LDAP_SUCCESS;
    } catch (const EDirectoryError&) {
    }
    if (stands_unchecked) {
      throw EDirectoryCertificateError(rc, what + ": the server's certificate is not trusted (it does not chain to "
                                                  "the certificate authorities in use, or does not name the server)");
    }
  }
  Fail(handle.ld, rc, what);
}

namespace {

// GSSAPI asks for nothing the user must type; an authorisation identity, if asked, stays empty
// (the ticket's own principal).
int SaslInteract(LDAP*, unsigned, void*, void* prompts) {
  // Answers the prompts in place, up to the end marker. The results point to the library's
  // defaults or to a literal, so nothing needs freeing.
  for (auto* prompt = static_cast<sasl_interact_t*>(prompts); prompt->id != SASL_CB_LIST_END; ++prompt) {
    prompt->result = prompt->defresult != nullptr ? prompt->defresult : "";
    prompt->len = static_cast<unsigned>(std::strlen(static_cast<const char*>(prompt->result)));
  }
  return LDAP_SUCCESS;
}

// The strength a Kerberos layer must reach on a connection without TLS: confidentiality, which
// GSSAPI gives with integrity (signed and sealed).
constexpr int kSealedStrength = 56;

}  // namespace

// The Kerberos branch comes first, so the checks for an empty password or user apply to the simple
// bind alone. There they stand before LdapUri and Open, so nothing has reached the network when
// they throw.
std::unique_ptr<LdapDirectory> LdapDirectory::Connect(const LdapConnectionSettings& settings) {
  if (settings.kerberos) {
    const std::string uri = LdapUri(settings);
    // No TLS on the plain port: the Kerberos layer protects that connection (see the header).
    auto handle = Open(settings, false);
    LDAP* ld = handle->ld;
    // The service principal names the host as written: a reverse lookup must not choose it.
    SetOption(ld, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON, "Host name canonicalisation");
    // On the plain port this gives "noanonymous,noplain,minssf=56", so a weaker layer should fail
    // the bind itself. With ldaps no minimum is set, as TLS does the protecting.
    const std::string properties = settings.use_ssl ? "noanonymous,noplain"
                                                    : "noanonymous,noplain,minssf=" + std::to_string(kSealedStrength);
    SetOption(ld, LDAP_OPT_X_SASL_SECPROPS, properties.c_str(), "SASL security properties");
    // No bind name is passed: the identity comes from the ticket.
    int rc = ldap_sasl_interactive_bind_s(ld, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET, SaslInteract,
                                          nullptr);
    if (rc != LDAP_SUCCESS) FailConnection(settings, false, *handle, rc, "Kerberos sign-in to " + uri);
    // The directory owns the handle before the strength is checked, so the throw below also closes
    // the connection. The constructor is private, which rules out make_unique.
    auto directory = std::unique_ptr<LdapDirectory>(new LdapDirectory(std::move(handle), settings.timeout));
    // Checked again after the bind: a library that settled for less must not carry the searches.
    if (!settings.use_ssl && directory->SaslSecurityStrength() < kSealedStrength) {
      throw EDirectoryError(kLdapConnectError, "Kerberos sign-in to " + uri + ": the connection is not sealed.");
    }
    return directory;
  }
  if (settings.bind_password.empty()) {
    throw EDirectoryError(kLdapInvalidCredentials, "The directory account has no password; no bind was attempted.");
  }
  if (settings.bind_user.empty()) {
    throw EDirectoryError(kLdapInvalidCredentials, "No directory account is configured; no bind was attempted.");
  }
  const std::string uri = LdapUri(settings);
  // With ldaps off, Open throws unless StartTLS succeeded, so the password below is not sent on an
  // unprotected connection.
  auto handle = Open(settings, !settings.use_ssl);
  LDAP* ld = handle->ld;
  berval credentials{};
  // berval wants a non-const pointer; pointing at the password's own storage avoids another copy
  // of it in memory.
  credentials.bv_val = const_cast<char*>(settings.bind_password.data());
  credentials.bv_len = settings.bind_password.size();
  const int rc = ldap_sasl_bind_s(ld, settings.bind_user.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr,
                                  nullptr);
  if (rc != LDAP_SUCCESS) {
    // With ldaps the bind makes the connection; after StartTLS its certificate was checked already.
    if (settings.use_ssl) FailConnection(settings, false, *handle, rc, "Binding to " + uri);
    Fail(ld, rc, "Binding to " + uri);
  }
  return std::unique_ptr<LdapDirectory>(new LdapDirectory(std::move(handle), settings.timeout));
}

std::unique_ptr<LdapDirectory> LdapDirectory::ConnectAnonymous(const LdapConnectionSettings& settings) {
  // With ldaps the connection is made by the first Search, so an unreachable server or a refused
  // certificate shows there, as a plain EDirectoryError.
  return std::unique_ptr<LdapDirectory>(new LdapDirectory(Open(settings, !settings.use_ssl), settings.timeout));
}

int LdapDirectory::SaslSecurityStrength() const {
  sasl_ssf_t strength = 0;
  // A strength that cannot be read counts as 0, which Connect treats as not sealed.
  if (ldap_get_option(handle_->ld, LDAP_OPT_X_SASL_SSF, &strength) != LDAP_OPT_SUCCESS) return 0;
  return static_cast<int>(strength);
}

// Each pass sends the same search with the cookie of the page before, appends the entries and
// decides whether to go on: 29 entries in pages of 4 take eight passes, the last with one entry.
// An error on a later page throws and drops what was read.
std::vector<DirectoryEntry> LdapDirectory::Search(const DirectorySearch& search) {
  LDAP* ld = handle_->ld;
  // The pointers refer to the strings in search, and libldap needs the closing null. An empty list
  // is passed as a null pointer, which asks for all user attributes.
  std::vector<char*> attributes;
  for (const auto& name : search.attributes) attributes.push_back(const_cast<char*>(name.c_str()));
  attributes.push_back(nullptr);
  char** attribute_list = search.attributes.empty() ? nullptr : attributes.data();

  LDAPControl show_deleted{};
  show_deleted.ldctl_oid = const_cast<char*>(kShowDeletedOid);
  show_deleted.ldctl_iscritical = 0;

  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(timeout_.count());

  std::vector<DirectoryEntry> entries;
  berval* cookie = nullptr;
  // Holds a reference, so it frees whichever cookie is current when the function returns or
  // throws.
  struct CookieGuard {
    berval*& cookie;
    ~CookieGuard() {
      if (cookie != nullptr) ber_bvfree(cookie);
    }
  } cookie_guard{cookie};

  for (;;) {
    ControlPtr page;
    std::vector<LDAPControl*> controls;
    if (search.show_deleted) controls.push_back(&show_deleted);
    if (search.page_size > 0) {
      LDAPControl* raw = nullptr;
      // The control has the cookie encoded in it and must be made anew for each page; the null
      // cookie of the first pass starts a new paged search.
      const int rc = ldap_create_page_control(ld, static_cast<ber_int_t>(search.page_size), cookie, 0, &raw);
      if (rc != LDAP_SUCCESS) Fail(ld, rc, "Paged search");
      page.reset(raw);
      controls.push_back(page.get());
    }
    controls.push_back(nullptr);

    LDAPMessage* raw_result = nullptr;
    int rc = ldap_search_ext_s(ld, search.base.c_str(), ScopeOf(search.scope), search.filter.c_str(), attribute_list, 0,
                               controls.size() > 1 ? controls.data() : nullptr, nullptr, &timeout, 0, &raw_result);
    // Takes ownership before the check, since a failed search can deliver a message too.
    MessagePtr result(raw_result);
    if (rc != LDAP_SUCCESS) Fail(ld, rc, "Searching " + search.base);
    for (LDAPMessage* message = ldap_first_entry(ld, result.get()); message != nullptr;
         message = ldap_next_entry(ld, message)) {
      entries.push_back(ReadEntryOf(ld, message));
    }
    // Returns before the callback, so on_page is not called for a search without paging.
    if (search.page_size <= 0) return entries;
    if (search.on_page && !search.on_page(entries.size())) return entries;

    int result_code = LDAP_SUCCESS;
    LDAPControl** raw_controls = nullptr;
    // The last argument, 0, leaves the message to result, which frees it. rc tells whether the
    // parsing worked, result_code what the server answered.
    rc = ldap_parse_result(ld, result.get(), &result_code, nullptr, nullptr, nullptr, &raw_controls, 0);
    ControlsPtr response_controls(raw_controls);
    if (rc != LDAP_SUCCESS) Fail(ld, rc, "Paged search");
    if (result_code != LDAP_SUCCESS) Fail(ld, result_code, "Searching " + search.base);
    LDAPControl* response = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, response_controls.get(), nullptr);
    if (response == nullptr) return entries;  // the server did not page: everything came at once
    if (cookie != nullptr) {
      ber_bvfree(cookie);
      cookie = nullptr;
    }
    berval next{};
    ber_int_t estimate = 0;
    rc = ldap_parse_pageresponse_control(ld, response, &estimate, &next);
    if (rc != LDAP_SUCCESS) Fail(ld, rc, "Paged search");
    // An empty cookie marks the last page; its buffer may still have been allocated.
    if (next.bv_val == nullptr || next.bv_len == 0) {
      if (next.bv_val != nullptr) ber_memfree(next.bv_val);
      return entries;
    }
    // Duplicated so that the structure and its bytes are both on the heap, as ber_bvfree expects.
    cookie = ber_bvdup(&next);
    ber_memfree(next.bv_val);
  }
}

}  // namespace kx
