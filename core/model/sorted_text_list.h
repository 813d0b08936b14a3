#pragma once
// A sorted list of identifiers without duplicates (a user's groups, its locked and allowed
// files). Order and duplicate test ignore ASCII letter case, as identifiers do; the first
// spelling added is kept.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/text_case.h"

namespace kx {

class TSortedTextList {
public:
  // False when an equal text was already present (the list is unchanged).
  bool Add(std::string_view text) {
    const auto it = LowerBound(text);
    if (it != items_.end() && SameIdentifier(*it, text)) return false;
    items_.insert(it, std::string(text));
    return true;
  }
  bool Contains(std::string_view text) const { return IndexOf(text) >= 0; }
  std::ptrdiff_t IndexOf(std::string_view text) const {
    const auto it = LowerBound(text);
    if (it == items_.end() || !SameIdentifier(*it, text)) return -1;
    return it - items_.begin();
  }
  bool Remove(std::string_view text) {
    const auto index = IndexOf(text);
    if (index < 0) return false;
    items_.erase(items_.begin() + index);
    return true;
  }
  void Clear() { items_.clear(); }
  std::size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  const std::string& operator[](std::size_t index) const { return items_.at(index); }
  std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
  std::vector<std::string>::const_iterator end() const { return items_.end(); }
  const std::vector<std::string>& Texts() const { return items_; }

  bool operator==(const TSortedTextList&) const = default;

private:
  std::vector<std::string>::const_iterator LowerBound(std::string_view text) const {
    return std::lower_bound(items_.begin(), items_.end(), text, [](const std::string& a, std::string_view b) {
      return CompareIdentifiers(a, b) < 0;
    });
  }

  std::vector<std::string> items_;
};

}  // namespace kx
