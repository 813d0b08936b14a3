#pragma once
// Published-property descriptors: a small reflection layer standing in for the class library's
// run-time type information. Each persistent class describes its published properties once
// (name, type name, type kind, declared default, stored predicate, accessors); the stores that
// save objects by their properties walk these descriptors: the settings container's XML body,
// and the component stream of the settings storage.
//
// A class lists only its own properties; Properties() yields those of its ancestors first, as
// the class library orders them. A class may also define properties that it streams itself
// (the class library's DefineProperties): byte blocks such as a key, or texts held in another
// form than the published ones. Binary stores write them after the published properties.
//
// Declaring a class:
//
//   class TMyPolicy : public TPersistent {
//   public:
//     static const TClassInfo& StaticClassInfo();
//     const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
//     std::int32_t History = 24;
//     bool Active = false;
//   };
//   const TClassInfo& TMyPolicy::StaticClassInfo() {
//     static const TClassInfo info("TMyPolicy", &TPersistent::StaticClassInfo(),
//                                  {props::Integer("History", &TMyPolicy::History, 24),
//                                   props::Boolean("Active", &TMyPolicy::Active)},
//                                  props::Factory<TMyPolicy>());
//     return info;
//   }

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/key_types.h"
#include "core/base/secure_string.h"
#include "core/base/wipe.h"

namespace kx {

// The class library's type kinds; the numbers are written into settings-container bodies.
enum class TTypeKind : std::uint8_t {
  tkUnknown = 0,
  tkInteger = 1,
  tkChar = 2,
  tkEnumeration = 3,
  tkFloat = 4,
  tkString = 5,
  tkSet = 6,
  tkClass = 7,
  tkMethod = 8,
  tkWChar = 9,
  tkLString = 10,
  tkWString = 11,
  tkVariant = 12,
  tkArray = 13,
  tkRecord = 14,
  tkInterface = 15,
  tkInt64 = 16,
  tkDynArray = 17,
  tkUString = 18,
};

// The type names the class library gives its types. Containers write them into their bodies;
// enumerations, sets and classes use their own declared names.
namespace type_names {
inline constexpr std::string_view kInteger = "Integer";      // signed 32-bit
inline constexpr std::string_view kCardinal = "Cardinal";    // unsigned 32-bit
inline constexpr std::string_view kByte = "Byte";            // unsigned 8-bit
inline constexpr std::string_view kWord = "Word";            // unsigned 16-bit
inline constexpr std::string_view kShortInt = "ShortInt";    // signed 8-bit
inline constexpr std::string_view kSmallInt = "SmallInt";    // signed 16-bit
inline constexpr std::string_view kInt64 = "Int64";          // signed 64-bit
inline constexpr std::string_view kNativeInt = "NativeInt";  // the component's Tag
inline constexpr std::string_view kChar = "Char";            // one UTF-16 code unit
inline constexpr std::string_view kBoolean = "Boolean";
inline constexpr std::string_view kString = "string";
inline constexpr std::string_view kDouble = "Double";
inline constexpr std::string_view kDateTime = "TDateTime";
inline constexpr std::string_view kVariant = "Variant";
inline constexpr std::string_view kStrings = "TStrings";
inline constexpr std::string_view kCollection = "TCollection";
}  // namespace type_names

// An ordinal type: its range and, for an enumeration, the names of its values by ordinal.
struct TOrdinalType {
  std::string name;
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::vector<std::string> names;  // empty for integer and character types

  bool IsEnumeration() const { return !names.empty(); }
};

namespace ordinal_types {
const TOrdinalType& Integer();
const TOrdinalType& Cardinal();
const TOrdinalType& Byte();
const TOrdinalType& Word();
const TOrdinalType& ShortInt();
const TOrdinalType& SmallInt();
const TOrdinalType& Char();
const TOrdinalType& Boolean();  // False, True
}  // namespace ordinal_types

// The name of an enumeration value; "" when out of range.
std::string GetEnumName(const TOrdinalType& type, std::int64_t value);
// The ordinal of a name (ASCII case ignored), or -1.
std::int64_t GetEnumValue(const TOrdinalType& type, std::string_view name);
// A set (bit n = element of ordinal n) as its element names joined by ",", without brackets.
std::string SetToString(const TOrdinalType& element_type, std::uint64_t bits);
// The reverse; brackets and blanks around names are allowed. An unknown name raises
// EPropertyConvertError.
std::uint64_t StringToSet(const TOrdinalType& element_type, std::string_view text);

// The value of a Variant property. Unassigned is the "empty" state that is never stored.
struct TVarNull {
  bool operator==(const TVarNull&) const = default;
};
using TVariantValue = std::variant<std::monostate, TVarNull, bool, std::int64_t, double, std::string>;

class TPersistent;
class TClassInfo;

// One published property.
struct TPropInfo {
  std::string name;
  std::string type_name;
  TTypeKind kind = TTypeKind::tkUnknown;
  // Integer, character and enumeration kinds: the type; sets: the element type.
  const TOrdinalType* ordinal_type = nullptr;
  // Declared default of ordinal and set properties (sets as their bits); none means the value
  // is always stored. Other kinds follow the class library's rule: "" , 0 and nil are default.
  std::optional<std::int64_t> default_value;
  // Empty means always stored.
  std::function<bool(const TPersistent&)> stored;
  // Written also at the default value (an empty text, 0): for properties a format writes
  // "always, also when empty".
  bool written_at_default = false;

  // Accessors: only those that fit the kind are set; a missing setter makes it read-only.
  std::function<std::int64_t(const TPersistent&)> get_ordinal;  // integers, chars, enums, sets
  std::function<void(TPersistent&, std::int64_t)> set_ordinal;
  std::function<double(const TPersistent&)> get_float;
  std::function<void(TPersistent&, double)> set_float;
  std::function<std::string(const TPersistent&)> get_string;
  std::function<void(TPersistent&, std::string)> set_string;
  std::function<std::int64_t(const TPersistent&)> get_int64;
  std::function<void(TPersistent&, std::int64_t)> set_int64;
  std::function<TVariantValue(const TPersistent&)> get_variant;
  std::function<void(TPersistent&, TVariantValue)> set_variant;
  // Class kind: the object the property holds (nullptr for none). Owned by the instance.
  std::function<TPersistent*(TPersistent&)> get_object;
  const TClassInfo* object_class = nullptr;  // the declared class

  bool IsReadOnly() const;
};

// A property a class streams itself, after its published properties: a byte block (the
// 32-byte "Key" of users and databases) or a text value.
struct TDefinedProperty {
  enum class TKind : std::uint8_t { Binary, Text };

  std::string name;
  TKind kind = TKind::Binary;
  // Written only when this holds; empty means always. Reading ignores it.
  std::function<bool(const TPersistent&)> has_data;
  // Binary kind. The bytes may be secret: readers and writers wipe their copies.
  std::function<SecureBytes(const TPersistent&)> get_bytes;
  std::function<void(TPersistent&, std::span<const Byte>)> set_bytes;
  // Text kind (UTF-8).
  std::function<std::string(const TPersistent&)> get_text;
  std::function<void(TPersistent&, std::string)> set_text;
};

// The published interface of one class.
class TClassInfo {
public:
  using Factory = std::function<std::unique_ptr<TPersistent>()>;

  TClassInfo(std::string class_name, const TClassInfo* parent, std::vector<TPropInfo> properties,
             Factory factory = {}, std::vector<TDefinedProperty> defined = {});
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  const std::string& ClassName() const { return class_name_; }
  const TClassInfo* Parent() const { return parent_; }
  // The published properties, those of the ancestors first.
  const std::vector<const TPropInfo*>& Properties() const { return all_; }
  // By name, ignoring ASCII case; nullptr when the class has none of that name.
  const TPropInfo* FindProperty(std::string_view name) const;
  // The same for readers that meet the properties mostly in declaration order: the property at
  // cursor (a position in Properties()) is tried first, and cursor moves past the one found.
  const TPropInfo* FindProperty(std::string_view name, std::size_t& cursor) const;
  // The self-streamed properties, those of the ancestors first.
  const std::vector<const TDefinedProperty*>& DefinedProperties() const { return all_defined_; }
  // By name, ignoring ASCII case; nullptr when the class defines none of that name.
  const TDefinedProperty* FindDefinedProperty(std::string_view name) const;
  bool InheritsFrom(const TClassInfo& other) const;
  // A new default instance; raises when the class registered no factory.
  std::unique_ptr<TPersistent> Create() const;
  bool CanCreate() const { return static_cast<bool>(factory_); }

private:
  std::string class_name_;
  const TClassInfo* parent_;
  std::vector<TPropInfo> own_;
  std::vector<const TPropInfo*> all_;
  // FindProperty's index: the names folded to lower case (ASCII), the first of each name.
  std::vector<std::string> folded_names_;
  std::unordered_map<std::string_view, std::size_t> by_folded_name_;  // the position in all_
  Factory factory_;
  std::vector<TDefinedProperty> own_defined_;
  std::vector<const TDefinedProperty*> all_defined_;
};

// The root of every class that is saved by its published properties.
class TPersistent {
public:
  virtual ~TPersistent();
  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  const std::string& ClassName() const { return ClassInfo().ClassName(); }

  // Copies this object into dest (the class library's AssignTo); collections copy their items
  // through it. The default is AssignPublished. Classes that hold state outside their published
  // properties (binary data, owned streams) override it; a dest of an unsuitable class raises
  // EConvertError.
  virtual void AssignTo(TPersistent& dest) const;

protected:
  TPersistent() = default;
  TPersistent(const TPersistent&) = default;
  TPersistent& operator=(const TPersistent&) = default;
};

// A list of text lines, held by TStrings properties.
class TStrings : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::vector<std::string> Lines;

  std::size_t Count() const { return Lines.size(); }
  void Add(std::string line) { Lines.push_back(std::move(line)); }
  void Clear() { Lines.clear(); }

  bool operator==(const TStrings& other) const { return Lines == other.Lines; }
};

class TCollection;

class TCollectionItem : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TCollectionItem() = default;
  // A copy belongs to no collection, and copying into an item leaves it in its own: the owner
  // is never a value of the item.
  TCollectionItem(const TCollectionItem& other) : TPersistent(other) {}
  TCollectionItem& operator=(const TCollectionItem& other) {
    TPersistent::operator=(other);
    return *this;
  }

  // The collection that owns the item, or nullptr.
  TCollection* Collection() const { return collection_; }
  // The item's position in its collection; -1 outside one.
  std::ptrdiff_t Index() const;

protected:
  // Runs when the item joins a collection (a new item: Collection() is still nullptr), moves to
  // another or leaves one (value nullptr). Collection() still gives the old collection, so an
  // override can compare the two; it must call the base, which records the new one, and must
  // not raise.
  virtual void SetCollection(TCollection* value) { collection_ = value; }

private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
};

// An owned list of items of one class.
class TCollection : public TPersistent {
public:
  explicit TCollection(const TClassInfo& item_class);
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;
  TCollection(TCollection&&) noexcept = default;
  TCollection& operator=(TCollection&&) noexcept = default;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const TClassInfo& ItemClass() const { return *item_class_; }
  // Appends a new item of the item class.
  TCollectionItem& Add();
  // A new item at index (at most Count()).
  TCollectionItem& Insert(std::size_t index);
  // Frees every item.
  void Clear() { items_.clear(); }
  // Removes and frees the item at index; raises kx::Exception for an index out of range.
  void Delete(std::size_t index);
  std::size_t Count() const { return items_.size(); }
  TCollectionItem& Items(std::size_t index) const { return *items_.at(index); }
  template <class T>
  T& ItemAs(std::size_t index) const {
    return dynamic_cast<T&>(Items(index));
  }
  // Copies value into the item at index (the class library's Items[index] := value).
  void SetItem(std::size_t index, const TCollectionItem& value) { value.AssignTo(Items(index)); }
  // The position of item, or -1.
  std::ptrdiff_t IndexOf(const TCollectionItem& item) const;
  // Moves the item at index to the end of target (the class library's item.Collection := target).
  // Nothing happens when target is this collection.
  void MoveItem(std::size_t index, TCollection& target);
  // Takes the item at index out of the collection without freeing it.
  std::unique_ptr<TCollectionItem> Extract(std::size_t index);

protected:
  // Inserts an item a derived collection made itself (of the item class) at index, which the
  // caller checked (at most Count()).
  TCollectionItem& InsertItem(std::size_t index, std::unique_ptr<TCollectionItem> item);

private:
  const TClassInfo* item_class_;
  std::vector<std::unique_ptr<TCollectionItem>> items_;
};

// The class library's component: Name (never stored by these stores) and Tag.
class TComponent : public TPersistent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string Name;
  std::int64_t Tag = 0;

  // Called by a stream reader once every property of the component was read.
  virtual void Loaded() {}
};

// The class library's rules for whether a property is written.
bool IsStoredProp(const TPersistent& instance, const TPropInfo& prop);
bool IsDefaultPropertyValue(const TPersistent& instance, const TPropInfo& prop);
// What the writers leave out: a property that is not stored, is read-only, or holds its default
// value without being written at its default.
bool IsSkippedProperty(const TPersistent& instance, const TPropInfo& prop);

// The object a class property holds, or nullptr.
TPersistent* GetObjectProp(const TPersistent& instance, const TPropInfo& prop);

// Copies every writable published property of source into dest (a class of source's class or
// a descendant), in declaration order and through the setters: string lists line by line,
// collections by new items that each source item's AssignTo fills, other objects property by
// property. A string list or collection passed itself copies its lines or items.
void AssignPublished(const TPersistent& source, TPersistent& dest);
// The same for the properties that include accepts.
void AssignPublished(const TPersistent& source, TPersistent& dest,
                     const std::function<bool(const TPropInfo&)>& include);

namespace props {

// No declared default: the value is always written.
inline constexpr std::optional<std::int64_t> kNoDefault = std::nullopt;

namespace detail {
template <class C>
const C& As(const TPersistent& p) {
  return static_cast<const C&>(p);
}
template <class C>
C& As(TPersistent& p) {
  return static_cast<C&>(p);
}
// Raises EConvertError when value lies outside the type's range.
void CheckRange(const TOrdinalType& type, std::int64_t value);
}  // namespace detail

template <class C>
TClassInfo::Factory Factory() {
  return [] { return std::unique_ptr<TPersistent>(std::make_unique<C>()); };
}

// Ordinal properties over accessors: get(const C&) -> integral or enum; set(C&, T).
template <class C, class Get, class Set>
TPropInfo Ordinal(std::string name, TTypeKind kind, const TOrdinalType& type, Get get, Set set,
                  std::optional<std::int64_t> default_value) {
  TPropInfo p;
  p.name = std::move(name);
  p.type_name = type.name;
  p.kind = kind;
  p.ordinal_type = &type;
  p.default_value = default_value;
  p.get_ordinal = [get](const TPersistent& o) { return static_cast<std::int64_t>(get(detail::As<C>(o))); };
  p.set_ordinal = [set, &type](TPersistent& o, std::int64_t v) {
    detail::CheckRange(type, v);
    using T = std::decay_t<decltype(get(std::declval<const C&>()))>;
    set(detail::As<C>(o), static_cast<T>(v));
  };
  return p;
}

// Ordinal property over a field.
template <class C, class T>
TPropInfo OrdinalField(std::string name, TTypeKind kind, const TOrdinalType& type, T C::*field,
                       std::optional<std::int64_t> default_value) {
  return Ordinal<C>(
      std::move(name), kind, type, [field](const C& c) { return c.*field; },
      [field](C& c, T v) { c.*field = v; }, default_value);
}

template <class C>
TPropInfo Integer(std::string name, std::int32_t C::*field, std::optional<std::int64_t> def = kNoDefault) {
  return OrdinalField(std::move(name), TTypeKind::tkInteger, ordinal_types::Integer(), field, def);
}
template <class C>
TPropInfo Cardinal(std::string name, std::uint32_t C::*field, std::optional<std::int64_t> def = kNoDefault) {
  return OrdinalField(std::move(name), TTypeKind::tkInteger, ordinal_types::Cardinal(), field, def);
}
template <class C>
TPropInfo Byte(std::string name, std::uint8_t C::*field, std::optional<std::int64_t> def = kNoDefault) {
  return OrdinalField(std::move(name), TTypeKind::tkInteger, ordinal_types::Byte(), field, def);
}
template <class C>
TPropInfo Word(std::string name, std::uint16_t C::*field, std::optional<std::int64_t> def = kNoDefault) {
  return OrdinalField(std::move(name), TTypeKind::tkInteger, ordinal_types::Word(), field, def);
}
template <class C>
TPropInfo Char(std::string name, char16_t C::*field, std::optional<std::int64_t> def = kNoDefault) {
  return OrdinalField(std::move(name), TTypeKind::tkWChar, ordinal_types::Char(), field, def);
}
// A Boolean with a declared default (or none: always written).
template <class C>
TPropInfo Boolean(std::string name, bool C::*field, std::optional<bool> def = std::nullopt) {
  return OrdinalField(std::move(name), TTypeKind::tkEnumeration, ordinal_types::Boolean(), field,
                      def ? std::optional<std::int64_t>(*def ? 1 : 0) : kNoDefault);
}
// An enumeration field of enum type E whose values are the ordinals of type.names.
template <class C, class E>
TPropInfo Enum(std::string name, const TOrdinalType& type, E C::*field,
              std::optional<std::type_identity_t<E>> def = std::nullopt) {
  return OrdinalField(std::move(name), TTypeKind::tkEnumeration, type, field,
                      def ? std::optional<std::int64_t>(static_cast<std::int64_t>(*def)) : kNoDefault);
}
// A set of elements of element_type, held as bits (bit n = element of ordinal n).
template <class C, class T>
TPropInfo Set(std::string name, std::string set_type_name, const TOrdinalType& element_type, T C::*field,
              std::optional<std::int64_t> def = kNoDefault) {
  static_assert(std::is_unsigned_v<T>, "set bits are unsigned");
  TPropInfo p;
  p.name = std::move(name);
  p.type_name = std::move(set_type_name);
  p.kind = TTypeKind::tkSet;
  p.ordinal_type = &element_type;
  p.default_value = def;
  p.get_ordinal = [field](const TPersistent& o) { return static_cast<std::int64_t>(detail::As<C>(o).*field); };
  p.set_ordinal = [field](TPersistent& o, std::int64_t v) { detail::As<C>(o).*field = static_cast<T>(v); };
  return p;
}

template <class C, class Get, class Set>
TPropInfo Float(std::string name, std::string type_name, Get get, Set set) {
  TPropInfo p;
  p.name = std::move(name);
  p.type_name = std::move(type_name);
  p.kind = TTypeKind::tkFloat;
  p.get_float = [get](const TPersistent& o) { return static_cast<double>(get(detail::As<C>(o))); };
  p.set_float = [set](TPersistent& o, double v) { set(detail::As<C>(o), v); };
  return p;
}
template <class C>
TPropInfo Double(std::string name, double C::*field) {
  return Float<C>(
      std::move(name), std::string(type_names::kDouble), [field](const C& c) { return c.*field; },
      [field](C& c, double v) { c.*field = v; });
}
template <class C>
TPropInfo DateTime(std::string name, TDateTime C::*field) {
  return Float<C>(
      std::move(name), std::string(type_names::kDateTime), [field](const C& c) { return c.*field; },
      [field](C& c, double v) { c.*field = v; });
}

// A Unicode string property (kind 18) over accessors: get(const C&) -> string; set(C&, string).
template <class C, class Get, class Set>
TPropInfo StringAccessors(std::string name, Get get, Set set) {
  TPropInfo p;
  p.name = std::move(name);
  p.type_name = std::string(type_names::kString);
  p.kind = TTypeKind::tkUString;
  p.get_string = [get](const TPersistent& o) { return std::string(get(detail::As<C>(o))); };
  p.set_string = [set](TPersistent& o, std::string v) { set(detail::As<C>(o), std::move(v)); };
  return p;
}
template <class C>
TPropInfo String(std::string name, std::string C::*field) {
  return StringAccessors<C>(
      std::move(name), [field](const C& c) -> const std::string& { return c.*field; },
      [field](C& c, std::string v) { c.*field = std::move(v); });
}
// The same over a password member: the text a reader hands over is wiped once it is copied in.
template <class C>
TPropInfo String(std::string name, SecureString C::*field) {
  return StringAccessors<C>(
      std::move(name), [field](const C& c) { return (c.*field).view(); },
      [field](C& c, std::string v) { c.*field = SecureString(std::move(v)); });
}

template <class C>
TPropInfo Int64(std::string name, std::int64_t C::*field, std::string type_name = std::string(type_names::kInt64)) {
  TPropInfo p;
  p.name = std::move(name);
  p.type_name = std::move(type_name);
  p.kind = TTypeKind::tkInt64;
  p.get_int64 = [field](const TPersistent& o) { return detail::As<C>(o).*field; };
  p.set_int64 = [field](TPersistent& o, std::int64_t v) { detail::As<C>(o).*field = v; };
  return p;
}

template <class C>
TPropInfo Variant(std::string name, TVariantValue C::*field) {
  TPropInfo p;
  p.name = std::move(name);
  p.type_name = std::string(type_names::kVariant);
  p.kind = TTypeKind::tkVariant;
  p.get_variant = [field](const TPersistent& o) { return detail::As<C>(o).*field; };
  p.set_variant = [field](TPersistent& o, TVariantValue v) { detail::As<C>(o).*field = std::move(v); };
  return p;
}

// A class property over an accessor returning the held object (or nullptr).
template <class C, class Get>
TPropInfo ObjectAccessor(std::string name, std::string type_name, const TClassInfo& declared, Get get) {
  TPropInfo p;
  p.name = std::move(name);
  p.type_name = std::move(type_name);
  p.kind = TTypeKind::tkClass;
  p.object_class = &declared;
  p.get_object = [get](TPersistent& o) -> TPersistent* { return get(detail::As<C>(o)); };
  return p;
}
// A class property over an object the instance holds by value (TStrings, a collection or a
// sub-object).
template <class C, class T>
TPropInfo Object(std::string name, std::string type_name, T C::*field) {
  return ObjectAccessor<C>(std::move(name), std::move(type_name), T::StaticClassInfo(),
                           [field](C& c) -> TPersistent* { return &(c.*field); });
}
// A class property over an owned pointer (nullptr holds nothing).
template <class C, class T>
TPropInfo ObjectPtr(std::string name, std::string type_name, std::unique_ptr<T> C::*field) {
  return ObjectAccessor<C>(std::move(name), std::move(type_name), T::StaticClassInfo(),
                           [field](C& c) -> TPersistent* { return (c.*field).get(); });
}
template <class C>
TPropInfo Strings(std::string name, TStrings C::*field) {
  return Object(std::move(name), std::string(type_names::kStrings), field);
}

// Sets the stored predicate: pred(const C&) -> bool.
template <class C, class Pred>
TPropInfo StoredWhen(TPropInfo p, Pred pred) {
  p.stored = [pred](const TPersistent& o) { return static_cast<bool>(pred(detail::As<C>(o))); };
  return p;
}
// Never stored.
TPropInfo NotStored(TPropInfo p);
// Written whatever its value, the empty text and 0 included.
TPropInfo WrittenAtDefault(TPropInfo p);

// A self-streamed byte block: get(const C&) -> SecureBytes; set(C&, span<const Byte>);
// has_data(const C&) -> bool decides whether it is written.
template <class C, class Get, class Set, class Has>
TDefinedProperty DefineBinary(std::string name, Get get, Set set, Has has_data) {
  TDefinedProperty d;
  d.name = std::move(name);
  d.kind = TDefinedProperty::TKind::Binary;
  d.has_data = [has_data](const TPersistent& o) { return static_cast<bool>(has_data(detail::As<C>(o))); };
  d.get_bytes = [get](const TPersistent& o) -> SecureBytes { return get(detail::As<C>(o)); };
  d.set_bytes = [set](TPersistent& o, std::span<const kx::Byte> bytes) { set(detail::As<C>(o), bytes); };
  return d;
}
// A self-streamed text: get(const C&) -> string; set(C&, string); has_data as above.
template <class C, class Get, class Set, class Has>
TDefinedProperty DefineText(std::string name, Get get, Set set, Has has_data) {
  TDefinedProperty d;
  d.name = std::move(name);
  d.kind = TDefinedProperty::TKind::Text;
  d.has_data = [has_data](const TPersistent& o) { return static_cast<bool>(has_data(detail::As<C>(o))); };
  d.get_text = [get](const TPersistent& o) { return std::string(get(detail::As<C>(o))); };
  d.set_text = [set](TPersistent& o, std::string text) { set(detail::As<C>(o), std::move(text)); };
  return d;
}

}  // namespace props

}  // namespace kx
