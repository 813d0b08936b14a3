/*
 * Folds check values to lower case on both add and look-up, and guards the map with a
 * reader-writer lock, so look-ups can overlap while an add runs alone.
 */
#include "core/storage/crypto/second_key_cache.h"

#include <mutex>

#include "core/base/text_case.h"

namespace kx {

TSecondKeyCache::~TSecondKeyCache() = default;

void TSecondKeyCache::Add(std::string_view check_value, const TKey128& key) {
  auto name = AsciiLower(check_value);
  const std::unique_lock lock(mutex_);
  // try_emplace leaves an existing entry alone, so the first key stays.
  keys_.try_emplace(std::move(name), key);
}

bool TSecondKeyCache::TryGetValue(std::string_view check_value, TKey128& key) const {
  const auto name = AsciiLower(check_value);
  const std::shared_lock lock(mutex_);
  const auto it = keys_.find(name);
  if (it == keys_.end()) return false;
  key = it->second;
  return true;
}

std::size_t TSecondKeyCache::Count() const {
  const std::shared_lock lock(mutex_);
  return keys_.size();
}

TSecondKeyCache& SecondKeyCache() {
  static TSecondKeyCache cache;
  return cache;
}

}  // namespace kx
