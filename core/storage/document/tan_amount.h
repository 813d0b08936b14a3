#pragma once
// Text form of a TAN amount in the document format. An amount is a currency value: fixed point
// with four decimals, held as a count of 1/10,000 units (TTANItem::Amount).
//
// Writing gives two decimals, ',' as separator, right-aligned in 8 characters ("%8.2f"). The
// two decimals come from the exact fixed-point value, rounding half away from zero, so no
// binary floating-point step can move a value by a cent: 12.345 gives "   12,35" and -12.345
// gives "  -12,35".
// Reading takes the number (blanks around it allowed, ',' as separator), scales it by 10,000
// and rounds to the nearest unit, ties to even, exactly in decimal: "0,00005" gives 0 units and
// "0,00015" gives 2.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

std::string TANAmountToText(std::int64_t amount);
// nullopt for text that is not such a number, or lies outside the range of a currency value.
std::optional<std::int64_t> TANAmountFromText(std::string_view text);

}  // namespace kx
