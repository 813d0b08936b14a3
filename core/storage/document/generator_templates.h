#pragma once
// Password-generator templates of a database document: settings that the client programs'
// generator reads. This system stores and copies them; it generates nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/storage/classlib/property_descriptors.h"

namespace kx {

// The characters a new template excludes: o O 0 L l I 1 , acute accent, backtick, apostrophe
// and double quote.
inline constexpr std::string_view kDefaultExcludeChars = "oO0LlI1,\u00B4`'\"";

class TGenTemplate : public TCollectionItem {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string TemplateName;
  bool UseOnlyChars = false;
  std::string UseOnlyText;
  bool Lower = true;
  std::int32_t LowerPos = 20;
  bool Upper = true;
  std::int32_t UpperPos = 20;
  bool Numbers = true;
  std::int32_t NumbersPos = 20;
  bool Special = true;
  std::int32_t SpecialPos = 20;
  bool Additional = false;
  std::int32_t AdditionalPos = 20;
  std::string AdditionalText;
  bool ForcePwd = false;
  bool Exclude2 = false;
  bool NoConsecutive = false;
  std::int32_t MaxLength = 0;
  std::int32_t Rounds = 10;
  bool CheckDictionary = true;
  std::string ExcludeChars{kDefaultExcludeChars};
};

class TGenTemplates : public TCollection {
public:
  TGenTemplates() : TCollection(TGenTemplate::StaticClassInfo()) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TGenTemplate& Add() { return static_cast<TGenTemplate&>(TCollection::Add()); }
  TGenTemplate& Items(std::size_t index) const { return static_cast<TGenTemplate&>(TCollection::Items(index)); }
  // The first template whose name equals name ignoring letter case, or nullptr.
  TGenTemplate* Find(std::string_view name) const;
};

}  // namespace kx
