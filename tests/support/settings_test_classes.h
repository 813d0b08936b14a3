/*
 * Declares persistent classes whose published properties cover the value kinds that the settings
 * container handles. Each class pairs plain data members with a static class description that
 * lists its properties, their defaults and a factory, and a virtual ClassInfo leads from an object
 * to that description. The container nests a collection of items and a sub-object, so writing or
 * reading it also passes through the descriptions of those classes. Defaults stand twice, in the
 * description and in the member initializer, and the two have to agree.
 */
#pragma once
// Small persistent classes for the tests of the property descriptors and the settings
// container: one property of every kind a container stores.

#include <cstdint>
#include <string>

#include "core/storage/classlib/property_descriptors.h"
#include "core/storage/container/settings_container.h"

namespace kx::test {

enum class TTestMode : std::uint8_t { tmOff, tmOn, tmAuto };

inline const TOrdinalType& TestModeType() {
  // The names follow the enumerators in order from 0 to 2, so tmAuto, with value 2, takes the
  // third name. A new enumerator needs a new name and a higher upper bound.
  static const TOrdinalType t{"TTestMode", 0, 2, {"tmOff", "tmOn", "tmAuto"}};
  return t;
}

inline const TOrdinalType& TestFlagType() {
  static const TOrdinalType t{"TTestFlag", 0, 2, {"a", "b", "c"}};
  return t;
}

class TTestItem : public TCollectionItem {
public:
  static const TClassInfo& StaticClassInfo() {
    // Built on the first call and kept until the program ends. Asking for the parent's description
    // here makes sure that it exists first, whatever the order of static initialization.
    static const TClassInfo info("TTestItem", &TCollectionItem::StaticClassInfo(),
                                 {props::String("Caption", &TTestItem::Caption),
                                  props::Integer("Value", &TTestItem::Value, 0)},
                                 props::Factory<TTestItem>());
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string Caption;
  std::int32_t Value = 0;
};

class TTestSub : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info("TTestSub", &TPersistent::StaticClassInfo(),
                                 {props::Integer("Depth", &TTestSub::Depth, 7),
                                  props::String("Label", &TTestSub::Label)},
                                 props::Factory<TTestSub>());
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Same value as the default in the description. Were they to differ, a property left out because
  // it equals its default would come back with the initializer's value.
  std::int32_t Depth = 7;
  std::string Label;
};

class TTestContainer : public TCustomSettingsContainer {
public:
  static const TClassInfo& StaticClassInfo() {
    // A default argument lets a property be left out when it has that value, such as Mask at 15.
    // Secret is governed by a condition instead: the text "hidden" is not stored, other texts are.
    static const TClassInfo info(
        "TTestContainer", &TCustomSettingsContainer::StaticClassInfo(),
        {props::Boolean("Enabled", &TTestContainer::Enabled, true),
         props::Boolean("Visible", &TTestContainer::Visible, false),
         props::Integer("Count", &TTestContainer::Count),  // no default: always written
         props::Cardinal("Mask", &TTestContainer::Mask, 15),
         props::Byte("Level", &TTestContainer::Level, 0),
         props::Enum("Mode", TestModeType(), &TTestContainer::Mode, TTestMode::tmOff),
         props::Set("Flags", "TTestFlags", TestFlagType(), &TTestContainer::Flags, 0),
         props::Double("Ratio", &TTestContainer::Ratio),
         props::DateTime("Stamp", &TTestContainer::Stamp),
         props::String("Title", &TTestContainer::Title),
         props::StoredWhen<TTestContainer>(props::String("Secret", &TTestContainer::Secret),
                                           [](const TTestContainer& c) { return c.Secret != "hidden"; }),
         props::Int64("Big", &TTestContainer::Big),
         props::Strings("Lines", &TTestContainer::Lines),
         props::Object("Items", "TTestItems", &TTestContainer::Items),
         props::Object("Sub", "TTestSub", &TTestContainer::Sub)},
        props::Factory<TTestContainer>());
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool Enabled = true;
  bool Visible = false;
  std::int32_t Count = 0;
  std::uint32_t Mask = 15;
  std::uint8_t Level = 0;
  TTestMode Mode = TTestMode::tmOff;
  std::uint32_t Flags = 0;
  double Ratio = 0;
  TDateTime Stamp = 0;
  std::string Title;
  std::string Secret;
  std::int64_t Big = 0;
  TStrings Lines;
  // The collection is given the item class, so it knows what Add has to create.
  TCollection Items{TTestItem::StaticClassInfo()};
  TTestSub Sub;

  TTestItem& AddItem(std::string caption, std::int32_t value) {
    // The cast holds because Items was made with TTestItem's description. The collection keeps the
    // item; the caller only gets a reference to it.
    auto& item = static_cast<TTestItem&>(Items.Add());
    item.Caption = std::move(caption);
    item.Value = value;
    return item;
  }
};

}  // namespace kx::test
