#include "core/model/smtp_settings.h"

namespace kx {

TSMTPTLSVersions SMTPTLSVersions(std::int32_t ssl_version) {
  if (ssl_version == sslvTLSv1_3) return {TTLSProtocolVersion::TLSv1_3, TTLSProtocolVersion::TLSv1_3};
  // Undefined, older versions and values outside the setting's range.
  return {TTLSProtocolVersion::TLSv1_2, TTLSProtocolVersion::TLSv1_3};
}

}  // namespace kx
