/*
 * Converts attribute texts to typed values for ReadAttributes, which picks the parser by the type
 * of the target field. A text that does not convert ends in Refuse, whose exception names the
 * attribute, the expected type and the text. Dates also have a writer here, using the same '.'
 * separator that ParseDate expects.
 */
#include "core/model/xml_attribute_rules.h"

#include <cmath>
#include <limits>

#include "core/base/number_text.h"
#include "core/model/variant.h"

namespace kx::xml_rules {
namespace {

[[noreturn]] void Refuse(std::string_view attribute, std::string_view type, const std::string& text) {
  throw EVariantTypeCastError("Attribute \"" + std::string(attribute) + "\": '" + text + "' is not a valid " +
                              std::string(type) + " value");
}

}  // namespace

bool ParseBoolean(std::string_view attribute, const std::string& text) {
  const Variant value(text);
  // Tested first so that the error names the attribute; the default below is then unused, since a
  // text is not Null.
  if (!IsBooleanVariant(value)) Refuse(attribute, "boolean", text);
  return VarToBoolDef(value, false);
}

std::int32_t ParseInt32(std::string_view attribute, const std::string& text) {
  const auto value = TextToInt(text);
  // The range is tested on the 64-bit value, before the cast: 2147483648 would otherwise turn into
  // -2147483648.
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    Refuse(attribute, "integer", text);
  }
  return static_cast<std::int32_t>(*value);
}

std::uint32_t ParseUInt32(std::string_view attribute, const std::string& text) {
  const auto value = TextToInt(text);
  if (!value) Refuse(attribute, "integer", text);
  // Keeps the low 32 bits, so "-1" and "4294967295" both give 4294967295.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value));
}

std::int64_t ParseInt64(std::string_view attribute, const std::string& text) {
  const auto value = TextToInt(text);
  if (!value) Refuse(attribute, "integer", text);
  return *value;
}

TDateTime ParseDate(std::string_view attribute, const std::string& text) {
  const auto value = TextToFloat(text, '.');
  if (!value || !std::isfinite(*value)) Refuse(attribute, "date", text);
  return *value;
}

void MissingAttribute(std::string_view attribute) {
  throw EVariantTypeCastError("Attribute \"" + std::string(attribute) + "\" is missing");
}

}  // namespace kx::xml_rules

namespace kx {

void WriteDateAttribute(XmlNode& node, std::string_view attribute, TDateTime value) {
  // A date beyond the range is written as the nearest date rather than as "INF".
  if (value > 1) node.SetAttribute(attribute, FloatToText(NearestStorableDateTime(value), '.'));
}

}  // namespace kx
