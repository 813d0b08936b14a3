#pragma once
// Random numbers for values an attacker must not predict (e-mail codes, authenticator secrets):
// OpenSSL's RAND_bytes, mapped to a range by rejection sampling so that every value is equally
// likely.

#include <cstdint>

namespace kx {

// A uniformly drawn number from 0 to bound - 1; bound must be at least 1. Raises kx::Exception
// when the random generator fails.
std::uint32_t RandomBelow(std::uint32_t bound);

}  // namespace kx
