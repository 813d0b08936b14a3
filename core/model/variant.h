#pragma once
// A small Variant for the object model: the values of policy switches, which may be not set
// (Null), and the attribute values that the XML readers convert. An absent XML attribute reads
// as Null; a present one as its text. It holds the same value as the published-property layer's
// TVariantValue, so the stores save and load it without conversion.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/xml_node.h"
#include "core/storage/classlib/property_descriptors.h"

namespace kx {

class Variant {
public:
  enum class Type { Empty, Null, Boolean, Integer, Float, Text };

  Variant() = default;  // Empty
  static Variant Null();
  Variant(bool value) : value_(value) {}
  Variant(int value) : value_(static_cast<std::int64_t>(value)) {}
  Variant(std::int64_t value) : value_(value) {}
  Variant(std::uint32_t value) : value_(static_cast<std::int64_t>(value)) {}
  Variant(double value) : value_(value) {}
  Variant(std::string value) : value_(std::move(value)) {}
  Variant(std::string_view value) : value_(std::string(value)) {}
  Variant(const char* value) : value_(std::string(value)) {}
  explicit Variant(TVariantValue value) : value_(std::move(value)) {}

  // The value as the published-property layer holds it.
  const TVariantValue& Value() const { return value_; }

  Type GetType() const;
  bool IsNull() const { return GetType() == Type::Null; }
  bool IsEmpty() const { return GetType() == Type::Empty; }

  // Empty optional unless the Variant holds that type.
  std::optional<bool> AsBoolean() const;
  std::optional<std::int64_t> AsInteger() const;
  std::optional<double> AsFloat() const;
  const std::string* AsText() const;

  bool operator==(const Variant& other) const = default;

private:
  TVariantValue value_;
};

// The value of an attribute: Null when absent, else its text.
Variant AttributeVariant(const XmlNode& node, std::string_view name);

// Conversions. A Null gives the default; an Empty gives "", False or 0. Numbers in texts use '.'
// as decimal separator, whatever the process locale.
// V as text: Booleans "true" and "false", numbers in decimal.
std::string VarToStrDef(const Variant& v, std::string_view default_value);
// The texts "true" and "false" in any letter case, and numbers (in texts too), 0 being False.
// Raises EVariantTypeCastError for anything else.
bool VarToBoolDef(const Variant& v, bool default_value);
// A whole number in the signed 32-bit range (Booleans give -1 and 0, floats are rounded);
// raises EVariantTypeCastError for anything else.
std::int32_t VarToIntDef(const Variant& v, std::int32_t default_value);
// A number; the default when the value is not one.
double VarToFloatDef(const Variant& v, double default_value);

// Whether the conversions above accept the value (a Null is accepted).
bool IsBooleanVariant(const Variant& v);
bool IsIntegerVariant(const Variant& v);

}  // namespace kx
