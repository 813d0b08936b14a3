#include "core/base/fingerprint.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstring>

#include "core/base/exceptions.h"
#include "core/base/key_types.h"

namespace kx {

namespace {

constexpr std::size_t kGuidBytes = 16;

// Random bytes for identifiers, drawn from the CSPRNG a few hundred at a time: a settings file or
// document read makes one identifier per object, and each RAND_bytes call costs far more than the
// bytes it gives. Taken bytes are wiped at once. A forked child starts with an empty pool (the
// generation counter moves in the child), so parent and child never hand out the same bytes.
class RandomPool {
public:
  ~RandomPool() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

  void Take(Byte* out, std::size_t count) {
    if (generation_ != Generation() || left_ < count) Refill();
    Byte* from = bytes_.data() + (bytes_.size() - left_);
    std::memcpy(out, from, count);
    OPENSSL_cleanse(from, count);
    left_ -= count;
  }

  static std::atomic<unsigned>& ForkGeneration() {
    static std::atomic<unsigned> generation{0};
    return generation;
  }

private:
  static unsigned Generation() { return ForkGeneration().load(std::memory_order_relaxed); }

  void Refill() {
    static const bool registered = [] {
      pthread_atfork(nullptr, nullptr, [] { ForkGeneration().fetch_add(1); });
      return true;
    }();
    (void)registered;
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
    left_ = 0;
    if (RAND_bytes(bytes_.data(), static_cast<int>(bytes_.size())) != 1) {
      throw Exception("The random generator failed to create an identifier.");
    }
    left_ = bytes_.size();
    generation_ = Generation();
  }

  std::array<Byte, 32 * kGuidBytes> bytes_{};
  std::size_t left_ = 0;
  unsigned generation_ = 0;
};

}  // namespace

std::string CreateFingerPrint() {
  // Identifiers name users, permissions and entries; a guessable or repeated one could make a
  // permission apply to the wrong object, so there is no weaker fallback than the CSPRNG.
  thread_local RandomPool pool;
  std::array<Byte, kGuidBytes> g{};
  pool.Take(g.data(), g.size());
  g[6] = Byte((g[6] & 0x0F) | 0x40);  // version 4
  g[8] = Byte((g[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text(36, '-');
  std::size_t at = 0;
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;  // the dashes of 8-4-4-4-12
    text[at++] = kHex[g[i] >> 4];
    text[at++] = kHex[g[i] & 0x0F];
  }
  OPENSSL_cleanse(g.data(), g.size());
  return text;
}

}  // namespace kx
