/*
 * Runs the accepting side of a SPNEGO exchange round by round and then answers whether the
 * authenticated Kerberos principal is a claimed user. A round is SetClientContext followed by
 * GetServerContext: the first stores the client's token, the second acquires the credentials if
 * none are held yet and feeds the token to the library. Flags carry the outcome from round to
 * round: a refusal by the library is final, while completion fixes the principal that
 * CheckUserName compares. The library's handles stay in the object until its destructor.
 */
#include "server/rest/negotiate_authenticator.h"

#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "server/core/base/server_options.h"
#include "server/rest/kerberos_realms.h"
#include "server/rest/keytab_file.h"
#include "server/rest/krb5_handles.h"

namespace kx {

namespace {

// SPNEGO (1.3.6.1.5.5.2).
gss_OID_desc kSpnegoMech = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};
// Kerberos 5 under its three names: the standard one (1.2.840.113554.1.2.2), the one Windows
// clients announce first (1.2.840.48018.1.2.2) and the pre-standard one (1.3.5.1.5.2).
constexpr std::string_view kKerberosMechs[] = {
    {"\x2a\x86\x48\x86\xf7\x12\x01\x02\x02", 9},
    {"\x2a\x86\x48\x82\xf7\x12\x01\x02\x02", 9},
    {"\x2b\x05\x01\x05\x02", 5},
};

// Compares bytes and length rather than pointers, since two descriptors of one mechanism can sit
// at different addresses.
bool IsKerberosMech(gss_const_OID mech) {
  if (mech == GSS_C_NO_OID) return false;
  const std::string_view elements(static_cast<const char*>(mech->elements), mech->length);
  for (const std::string_view kerberos : kKerberosMechs) {
    if (elements == kerberos) return true;
  }
  return false;
}

// A buffer that the library filled, released at the end of the scope.
class GssBuffer {
public:
  GssBuffer() = default;
  ~GssBuffer() {
    OM_uint32 minor = 0;
    gss_release_buffer(&minor, &buffer_);
  }
  GssBuffer(const GssBuffer&) = delete;
  GssBuffer& operator=(const GssBuffer&) = delete;

  gss_buffer_t get() { return &buffer_; }
  std::string_view view() const { return {static_cast<const char*>(buffer_.value), buffer_.length}; }

private:
  gss_buffer_desc buffer_{0, nullptr};
};

// The acceptor's own name, or no name (any key of the keytab) when none is set.
gss_name_t ImportServiceName(const KerberosOptions& options) {
  if (options.ServiceName.empty()) return GSS_C_NO_NAME;
  const std::string text = QualifiedPrincipal(options.ServiceName, options.DefaultRealm);
  // The descriptor only borrows text, so text has to live until the import call returns.
  gss_buffer_desc buffer{text.size(), const_cast<char*>(text.data())};
  OM_uint32 minor = 0;
  gss_name_t name = GSS_C_NO_NAME;
  // A failed import gives the same value as an unset name; AcquireCredentials tells the two apart
  // by looking at ServiceName again.
  if (GSS_ERROR(gss_import_name(&minor, &buffer, GSS_KRB5_NT_PRINCIPAL_NAME, &name))) return GSS_C_NO_NAME;
  return name;
}

}  // namespace

NegotiateAuthenticator::NegotiateAuthenticator(std::shared_ptr<const KerberosOptions> options)
    : options_(std::move(options)) {}

NegotiateAuthenticator::~NegotiateAuthenticator() {
  OM_uint32 minor = 0;
  if (client_name_ != GSS_C_NO_NAME) gss_release_name(&minor, &client_name_);
  if (context_ != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context_, GSS_C_NO_BUFFER);
  if (credentials_ != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &credentials_);
}

void NegotiateAuthenticator::SetClientContext(Stream& stream) {
  // An over-long token is forgotten at the next call; failed_, by contrast, is never reset.
  client_token_.clear();
  token_too_long_ = false;
  try {
    const std::uint64_t remaining = stream.Remaining();
    // Checked before the resize, so an oversized stream costs no memory: 65535 bytes pass, 65536
    // do not.
    if (remaining > kMaxNegotiateTokenSize) {
      token_too_long_ = true;
      stream.SetPosition(stream.Size());
      return;
    }
    client_token_.resize(static_cast<std::size_t>(remaining));
    if (!client_token_.empty()) stream.ReadBuffer(client_token_.data(), client_token_.size());
  } catch (...) {
    // A read that fails halfway must not leave a partly filled token; the flag turns it into a
    // refusal at the next step.
    client_token_.clear();
    token_too_long_ = true;
  }
}

bool NegotiateAuthenticator::GetServerContext(Stream& stream) {
  try {
    return Step(stream);
  } catch (...) {
    // The exception may come after the context advanced, for instance while the answer was
    // written, so the exchange cannot be resumed.
    failed_ = true;
    return false;
  }
}

bool NegotiateAuthenticator::Step(Stream& stream) {
  if (failed_ || token_too_long_) return false;
  // A further token is refused here without setting failed_, so CheckUserName still answers for
  // the finished exchange.
  if (complete_) return client_token_.empty();
  // The empty token is tested first, so credentials are acquired only when there is something to
  // use them on. A False from here leaves failed_ unset, and a later token tries again.
  if (client_token_.empty() || !AcquireCredentials()) return false;

  gss_buffer_desc input{client_token_.size(), client_token_.data()};
  GssBuffer output;
  gss_name_t source = GSS_C_NO_NAME;
  gss_OID mech = GSS_C_NO_OID;
  OM_uint32 minor = 0;
  // The first call creates the context and later calls continue it through the same handle.
  const OM_uint32 major = gss_accept_sec_context(&minor, &context_, credentials_, &input, GSS_C_NO_CHANNEL_BINDINGS,
                                                 &source, &mech, output.get(), nullptr, nullptr, nullptr);
  // A token serves one step; kept, it would be fed again by a call without a new SetClientContext.
  client_token_.clear();
  if (GSS_ERROR(major)) {
    if (source != GSS_C_NO_NAME) gss_release_name(&minor, &source);
    failed_ = true;
    return false;
  }
  // While more tokens are due the name is not final, so client_name_ stays unset.
  if ((major & GSS_S_CONTINUE_NEEDED) != 0) {
    if (source != GSS_C_NO_NAME) gss_release_name(&minor, &source);
  } else {
    complete_ = true;
    client_name_ = source;
    // Another mechanism can complete the exchange too, but then CheckUserName refuses every name.
    kerberos_ = IsKerberosMech(mech);
  }
  if (!output.view().empty()) stream.WriteBuffer(output.view().data(), output.view().size());
  return true;
}

bool NegotiateAuthenticator::AcquireCredentials() {
  if (credentials_ != GSS_C_NO_CREDENTIAL) return true;
  // The keytab's rules hold at every use, not only at start: a keytab opened up to others
  // since then is no longer trusted. Looking for the key first also spares the library's
  // failure path, which loses memory when the key is missing.
  if (!KeytabKeyProblem(options_->Keytab, options_->ServiceName, options_->DefaultRealm).empty()) return false;
  const std::string keytab = KeytabName(options_->Keytab);
  gss_key_value_element_desc element{"keytab", keytab.c_str()};
  gss_key_value_set_desc store{1, &element};
  gss_OID_set_desc mechs{1, &kSpnegoMech};
  gss_name_t service = ImportServiceName(*options_);
  // A set name that fails to import must stop here: passed on as no name, it would let any key of
  // the keytab accept.
  if (service == GSS_C_NO_NAME && !options_->ServiceName.empty()) return false;
  OM_uint32 minor = 0;
  const OM_uint32 major = gss_acquire_cred_from(&minor, service, GSS_C_INDEFINITE, &mechs, GSS_C_ACCEPT, &store,
                                                &credentials_, nullptr, nullptr);
  if (service != GSS_C_NO_NAME) gss_release_name(&minor, &service);
  if (GSS_ERROR(major)) {
    credentials_ = GSS_C_NO_CREDENTIAL;
    return false;
  }
  return true;
}

bool NegotiateAuthenticator::CheckUserName(std::string_view name, std::string_view domain) {
  try {
    if (!complete_ || failed_ || !kerberos_ || client_name_ == GSS_C_NO_NAME) return false;
    GssBuffer display;
    OM_uint32 minor = 0;
    if (GSS_ERROR(gss_display_name(&minor, client_name_, display.get(), nullptr))) return false;
    const std::string principal_text(display.view());

    // The library parses the text because a principal's components can contain escaped separators,
    // which a plain split would misread.
    Krb5Context krb5;
    krb5_principal parsed = nullptr;
    if (krb5_parse_name_flags(krb5.get(), principal_text.c_str(), KRB5_PRINCIPAL_PARSE_REQUIRE_REALM, &parsed) != 0) {
      return false;
    }
    // Declared after krb5 and therefore freed before it, as the deleter needs the live context.
    const Krb5Principal principal(parsed, Krb5PrincipalFree{krb5.get()});
    // A service or instance principal (two or more components) is never a user's account.
    if (principal->length != 1) return false;
    const std::string_view account(principal->data[0].data, principal->data[0].length);
    const std::string_view realm(principal->realm.data, principal->realm.length);
    const std::string expected_realm = RealmOfDomain(*options_, domain);
    // The realm must match byte by byte, unlike the account, whose letter case is ignored.
    if (expected_realm.empty() || realm != expected_realm) return false;
    const std::string_view claimed = TrimBlanksView(name);
    return !claimed.empty() && SameIdentifier(TrimBlanksView(account), claimed);
  } catch (...) {
    return false;
  }
}

}  // namespace kx
