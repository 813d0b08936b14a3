#pragma once
// The XML readers of the object model read into a copy of an object's fields and commit the copy
// only when every attribute converted, so a malformed element leaves the object as it was and
// the caller gets the error. What an absent attribute does to its field is data, not code: each
// class keeps one table of AttrRule rows, and this reader applies it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/base/date_time.h"
#include "core/base/xml_node.h"

namespace kx {

enum class IfAbsent {
  Keep,     // the field keeps its current value
  Reset,    // empty text, False, 0
  Initial,  // the value that a new object has
  Fail,     // the element is refused
};

template <class Fields>
struct AttrRule {
  using Target = std::variant<std::string Fields::*, bool Fields::*, std::int32_t Fields::*,
                              std::uint32_t Fields::*, TDateTime Fields::*, std::int64_t Fields::*>;
  std::string_view attribute;
  Target field;
  IfAbsent absent;
};

namespace xml_rules {

// Each raises EVariantTypeCastError naming the attribute when the text is not of the type.
// Booleans: "true"/"false" in any letter case, or a number (0 is False).
bool ParseBoolean(std::string_view attribute, const std::string& text);
// A whole number in the signed 32-bit range.
std::int32_t ParseInt32(std::string_view attribute, const std::string& text);
// A whole number whose low 32 bits are taken (unsigned values and signed ones give the same bits).
std::uint32_t ParseUInt32(std::string_view attribute, const std::string& text);
// A whole number in the signed 64-bit range.
std::int64_t ParseInt64(std::string_view attribute, const std::string& text);
// A day number with '.' as decimal separator.
TDateTime ParseDate(std::string_view attribute, const std::string& text);
// EInvalidFileFormat-like refusal of an element that lacks a required attribute.
[[noreturn]] void MissingAttribute(std::string_view attribute);

}  // namespace xml_rules

// Applies the rules to staged, in table order. Throws on the first attribute that cannot be
// converted or that is required and absent; staged is then partly changed and must be dropped.
template <class Fields>
void ReadAttributes(const XmlNode& node, std::span<const AttrRule<Fields>> rules, const Fields& initial,
                    Fields& staged) {
  for (const auto& rule : rules) {
    const auto text = node.Attribute(rule.attribute);
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(staged.*member)>;
          if (!text) {
            switch (rule.absent) {
              case IfAbsent::Keep: break;
              case IfAbsent::Reset: staged.*member = T{}; break;
              case IfAbsent::Initial: staged.*member = initial.*member; break;
              case IfAbsent::Fail: xml_rules::MissingAttribute(rule.attribute);
            }
            return;
          }
          if constexpr (std::is_same_v<T, std::string>) {
            staged.*member = *text;
          } else if constexpr (std::is_same_v<T, bool>) {
            staged.*member = xml_rules::ParseBoolean(rule.attribute, *text);
          } else if constexpr (std::is_same_v<T, std::int32_t>) {
            staged.*member = xml_rules::ParseInt32(rule.attribute, *text);
          } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            staged.*member = xml_rules::ParseUInt32(rule.attribute, *text);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            staged.*member = xml_rules::ParseInt64(rule.attribute, *text);
          } else {
            staged.*member = xml_rules::ParseDate(rule.attribute, *text);
          }
        },
        rule.field);
  }
}

// Date attributes are written only when above 1, as the shortest decimal text with '.'.
void WriteDateAttribute(XmlNode& node, std::string_view attribute, TDateTime value);

}  // namespace kx
