/*
 * Describes the settings of a generator template to the property system and looks a template up by
 * name.
 */
#include "core/storage/document/generator_templates.h"

#include "core/base/text_case.h"

namespace kx {

const TClassInfo& TGenTemplate::StaticClassInfo() {
  using C = TGenTemplate;
  // Built once, on first use. A member added to the class needs an entry here as well to be seen
  // through the class info, and the test that expects 21 properties has to follow.
  static const TClassInfo info(
      "TGenTemplate", &TCollectionItem::StaticClassInfo(),
      {props::String("TemplateName", &C::TemplateName), props::Boolean("UseOnlyChars", &C::UseOnlyChars),
       props::String("UseOnlyText", &C::UseOnlyText), props::Boolean("Lower", &C::Lower),
       props::Integer("LowerPos", &C::LowerPos), props::Boolean("Upper", &C::Upper),
       props::Integer("UpperPos", &C::UpperPos), props::Boolean("Numbers", &C::Numbers),
       props::Integer("NumbersPos", &C::NumbersPos), props::Boolean("Special", &C::Special),
       props::Integer("SpecialPos", &C::SpecialPos), props::Boolean("Additional", &C::Additional),
       props::Integer("AdditionalPos", &C::AdditionalPos), props::String("AdditionalText", &C::AdditionalText),
       props::Boolean("ForcePwd", &C::ForcePwd), props::Boolean("Exclude2", &C::Exclude2),
       props::Boolean("NoConsecutive", &C::NoConsecutive), props::Integer("MaxLength", &C::MaxLength),
       props::Integer("Rounds", &C::Rounds), props::Boolean("CheckDictionary", &C::CheckDictionary),
       props::String("ExcludeChars", &C::ExcludeChars)},
      props::Factory<C>());
  return info;
}

const TClassInfo& TGenTemplates::StaticClassInfo() {
  static const TClassInfo info("TGenTemplates", &TCollection::StaticClassInfo(), {});
  return info;
}

// Searches from the front, so of two names that differ only in letter case the earlier one is
// found. The collection keeps the template; the caller must not delete the result.
TGenTemplate* TGenTemplates::Find(std::string_view name) const {
  for (std::size_t i = 0; i < Count(); ++i) {
    // The comparison goes beyond ASCII: "Ärger-PIN" is found as "ärger-pin".
    if (AnsiSameText(Items(i).TemplateName, name)) return &Items(i);
  }
  return nullptr;
}

}  // namespace kx
