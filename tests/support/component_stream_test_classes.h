/*
 * Each class pairs public fields with a static TClassInfo table that gives the streaming code a
 * name and a member pointer for each property and, for some, a default. StaticClassInfo() hands
 * out the table without an object, which is how a collection is told its item class; ClassInfo()
 * hands out the same table through a base reference. Each table links to its base class's table
 * and carries a factory. Defaults stand both in the table and in the member's initialiser, so the
 * two must be changed together.
 */
#pragma once
// Persistent classes for the tests and the benchmark of the component stream: a list shaped
// like the mirror synchronisation list, and a component with one property of every kind the
// stream carries.

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/base/key_types.h"
#include "core/storage/classlib/property_descriptors.h"
#include "core/storage/document/access_rights.h"

namespace kx::test {

class TSyncFileObject : public TCollectionItem {
public:
  static const TClassInfo& StaticClassInfo() {
    using C = TSyncFileObject;
    // Built on the first call and kept to the end of the program, so references to it stay valid.
    // The base class's table is fetched first, as an argument.
    static const TClassInfo info("TSyncFileObject", &TCollectionItem::StaticClassInfo(),
                                 {props::String("Name", &C::Name), props::DateTime("Modified", &C::Modified),
                                  props::Byte("Action", &C::Action), props::Byte("Type_", &C::Type_)},
                                 props::Factory<C>());
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string Name;
  TDateTime Modified = 0;
  std::uint8_t Action = 0;
  std::uint8_t Type_ = 0;
};

// The names in the table are text of their own: renaming a member leaves the stream's format
// alone, while changing a string here changes it.
class TSyncFileContainer : public TComponent {
public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info(
        "TSyncFileContainer", &TComponent::StaticClassInfo(),
        {props::Object("SyncFileObjects", "TSyncFileObjects", &TSyncFileContainer::SyncFileObjects)},
        props::Factory<TSyncFileContainer>());
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // action and type are both bytes, so swapping them at a call compiles without a word.
  TSyncFileObject& Add(std::string name, TDateTime modified, std::uint8_t action, std::uint8_t type) {
    // The cast holds because SyncFileObjects is constructed with the class info of
    // TSyncFileObject; with another item class it would be undefined behaviour. The collection
    // keeps the item, and the caller gets a reference to it.
    auto& item = static_cast<TSyncFileObject&>(SyncFileObjects.Add());
    item.Name = std::move(name);
    item.Modified = modified;
    item.Action = action;
    item.Type_ = type;
    return item;
  }

  TCollection SyncFileObjects{TSyncFileObject::StaticClassInfo()};
};

// The values 0, 1 and 2 are also the positions of the names in KindModeType, so a new enumerator
// needs a new name there and a higher upper bound.
enum class TKindMode : std::uint8_t { kmOff, kmOn, kmAuto };

// The bounds 0 and 2 are the lowest and highest ordinal, and the names follow in that order:
// kmAuto has the value 2 and is the third name.
inline const TOrdinalType& KindModeType() {
  static const TOrdinalType t{"TKindMode", 0, 2, {"kmOff", "kmOn", "kmAuto"}};
  return t;
}

class TKindSub : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info("TKindSub", &TPersistent::StaticClassInfo(),
                                 {props::Integer("Depth", &TKindSub::Depth, 7),
                                  props::String("Label", &TKindSub::Label), props::Strings("Notes", &TKindSub::Notes)},
                                 props::Factory<TKindSub>());
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Must equal the 7 in the table. If this were 5, an object with Depth 7 would count as default
  // and be left out of the stream, and the object read back would keep 5.
  std::int32_t Depth = 7;
  std::string Label;
  TStrings Notes;
};

// An item with a self-streamed 32-byte key, written only when Secret is set (as users store
// only the administrator's key).
class TKeyItem : public TCollectionItem {
public:
  static const TClassInfo& StaticClassInfo() {
    using C = TKeyItem;
    // The key has its own reader and writer instead of a property. With Secret false neither
    // Secret nor Key is written, so a key set without Secret does not survive a round trip.
    static const TClassInfo info(
        "TKeyItem", &TCollectionItem::StaticClassInfo(),
        {props::String("Caption", &C::Caption), props::Boolean("Secret", &C::Secret, false)}, props::Factory<C>(),
        {props::DefineBinary<C>(
            "Key", [](const C& c) { return SecureBytes(c.Key.begin(), c.Key.end()); },
            [](C& c, std::span<const Byte> bytes) {
              // Clearing first leaves no old bytes behind a short value: 20 bytes read leave the
              // last 12 at zero. The copy below takes at most 32, so a longer value is cut.
              c.Key.fill(0);
              std::copy_n(bytes.begin(), std::min(bytes.size(), c.Key.size()), c.Key.begin());
            },
            [](const C& c) { return c.Secret; })});
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string Caption;
  bool Secret = false;
  TKey256 Key{};
};

// One property of every kind, each with a default so that a fresh object writes nothing but
// its collections.
class TKindComponent : public TComponent {
public:
  static const TClassInfo& StaticClassInfo() {
    using C = TKindComponent;
    // Two strings show the ways to keep a property out of the stream: Hidden is left out while it
    // holds "secret", and Legacy is marked as not stored at all. Note is no property but a text
    // with its own reader and writer, written only when it is not empty.
    static const TClassInfo info(
        "TKindComponent", &TComponent::StaticClassInfo(),
        {props::Integer("Int", &C::Int, 0),
         props::Cardinal("Bits", &C::Bits, 0),
         props::Byte("Small", &C::Small, 0),
         props::Word("Medium", &C::Medium, 0),
         props::Int64("Big", &C::Big),
         props::Char("Letter", &C::Letter, 0),
         props::Boolean("Flag", &C::Flag, false),
         props::Boolean("OnByDefault", &C::OnByDefault, true),
         props::Enum("Mode", KindModeType(), &C::Mode, TKindMode::kmOff),
         props::Set("Modes", "TKindModes", KindModeType(), &C::Modes, 0),
         props::Double("Ratio", &C::Ratio),
         props::DateTime("Stamp", &C::Stamp),
         props::String("Title", &C::Title),
         props::StoredWhen<C>(props::String("Hidden", &C::Hidden), [](const C& c) { return c.Hidden != "secret"; }),
         props::NotStored(props::String("Legacy", &C::Legacy)),
         props::Variant("Value", &C::Value),
         props::Strings("Lines", &C::Lines),
         props::Object("Sub", "TKindSub", &C::Sub),
         props::Object("Items", "TKeyItems", &C::Items),
         props::Object("AccessUsers", "TKVLAccessUsers", &C::AccessUsers)},
        props::Factory<C>(),
        {props::DefineText<C>(
            "Note", [](const C& c) { return c.Note; }, [](C& c, std::string text) { c.Note = std::move(text); },
            [](const C& c) { return !c.Note.empty(); })});
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Counts the calls, so that a test can tell whether and how often the hook ran. The counter is
  // not in the table and so is not streamed.
  void Loaded() override { ++LoadedCalls; }

  TKeyItem& AddItem(std::string caption) {
    auto& item = static_cast<TKeyItem&>(Items.Add());
    item.Caption = std::move(caption);
    return item;
  }

  std::int32_t Int = 0;
  std::uint32_t Bits = 0;
  std::uint8_t Small = 0;
  std::uint16_t Medium = 0;
  std::int64_t Big = 0;
  char16_t Letter = 0;
  bool Flag = false;
  // The Boolean whose default is true: here false is the value that has to be written.
  bool OnByDefault = true;
  TKindMode Mode = TKindMode::kmOff;
  std::uint32_t Modes = 0;
  double Ratio = 0;
  TDateTime Stamp = 0;
  std::string Title;
  std::string Hidden;
  std::string Legacy;
  TVariantValue Value;
  TStrings Lines;
  TKindSub Sub;
  // The item class given here is what makes the cast in AddItem valid.
  TCollection Items{TKeyItem::StaticClassInfo()};
  TKVLAccessUsers AccessUsers;
  std::string Note;
  int LoadedCalls = 0;
};

}  // namespace kx::test
