/*
 * Drives the initiating side of a SPNEGO exchange through GSSAPI. The constructor obtains the
 * credentials and imports the target name, and each Step feeds the server's last token into the
 * same context_ and returns the next one to send. Failures of these calls become
 * std::runtime_error carrying the text that GssErrorText builds from both status codes.
 */
#include "tests/support/gss_client.h"

#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

#include <stdexcept>

namespace kx::test {

namespace {

gss_OID_desc kSpnegoMech = {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

// The caller owns the returned name and must free it with gss_release_name.
gss_name_t ImportPrincipal(const std::string& text) {
  gss_buffer_desc buffer{text.size(), const_cast<char*>(text.data())};
  OM_uint32 minor = 0;
  gss_name_t name = GSS_C_NO_NAME;
  const OM_uint32 major = gss_import_name(&minor, &buffer, GSS_KRB5_NT_PRINCIPAL_NAME, &name);
  if (GSS_ERROR(major)) throw std::runtime_error("gss_import_name " + text + ": " + GssErrorText(major, minor));
  return name;
}

void AppendStatus(std::string& text, OM_uint32 status, int type) {
  OM_uint32 context = 0;
  // One status can hold several messages. gss_display_status returns one per call and keeps its
  // place in context, which is 0 again after the last; the texts are joined with "; ".
  do {
    OM_uint32 minor = 0;
    gss_buffer_desc message{0, nullptr};
    if (GSS_ERROR(gss_display_status(&minor, status, type, GSS_C_NO_OID, &context, &message))) break;
    if (!text.empty()) text += "; ";
    text.append(static_cast<const char*>(message.value), message.length);
    gss_release_buffer(&minor, &message);
  } while (context != 0);
}

}  // namespace

std::string GssErrorText(OM_uint32 major, OM_uint32 minor) {
  std::string text;
  AppendStatus(text, major, GSS_C_GSS_CODE);
  if (minor != 0) AppendStatus(text, minor, GSS_C_MECH_CODE);
  return text;
}

GssClient::GssClient(const std::string& principal, const std::string& password, const std::string& target) {
  gss_name_t client = ImportPrincipal(principal);
  gss_buffer_desc secret{password.size(), const_cast<char*>(password.data())};
  gss_OID_set_desc mechs{1, &kSpnegoMech};
  OM_uint32 minor = 0;
  const OM_uint32 major = gss_acquire_cred_with_password(&minor, client, &secret, GSS_C_INDEFINITE, &mechs,
                                                         GSS_C_INITIATE, &credentials_, nullptr, nullptr);
  OM_uint32 ignored = 0;
  // The client name is needed only for the call above; releasing it before the check frees it on
  // the error path too. A separate minor status keeps the one that the error text reports.
  gss_release_name(&ignored, &client);
  if (GSS_ERROR(major)) {
    throw std::runtime_error("gss_acquire_cred_with_password " + principal + ": " + GssErrorText(major, minor));
  }
  target_ = ImportPrincipal(target);
}

GssClient::~GssClient() {
  OM_uint32 minor = 0;
  if (context_ != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context_, GSS_C_NO_BUFFER);
  if (target_ != GSS_C_NO_NAME) gss_release_name(&minor, &target_);
  if (credentials_ != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &credentials_);
}

std::string GssClient::Step(const std::string& server_token) {
  gss_buffer_desc input{server_token.size(), const_cast<char*>(server_token.data())};
  gss_buffer_desc output{0, nullptr};
  OM_uint32 minor = 0;
  // The first call finds context_ empty and creates the context; later calls continue it. An empty
  // server token is passed as no buffer at all, which marks the opening step.
  const OM_uint32 major = gss_init_sec_context(
      &minor, credentials_, &context_, target_, &kSpnegoMech, GSS_C_MUTUAL_FLAG, 0, GSS_C_NO_CHANNEL_BINDINGS,
      server_token.empty() ? GSS_C_NO_BUFFER : &input, nullptr, &output, nullptr, nullptr);
  // The token is copied because GSSAPI owns the output buffer, which is released before the check
  // so that a throw does not leak it.
  std::string token(static_cast<const char*>(output.value), output.length);
  OM_uint32 ignored = 0;
  gss_release_buffer(&ignored, &output);
  if (GSS_ERROR(major)) throw std::runtime_error("gss_init_sec_context: " + GssErrorText(major, minor));
  // Another server token is expected as long as GSS_S_CONTINUE_NEEDED is set; the last step may
  // still return a token to send.
  complete_ = (major & GSS_S_CONTINUE_NEEDED) == 0;
  return token;
}

}  // namespace kx::test
