#pragma once
// Enumerations that a database document and the descriptor of its file share. Each is stored
// as its ordinal.

#include <cstdint>

namespace kx {

// Where a database file is kept.
enum TFileLocation : std::uint8_t {
  flLocal = 0,
  flUSB = 1,
  flInternet = 2,
  flKVLServer = 3,
  flDropbox = 4,
  flGoogleDrive = 5,
  flOneDrive = 6,
  flBoxNet = 7,
  flHiDrive = 8,
};

// How the key of a database is obtained.
enum TAuthenticationType : std::uint8_t {
  atPasswordOnly = 0,
  atPasswordAndExtKey = 1,
  atExtKeyOnly = 2,
  atIntegrated = 3,
  atAzure = 4,
};

// Every kind of entry allowed: the InfoClasses mask of documents and policies.
inline constexpr std::uint32_t kAllInfoClasses = 0x7FFFFFFF;

}  // namespace kx
