/*
 * Keeps keys in memory under their check values, ignoring ASCII letter case, in one instance for
 * the whole process; lookups share the lock, while adding a key takes it exclusively.
 */
#include "core/storage/second_key_cache.h"

#include <mutex>

#include "core/base/wipe.h"

namespace kx {

namespace {

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

TSecondKeyCache::~TSecondKeyCache() {
  for (auto& [check, key] : keys_) SecureZero(key.data(), key.size());
}

void TSecondKeyCache::Add(std::string_view check_value, const TKey128& key) {
  auto name = LowerAscii(check_value);
  const std::unique_lock lock(mutex_);
  // A check value already present keeps its first key; adding it again changes nothing.
  keys_.try_emplace(std::move(name), key);
}

bool TSecondKeyCache::TryGetValue(std::string_view check_value, TKey128& key) const {
  const auto name = LowerAscii(check_value);
  const std::shared_lock lock(mutex_);
  const auto it = keys_.find(name);
  // On a miss, key stays as the caller passed it.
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
