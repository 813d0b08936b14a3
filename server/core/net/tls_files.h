#pragma once
// The files the TCP listener's TLS is made from (see server_certificates.h for how they are
// prepared).

#include <filesystem>

namespace kx {

struct TlsServerFiles {
  std::filesystem::path certificate;  // C: PEM, the server's certificate (and its chain)
  std::filesystem::path key;          // K: PEM, encrypted under the pass phrase or plain
  std::filesystem::path ca;           // A: PEM; empty when there is none

  bool operator==(const TlsServerFiles&) const = default;
};

}  // namespace kx
