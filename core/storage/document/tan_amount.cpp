#include "core/storage/document/tan_amount.h"

#include <cstdint>

namespace kx {

std::string TANAmountToText(std::int64_t amount) {
  // Work on the magnitude in unsigned arithmetic, so that the most negative amount is safe.
  const bool negative = amount < 0;
  const auto bits = static_cast<std::uint64_t>(amount);
  const std::uint64_t magnitude = negative ? 0 - bits : bits;
  // 1/10,000 units to cents, half away from zero (on the magnitude: half up).
  const std::uint64_t cents = magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);
  std::string digits = std::to_string(cents / 100);
  const auto fraction = static_cast<unsigned>(cents % 100);
  std::string text;
  if (negative && cents != 0) text += '-';
  text += digits;
  text += ',';
  text += static_cast<char>('0' + fraction / 10);
  text += static_cast<char>('0' + fraction % 10);
  if (text.size() < 8) text.insert(0, 8 - text.size(), ' ');
  return text;
}

std::optional<std::int64_t> TANAmountFromText(std::string_view text) {
  auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Units with four decimals, as a magnitude; every step checks for overflow first.
  constexpr std::uint64_t kMax = UINT64_MAX;
  std::uint64_t units = 0;
  auto push_digit = [&units](int digit) {
    if (units > (kMax - static_cast<std::uint64_t>(digit)) / 10) return false;
    units = units * 10 + static_cast<std::uint64_t>(digit);
    return true;
  };
  int decimals = -1;          // -1: before the separator
  int first_dropped = -1;     // the fifth decimal, which decides the rounding
  bool rest_nonzero = false;  // any later decimal not zero
  bool any_digit = false;
  for (const char c : text) {
    if (c == ',' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    any_digit = true;
    const int digit = c - '0';
    if (decimals < 4) {
      if (!push_digit(digit)) return std::nullopt;
      if (decimals >= 0) ++decimals;
    } else if (first_dropped < 0) {
      first_dropped = digit;
    } else if (digit != 0) {
      rest_nonzero = true;
    }
  }
  if (!any_digit) return std::nullopt;
  for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) {
    if (!push_digit(0)) return std::nullopt;
  }
  // Nearest unit, ties to even.
  if (first_dropped > 5 || (first_dropped == 5 && (rest_nonzero || units % 2 != 0))) {
    if (units == kMax) return std::nullopt;
    ++units;
  }
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
  if (units > kMaxPositive + (negative ? 1 : 0)) return std::nullopt;
  if (negative) return units == kMaxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(units);
  return static_cast<std::int64_t>(units);
}

}  // namespace kx
