#pragma once
// The mail server through which the server sends notifications and e-mailed second-factor
// codes. Part of the settings storage (its SMTPSettings property); the e-mail sender reads it.

#include <cstdint>
#include <string>

#include "core/base/secure_string.h"

namespace kx {

// How TLS is used when UseSSL is on (the UseTLS setting).
enum TSMTPUseTLS : std::int32_t {
  utNoTLSSupport = 0,
  utUseImplicitTLS = 1,  // TLS from the start of the connection
  utUseRequireTLS = 2,   // STARTTLS after the greeting; the mail fails without it
  utUseExplicitTLS = 3,  // STARTTLS when the server offers it
};

// The stored SSLVersion setting.
enum TSMTPSSLVersion : std::int32_t {
  sslvUndefined = 0,
  sslvSSLv3 = 1,
  sslvTLSv1 = 2,
  sslvTLSv1_1 = 3,
  sslvTLSv1_2 = 4,
  sslvTLSv1_3 = 5,
};

// Fields in their published order (the settings stream's order).
struct TSMTPSettings {
  std::string SMTPServer;  // host name or address
  std::int32_t SMTPPort = 25;
  std::string SMTPAccount;
  SecureString SMTPPassword;  // kept only inside the enciphered settings file
  std::string SenderEMail;   // the sender of every mail
  std::string SenderName;
  std::int32_t AuthenticationType = 0;  // 0 none; any other value logs in with account and password
  bool UseSSL = false;
  std::int32_t UseTLS = utNoTLSSupport;  // a TSMTPUseTLS, used when UseSSL is on
  std::int32_t SSLVersion = sslvTLSv1_1;  // a TSMTPSSLVersion; see SMTPTLSVersions

  bool operator==(const TSMTPSettings&) const = default;
};

// TLS protocol versions a mail connection may use.
enum class TTLSProtocolVersion : std::uint8_t { TLSv1_2, TLSv1_3 };

struct TSMTPTLSVersions {
  TTLSProtocolVersion Min;
  TTLSProtocolVersion Max;

  bool operator==(const TSMTPTLSVersions&) const = default;
};

// The versions the e-mail sender offers for a stored SSLVersion. The stored value is taken as
// the lowest version allowed, raised to TLS 1.2 when it is lower (SSL 3, TLS 1.0 and 1.1 are
// refused by current TLS libraries and peers) or undefined, with TLS 1.3 allowed above it.
// Pinning a single version, as the setting's name suggests, would make mail fail whenever TLS
// is on with the default value (TLS 1.1). The stored value is never changed.
TSMTPTLSVersions SMTPTLSVersions(std::int32_t ssl_version);

}  // namespace kx
