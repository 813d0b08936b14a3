#pragma once
// The process-wide cache of second-password keys. An entry with a second password keeps its
// protected fields under a 16-byte key derived from that password; once the password has been
// verified, the key is cached under the password's check value (a SHA-1 hex text), so that the
// entry's fields can be read and written without asking again. Nothing is removed before exit;
// the keys are wiped when the cache is destroyed.

#include <cstddef>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/key_types.h"

namespace kx {

class TSecondKeyCache {
public:
  TSecondKeyCache() = default;
  ~TSecondKeyCache();
  TSecondKeyCache(const TSecondKeyCache&) = delete;
  TSecondKeyCache& operator=(const TSecondKeyCache&) = delete;

  // Stores key under the check value unless one is there already (the first key stays).
  // The check value is compared without regard to letter case: a stored check passes in any
  // case, so a mixed-case value must still find its key.
  void Add(std::string_view check_value, const TKey128& key);
  // Copies the key cached for the check value into key; false (key untouched) when there is none.
  bool TryGetValue(std::string_view check_value, TKey128& key) const;
  std::size_t Count() const;

private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, TKey128> keys_;
};

// The one cache of the process.
TSecondKeyCache& SecondKeyCache();

}  // namespace kx
