/*
 * Turns doubles and 64-bit integers into text and back, with the decimal separator passed in by
 * the caller. A double is written by taking its rounded scientific form apart into sign, digits
 * and exponent and laying these out anew; it is read by first rewriting the text with '.' for
 * std::from_chars. Both parsers trim spaces and tabs, then return an empty optional unless the
 * conversion uses up all that remains.
 */
#include "core/base/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/base/exceptions.h"

namespace kx {

namespace {

std::string_view TrimNumber(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string FloatToText(double value, char decimal_separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Negative zero compares equal too, so it loses its sign here.
  if (value == 0) return "0";

  // Scientific text with 15 significant digits: "d.dddddddddddddde+XX".
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  // Cannot fail for a finite double in this buffer; never read what was not written.
  if (res.ec != std::errc{}) throw EConvertError("Cannot convert a number to text");
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const auto e_pos = sci.find('e');
  int exponent = 0;
  // std::from_chars takes a '-' but no '+', so the '+' of "e+03" is stepped over.
  std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  std::string digits;
  digits += sci[0];
  digits.append(sci.substr(2, e_pos - 2));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimal_separator;
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    out += '0';
    out += decimal_separator;
    // 0.00012 has exponent -4 and digits "12", so three zeros follow the separator.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    // 1234.5 has digits "12345" and exponent 3, so four digits go before the separator. 1500 is
    // down to "15" and gets two zeros back.
    const auto int_digits = static_cast<std::size_t>(exponent + 1);
    if (digits.size() <= int_digits) {
      out += digits;
      out.append(int_digits - digits.size(), '0');
    } else {
      out.append(digits, 0, int_digits);
      out += decimal_separator;
      out.append(digits, int_digits);
    }
  }
  return out;
}

std::optional<double> TextToFloat(std::string_view text, char decimal_separator) {
  text = TrimNumber(text);
  if (text.empty()) return std::nullopt;
  // Dates and numbers are short: their normal form is made on the stack.
  char stack[64];
  std::string heap;
  char* normal = stack;
  // Each character yields at most one, so a buffer of the text's size is enough.
  if (text.size() > sizeof stack) {
    heap.resize(text.size());
    normal = heap.data();
  }
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == decimal_separator) {
      normal[length++] = '.';
    } else if ((c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '-' ||
               (c == '+' && (i == 0 || text[i - 1] == 'e' || text[i - 1] == 'E'))) {
      normal[length++] = c;
    } else {
      // With ',' as separator a '.' ends here, as do the letters of "NAN" and "INF".
      return std::nullopt;
    }
  }
  std::string_view view(normal, length);
  if (!view.empty() && view.front() == '+') view.remove_prefix(1);
  double value = 0;
  const auto res = std::from_chars(view.data(), view.data() + view.size(), value);
  // With ',' the text "1,2,3" becomes "1.2.3"; parsing stops at the second point and the end check
  // refuses it. Values out of range fail through ec.
  if (res.ec != std::errc{} || res.ptr != view.data() + view.size()) return std::nullopt;
  return value;
}

std::string IntToText(std::int64_t value) { return std::to_string(value); }

std::optional<std::int64_t> TextToInt(std::string_view text) {
  text = TrimNumber(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || res.ec != std::errc{} || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace kx
