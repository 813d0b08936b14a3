#pragma once
// The TLS of the TCP listener: one OpenSSL context (through Boost.Asio) made from the prepared
// certificate C and key K of the Cert folder and, when present, the CA file A. TLS 1.3 is the
// only version; clients are not asked for a certificate. Only the listener and the server's TLS
// set-up include this header: Asio's SSL headers are heavy.

#include <boost/asio/ssl/context.hpp>

#include <filesystem>

#include "core/base/exceptions.h"
#include "core/base/secure_string.h"
#include "server/core/net/tls_files.h"

namespace kx {

// OpenSSL refused a file, a pass phrase or a setting while a context was prepared.
class EOpenSSLError : public Exception {
public:
  using Exception::Exception;
};

class TlsServerContext {
public:
  // Reads the files (the pass phrase is used while K is read and not kept). Raises
  // EOpenSSLError with OpenSSL's reason when a file is missing or refused, or the key does not
  // belong to the certificate.
  TlsServerContext(const TlsServerFiles& files, const SecureString& pass_phrase);
  TlsServerContext(const TlsServerContext&) = delete;
  TlsServerContext& operator=(const TlsServerContext&) = delete;

  boost::asio::ssl::context& Native() { return context_; }

private:
  boost::asio::ssl::context context_;
};

// Restricts an OpenSSL context (server or client) to TLS 1.3. Raises EOpenSSLError.
void RequireTls13(boost::asio::ssl::context& context);

}  // namespace kx
