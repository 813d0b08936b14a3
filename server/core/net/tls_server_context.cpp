/*
 * Builds the TLS 1.3 server context of the TCP listener from a certificate chain, its private key
 * and an optional CA file. The constructor sets the protocol and options first, then loads the
 * certificate, the key and the CA, and throws at the first refusal. Failures that arrive as Boost
 * error codes go through Refused with the file's path; direct OpenSSL calls take their reason from
 * LastOpenSSLError.
 */
#include "server/core/net/tls_server_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>

namespace kx {

namespace ssl = boost::asio::ssl;

namespace {

// OpenSSL's pass-phrase callback: copies the pass phrase given as user data into its buffer.
int PassPhraseCallback(char* buffer, int size, int, void* user_data) {
  const auto* phrase = static_cast<const SecureString*>(user_data);
  if (phrase == nullptr || size <= 0) return 0;
  // A phrase longer than OpenSSL's buffer is cut to size. No terminating zero is added, because
  // OpenSSL takes the length from the return value.
  const int length = static_cast<int>(std::min<std::size_t>(phrase->size(), static_cast<std::size_t>(size)));
  std::memcpy(buffer, phrase->data(), static_cast<std::size_t>(length));
  return length;
}

[[noreturn]] void Refused(const std::string& what, const std::filesystem::path& file,
                          const boost::system::error_code& ec) {
  throw EOpenSSLError(what + " \"" + file.string() + "\": " + ec.message());
}

// The reason of OpenSSL's last error, emptying its queue.
std::string LastOpenSSLError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

void RequireTls13(ssl::context& context) {
  SSL_CTX* native = context.native_handle();
  // With the same minimum and maximum, 1.3 is the only version left to negotiate.
  if (SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1) {
    throw EOpenSSLError("Cannot restrict TLS to version 1.3: " + LastOpenSSLError());
  }
}

TlsServerContext::TlsServerContext(const TlsServerFiles& files, const SecureString& pass_phrase)
    : context_(ssl::context::tls_server) {
  RequireTls13(context_);
  context_.set_options(ssl::context::default_workarounds | ssl::context::no_compression);
  // No client certificates: clients prove who they are by logging in.
  context_.set_verify_mode(ssl::verify_none);
  boost::system::error_code ec;
  context_.use_certificate_chain_file(files.certificate.string(), ec);
  if (ec) Refused("The certificate file", files.certificate, ec);
  SSL_CTX* native = context_.native_handle();
  SSL_CTX_set_default_passwd_cb(native, PassPhraseCallback);
  // The context keeps this bare pointer, so pass_phrase has to live until the key is read. OpenSSL
  // calls back only for an encrypted key.
  SSL_CTX_set_default_passwd_cb_userdata(native, const_cast<SecureString*>(&pass_phrase));
  context_.use_private_key_file(files.key.string(), ssl::context::pem, ec);
  // The pass phrase is needed only here; the context must not point at it afterwards.
  SSL_CTX_set_default_passwd_cb(native, nullptr);
  SSL_CTX_set_default_passwd_cb_userdata(native, nullptr);
  if (ec) Refused("The key file", files.key, ec);
  // Compares the key with the certificate loaded above, so it must come after both loads.
  if (SSL_CTX_check_private_key(native) != 1) {
    throw EOpenSSLError("The key file \"" + files.key.string() + "\" does not belong to the certificate \"" +
                        files.certificate.string() + "\": " + LastOpenSSLError());
  }
  // An empty path means there is no CA file; one that is named but cannot be loaded fails the
  // construction.
  if (!files.ca.empty()) {
    context_.load_verify_file(files.ca.string(), ec);
    if (ec) Refused("The CA file", files.ca, ec);
  }
}

}  // namespace kx
