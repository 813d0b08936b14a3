#pragma once
// The client side of a Negotiate exchange for tests: SPNEGO tokens made by gss_init_sec_context
// with credentials that gss_acquire_cred_with_password got from the KDC, as a client holding a
// Kerberos ticket would send them.

#include <gssapi/gssapi.h>

#include <string>

namespace kx::test {

class GssClient {
public:
  // principal and target are Kerberos principal names ("jdoe@KX.TEST",
  // "kxserver/localhost@KX.TEST"). Raises std::runtime_error with GSSAPI's text when the
  // credentials cannot be had.
  GssClient(const std::string& principal, const std::string& password, const std::string& target);
  ~GssClient();
  GssClient(const GssClient&) = delete;
  GssClient& operator=(const GssClient&) = delete;

  // One gss_init_sec_context step: the first without a server token, the next ones with the
  // server's last token. Returns the token to send (empty when there is nothing more to send).
  // Raises std::runtime_error when the step fails, for example on a forged server token.
  std::string Step(const std::string& server_token = "");
  bool Complete() const { return complete_; }

private:
  gss_cred_id_t credentials_ = GSS_C_NO_CREDENTIAL;
  gss_name_t target_ = GSS_C_NO_NAME;
  gss_ctx_id_t context_ = GSS_C_NO_CONTEXT;
  bool complete_ = false;
};

// GSSAPI's text for a major and minor status.
std::string GssErrorText(OM_uint32 major, OM_uint32 minor);

}  // namespace kx::test
