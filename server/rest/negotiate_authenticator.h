#pragma once
// The integrated Windows log-in of one session on Linux: the server side of SPNEGO through
// GSSAPI (MIT Kerberos), with the keys of the service keytab. The client's tokens arrive inside
// the binary log-in requests; the authenticated principal must be the claimed user of the realm
// that the user's domain maps to. No impersonation takes place: the name comes from the context.
//
// One instance belongs to one session and is used by one thread at a time. No method raises:
// every failure of the library answers False.

#include <gssapi/gssapi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/core/net/sspi_authenticator.h"

namespace kx {

struct KerberosOptions;

// The largest client token taken (a token travels in one request part of at most 0xFFFF bytes).
inline constexpr std::size_t kMaxNegotiateTokenSize = 0xFFFF;

class NegotiateAuthenticator final : public TSSPIAuthenticator {
public:
  explicit NegotiateAuthenticator(std::shared_ptr<const KerberosOptions> options);
  ~NegotiateAuthenticator() override;
  NegotiateAuthenticator(const NegotiateAuthenticator&) = delete;
  NegotiateAuthenticator& operator=(const NegotiateAuthenticator&) = delete;

  // The rest of the stream becomes the client token; one longer than kMaxNegotiateTokenSize
  // makes the next server step fail.
  void SetClientContext(Stream& stream) override;
  // One gss_accept_sec_context step with the client token; the produced token (possibly none)
  // is written to the stream. True while the exchange goes on or when it completed; after it
  // completed, a call with an empty token writes nothing and answers True again. False for an
  // empty or refused token, and for every step after a refusal.
  bool GetServerContext(Stream& stream) override;
  // True when the exchange completed with Kerberos and the client's principal has one component
  // that equals name (both trimmed, ASCII letter case ignored) and the realm that domain maps
  // to (the default realm for an empty domain).
  bool CheckUserName(std::string_view name, std::string_view domain) override;

private:
  bool AcquireCredentials();
  bool Step(Stream& stream);

  std::shared_ptr<const KerberosOptions> options_;
  std::vector<std::uint8_t> client_token_;
  bool token_too_long_ = false;
  gss_cred_id_t credentials_ = GSS_C_NO_CREDENTIAL;
  gss_ctx_id_t context_ = GSS_C_NO_CONTEXT;
  gss_name_t client_name_ = GSS_C_NO_NAME;
  bool complete_ = false;
  bool failed_ = false;
  bool kerberos_ = false;
};

}  // namespace kx
