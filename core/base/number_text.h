#pragma once
// Numbers as text without the process locale: each format names its own decimal separator
// (database documents ',', the object model's XML '.'), so nothing here reads a global setting.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// The general float form of the class library: up to 15 significant digits, no trailing
// zeros, scientific ("1E-6", "1.5E20") when the exponent is below -5 or 15 and above.
std::string FloatToText(double value, char decimal_separator);

// Parses a decimal number that uses the given separator (and no other), with an optional sign
// and exponent; surrounding blanks are allowed. Empty optional when it is not a number.
std::optional<double> TextToFloat(std::string_view text, char decimal_separator);

std::string IntToText(std::int64_t value);
// A whole decimal number with optional sign and surrounding blanks.
std::optional<std::int64_t> TextToInt(std::string_view text);

}  // namespace kx
