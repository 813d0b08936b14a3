#pragma once
// The console never receives a stored secret (an SMTP or key-file password, a tenant's client
// secret or tokens): the administration documents carry this text in its place when the secret
// is set, and an empty text when it is not. A save that sends the text back keeps the stored
// secret; any other value, the empty text included, replaces it.

#include <string>
#include <string_view>

namespace kx {

inline constexpr std::string_view kSecretPlaceholder = "********";

// What a document shows for a stored secret.
inline std::string SecretForDocument(const std::string& stored) {
  return stored.empty() ? std::string() : std::string(kSecretPlaceholder);
}

// Puts the stored secret back into incoming when the console returned the placeholder.
inline void KeepSecretOnPlaceholder(std::string& incoming, const std::string& stored) {
  if (incoming == kSecretPlaceholder) incoming = stored;
}

}  // namespace kx
