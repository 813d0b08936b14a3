#include "core/base/fingerprint.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>

#include "core/base/exceptions.h"
#include "core/base/key_types.h"

namespace kx {

std::string CreateFingerPrint() {
  // Identifiers name users, permissions and entries; a guessable or repeated one could make a
  // permission apply to the wrong object, so there is no weaker fallback than the CSPRNG.
  std::array<Byte, 16> g{};
  if (RAND_bytes(g.data(), static_cast<int>(g.size())) != 1) {
    throw Exception("The random generator failed to create an identifier.");
  }
  g[6] = Byte((g[6] & 0x0F) | 0x40);  // version 4
  g[8] = Byte((g[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[0], g[1],
                g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

}  // namespace kx
