#pragma once
#include <array>
#include <cstdint>

namespace kx {

using Byte = std::uint8_t;

// A database key, a user key or a transport key.
using TKey256 = std::array<Byte, 32>;
// An entry's second-password key and the string key.
using TKey128 = std::array<Byte, 16>;

}  // namespace kx
