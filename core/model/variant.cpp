#include "core/model/variant.h"

#include <cmath>
#include <limits>

#include "core/base/number_text.h"
#include "core/base/text_case.h"

namespace kx {
namespace {

[[noreturn]] void CastError(const char* target) {
  throw EVariantTypeCastError(std::string("Could not convert variant into type (") + target + ")");
}

std::optional<bool> TextToBoolean(const std::string& text) {
  const std::string lower = AsciiLower(TrimBlanks(text));
  if (lower == "true") return true;
  if (lower == "false") return false;
  if (const auto number = TextToFloat(text, '.')) return *number != 0;
  return std::nullopt;
}

std::optional<std::int32_t> ToInt32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> FloatToInt32(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::nearbyint(value);
  if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(rounded);
}

std::optional<bool> ConvertBoolean(const Variant& v) {
  switch (v.GetType()) {
    case Variant::Type::Empty: return false;
    case Variant::Type::Null: return std::nullopt;
    case Variant::Type::Boolean: return *v.AsBoolean();
    case Variant::Type::Integer: return *v.AsInteger() != 0;
    case Variant::Type::Float: return *v.AsFloat() != 0;
    case Variant::Type::Text: return TextToBoolean(*v.AsText());
  }
  return std::nullopt;
}

std::optional<std::int32_t> ConvertInteger(const Variant& v) {
  switch (v.GetType()) {
    case Variant::Type::Empty: return 0;
    case Variant::Type::Null: return std::nullopt;
    case Variant::Type::Boolean: return *v.AsBoolean() ? -1 : 0;
    case Variant::Type::Integer: return ToInt32(*v.AsInteger());
    case Variant::Type::Float: return FloatToInt32(*v.AsFloat());
    case Variant::Type::Text: {
      const auto value = TextToInt(*v.AsText());
      if (!value) return std::nullopt;
      return ToInt32(*value);
    }
  }
  return std::nullopt;
}

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.value_ = TVarNull{};
  return v;
}

Variant::Type Variant::GetType() const {
  if (std::holds_alternative<TVarNull>(value_)) return Type::Null;
  if (std::holds_alternative<bool>(value_)) return Type::Boolean;
  if (std::holds_alternative<std::int64_t>(value_)) return Type::Integer;
  if (std::holds_alternative<double>(value_)) return Type::Float;
  if (std::holds_alternative<std::string>(value_)) return Type::Text;
  return Type::Empty;
}

std::optional<bool> Variant::AsBoolean() const {
  if (const auto* b = std::get_if<bool>(&value_)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> Variant::AsInteger() const {
  if (const auto* i = std::get_if<std::int64_t>(&value_)) return *i;
  return std::nullopt;
}

std::optional<double> Variant::AsFloat() const {
  if (const auto* d = std::get_if<double>(&value_)) return *d;
  return std::nullopt;
}

const std::string* Variant::AsText() const { return std::get_if<std::string>(&value_); }

Variant AttributeVariant(const XmlNode& node, std::string_view name) {
  auto text = node.Attribute(name);
  if (!text) return Variant::Null();
  return Variant(std::move(*text));
}

std::string VarToStrDef(const Variant& v, std::string_view default_value) {
  switch (v.GetType()) {
    case Variant::Type::Empty: return {};
    case Variant::Type::Null: return std::string(default_value);
    case Variant::Type::Boolean: return *v.AsBoolean() ? "true" : "false";
    case Variant::Type::Integer: return IntToText(*v.AsInteger());
    case Variant::Type::Float: return FloatToText(*v.AsFloat(), '.');
    case Variant::Type::Text: return *v.AsText();
  }
  return {};
}

bool VarToBoolDef(const Variant& v, bool default_value) {
  if (v.IsNull()) return default_value;
  const auto value = ConvertBoolean(v);
  if (!value) CastError("Boolean");
  return *value;
}

std::int32_t VarToIntDef(const Variant& v, std::int32_t default_value) {
  if (v.IsNull()) return default_value;
  const auto value = ConvertInteger(v);
  if (!value) CastError("Integer");
  return *value;
}

double VarToFloatDef(const Variant& v, double default_value) {
  switch (v.GetType()) {
    case Variant::Type::Empty: return 0;
    case Variant::Type::Null: return default_value;
    case Variant::Type::Boolean: return *v.AsBoolean() ? -1 : 0;
    case Variant::Type::Integer: return static_cast<double>(*v.AsInteger());
    case Variant::Type::Float: return *v.AsFloat();
    case Variant::Type::Text: return TextToFloat(*v.AsText(), '.').value_or(default_value);
  }
  return default_value;
}

bool IsBooleanVariant(const Variant& v) { return v.IsNull() || ConvertBoolean(v).has_value(); }
bool IsIntegerVariant(const Variant& v) { return v.IsNull() || ConvertInteger(v).has_value(); }

}  // namespace kx
