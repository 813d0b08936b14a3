#include "core/base/fingerprint.h"

#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <random>

#include "core/base/date_time.h"
#include "core/base/key_types.h"

namespace kx {

namespace {

// Used only when the random generator fails: milliseconds since midnight, today's day number
// cut to 16 bits, then random filler from the standard library.
std::array<Byte, 16> FallbackGuid() {
  const TDateTime now = Now();
  const auto day = static_cast<std::uint32_t>(now);
  const auto ms = static_cast<std::uint32_t>((now - day) * 86400000.0);
  std::random_device rd;
  std::array<Byte, 16> g{};
  for (int i = 0; i < 4; ++i) g[i] = Byte(ms >> (24 - 8 * i));
  g[4] = Byte(day >> 8);
  g[5] = Byte(day);
  for (std::size_t i = 6; i < g.size(); ++i) g[i] = Byte(rd());
  return g;
}

}  // namespace

std::string CreateFingerPrint() {
  std::array<Byte, 16> g{};
  if (RAND_bytes(g.data(), static_cast<int>(g.size())) == 1) {
    g[6] = Byte((g[6] & 0x0F) | 0x40);  // version 4
    g[8] = Byte((g[8] & 0x3F) | 0x80);  // RFC 4122 variant
  } else {
    g = FallbackGuid();
  }
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[0], g[1],
                g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

}  // namespace kx
