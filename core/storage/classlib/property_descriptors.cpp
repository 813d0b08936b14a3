/*
 * Describes persistent classes at run time through property tables, then uses those tables to look
 * up properties, decide which are worth writing, and copy one object to another. A class builds
 * its TClassInfo once, on first use, after its parent's, and inherited descriptors are shared by
 * address, so pointer equality means "the same declared property". Copying runs from AssignTo
 * through AssignPublished to AssignHeld or AssignObject, which call each other for held objects.
 * Collections own their items and keep a back pointer in them in step with membership.
 */
#include "core/storage/classlib/property_descriptors.h"

#include <algorithm>
#include <limits>

#include "core/base/exceptions.h"
#include "core/base/text_case.h"

namespace kx {

namespace ordinal_types {

namespace {
// Leaves the name list empty, so GetEnumName returns an empty string and GetEnumValue returns -1
// for a type made here.
TOrdinalType Range(std::string_view name, std::int64_t min, std::int64_t max) {
  return TOrdinalType{std::string(name), min, max, {}};
}
}  // namespace

const TOrdinalType& Integer() {
  static const TOrdinalType t = Range(type_names::kInteger, std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max());
  return t;
}
const TOrdinalType& Cardinal() {
  // Bounds are signed 64-bit, which is why the full unsigned 32-bit range, 0 to 4294967295, fits.
  static const TOrdinalType t = Range(type_names::kCardinal, 0, std::numeric_limits<std::uint32_t>::max());
  return t;
}
const TOrdinalType& Byte() {
  static const TOrdinalType t = Range(type_names::kByte, 0, 255);
  return t;
}
const TOrdinalType& Word() {
  static const TOrdinalType t = Range(type_names::kWord, 0, 65535);
  return t;
}
const TOrdinalType& ShortInt() {
  static const TOrdinalType t = Range(type_names::kShortInt, -128, 127);
  return t;
}
const TOrdinalType& SmallInt() {
  static const TOrdinalType t = Range(type_names::kSmallInt, -32768, 32767);
  return t;
}
const TOrdinalType& Char() {
  static const TOrdinalType t = Range(type_names::kChar, 0, 65535);
  return t;
}
const TOrdinalType& Boolean() {
  // A name's position is its value: "False" is 0 and "True" is 1.
  static const TOrdinalType t{std::string(type_names::kBoolean), 0, 1, {"False", "True"}};
  return t;
}

}  // namespace ordinal_types

// The value indexes the names from 0 and the type's min plays no part; a value with no name gives
// an empty string.
std::string GetEnumName(const TOrdinalType& type, std::int64_t value) {
  if (value < 0 || static_cast<std::uint64_t>(value) >= type.names.size()) return {};
  return type.names[static_cast<std::size_t>(value)];
}

// Returns the position of the first match, or -1 when there is none. StringToSet relies on that -1
// to reject unknown names.
std::int64_t GetEnumValue(const TOrdinalType& type, std::string_view name) {
  for (std::size_t i = 0; i < type.names.size(); ++i) {
    if (SameTextAscii(type.names[i], name)) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// Bit i stands for name i, so bits 5 (binary 101) over names A, B, C gives "A,C". No brackets are
// added, and a bit beyond the last name leaves no trace in the text.
std::string SetToString(const TOrdinalType& element_type, std::uint64_t bits) {
  std::string out;
  for (std::size_t i = 0; i < 64 && i < element_type.names.size(); ++i) {
    if ((bits >> i) & 1U) {
      if (!out.empty()) out += ',';
      out += element_type.names[i];
    }
  }
  return out;
}

// Reverses SetToString and also accepts brackets and blanks: "[A, C]" over names A, B, C gives 1 |
// 4 = 5. Blank text and "[]" give 0, a repeated name changes nothing, and a trailing comma is
// accepted because the loop stops once only blanks remain.
std::uint64_t StringToSet(const TOrdinalType& element_type, std::string_view text) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
  };
  text = trim(text);
  if (text.starts_with('[')) text.remove_prefix(1);
  if (text.ends_with(']')) text.remove_suffix(1);
  std::uint64_t bits = 0;
  while (!trim(text).empty()) {
    const auto comma = text.find(',');
    const auto name = trim(text.substr(0, comma));
    const auto value = GetEnumValue(element_type, name);
    // The upper limit keeps the shift below defined: shifting a 64-bit value by 64 or more is
    // undefined behaviour.
    if (value < 0 || value >= 64) {
      throw EPropertyConvertError("Invalid property element: " + std::string(name));
    }
    bits |= std::uint64_t{1} << value;
    // Must come before the prefix is removed: npos + 1 wraps to 0, so nothing would be removed and
    // the last name would be read for ever.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return bits;
}

// A property is read-only when the setter belonging to its kind is missing; setters for other
// kinds are not looked at.
bool TPropInfo::IsReadOnly() const {
  switch (kind) {
    case TTypeKind::tkFloat: return !set_float;
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString: return !set_string;
    case TTypeKind::tkInt64: return !set_int64;
    case TTypeKind::tkVariant: return !set_variant;
    case TTypeKind::tkClass: return false;  // the held object is changed, not replaced
    default: return !set_ordinal;
  }
}

// ---- classes -------------------------------------------------------------------------------

TClassInfo::TClassInfo(std::string class_name, const TClassInfo* parent, std::vector<TPropInfo> properties,
                       Factory factory, std::vector<TDefinedProperty> defined)
    : class_name_(std::move(class_name)),
      parent_(parent),
      own_(std::move(properties)),
      factory_(std::move(factory)),
      own_defined_(std::move(defined)) {
  // Inherited entries come first and point into the parent's own storage, so the parent must
  // outlive this object.
  if (parent_ != nullptr) {
    all_ = parent_->all_;
    all_defined_ = parent_->all_defined_;
  }
  // These pointers aim into own_, which must therefore not be resized once the list is built.
  for (const auto& p : own_) all_.push_back(&p);
  for (const auto& d : own_defined_) all_defined_.push_back(&d);
  // Stream readers look up every property they read by name: by hash, not along the list.
  folded_names_.reserve(all_.size());
  for (const TPropInfo* p : all_) folded_names_.push_back(AsciiLower(p->name));
  // For names that differ only in case, try_emplace keeps the first index, the inherited one if
  // there is one. The map then has fewer entries than the list, which is how FindProperty detects
  // shared names.
  for (std::size_t i = 0; i < all_.size(); ++i) by_folded_name_.try_emplace(folded_names_[i], i);
}

const TDefinedProperty* TClassInfo::FindDefinedProperty(std::string_view name) const {
  for (const auto* d : all_defined_) {
    if (SameTextAscii(d->name, name)) return d;
  }
  return nullptr;
}

// Starting the cursor at the end makes the ordered scan empty, so a single lookup goes straight to
// the hash.
const TPropInfo* TClassInfo::FindProperty(std::string_view name) const {
  std::size_t cursor = all_.size();
  return FindProperty(name, cursor);
}

// The cursor is moved to just past a hit and left alone on a miss. With Left, Top, Width and
// cursor 0, reading Top sets it to 2, and Width then matches on the first comparison. Asking for
// Left next finds nothing from 3 on, so the hash supplies index 0 and the cursor becomes 1.
const TPropInfo* TClassInfo::FindProperty(std::string_view name, std::size_t& cursor) const {
  // Writers leave out what is at its default, so the next property read lies at or a little
  // after the cursor, spelt as declared. Any match is the one of that name when no two
  // properties share a name.
  if (by_folded_name_.size() == all_.size()) {
    for (std::size_t i = cursor; i < all_.size(); ++i) {
      if (all_[i]->name == name) {
        cursor = i + 1;
        return all_[i];
      }
    }
  }
  char folded[256];
  // The list size serves as "not found", since no valid index can equal it.
  std::size_t found = all_.size();
  // Names too long for the stack buffer are compared along the list instead, which avoids an
  // allocation for the folded copy.
  if (name.size() > sizeof folded) {
    for (std::size_t i = 0; i < all_.size() && found == all_.size(); ++i) {
      if (SameTextAscii(all_[i]->name, name)) found = i;
    }
  } else {
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      // This folding must agree with AsciiLower, which made the map's keys, or lookups would miss.
      folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    const auto it = by_folded_name_.find(std::string_view(folded, name.size()));
    if (it != by_folded_name_.end()) found = it->second;
  }
  if (found == all_.size()) return nullptr;
  cursor = found + 1;
  return all_[found];
}

// A class counts as inheriting from itself. Descriptions are compared by address, so a second
// TClassInfo with the same name would not match.
bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  for (const auto* c = this; c != nullptr; c = c->parent_) {
    if (c == &other) return true;
  }
  return false;
}

std::unique_ptr<TPersistent> TClassInfo::Create() const {
  if (!factory_) throw Exception("Cannot create an instance of " + class_name_);
  return factory_();
}

TPersistent::~TPersistent() = default;

const TClassInfo& TPersistent::StaticClassInfo() {
  static const TClassInfo info("TPersistent", nullptr, {});
  return info;
}

const TClassInfo& TStrings::StaticClassInfo() {
  // The registered name is TStringList although the C++ type is TStrings; code that matches on
  // class names sees the former.
  static const TClassInfo info("TStringList", &TPersistent::StaticClassInfo(), {}, props::Factory<TStrings>());
  return info;
}

const TClassInfo& TCollectionItem::StaticClassInfo() {
  static const TClassInfo info("TCollectionItem", &TPersistent::StaticClassInfo(), {},
                               props::Factory<TCollectionItem>());
  return info;
}

namespace {

// Room for one more item before anything changes, so that the insertion after it cannot fail.
// The capacity doubles: growing it by one slot per insert would move the whole array every
// time, and loading a folder or a user list would take time quadratic in its size.
template <class Vector>
void ReserveOneMore(Vector& items) {
  if (items.size() < items.capacity()) return;
  // The minimum of 8 gets an empty vector started, as doubling a capacity of 0 would stay at 0.
  // After that, 8 becomes 16.
  items.reserve(std::max<std::size_t>(8, items.capacity() * 2));
}

}  // namespace

// Only the address is kept, so the item class description must outlive the collection.
TCollection::TCollection(const TClassInfo& item_class) : item_class_(&item_class) {}

TCollection::~TCollection() = default;

const TClassInfo& TCollection::StaticClassInfo() {
  static const TClassInfo info("TCollection", &TPersistent::StaticClassInfo(), {});
  return info;
}

// Searches the collection on each call, so the cost grows with its size; an item outside a
// collection gives -1.
std::ptrdiff_t TCollectionItem::Index() const { return collection_ == nullptr ? -1 : collection_->IndexOf(*this); }

TCollectionItem& TCollection::Add() { return Insert(items_.size()); }

// An index equal to the item count is valid and appends, which is what Add relies on.
TCollectionItem& TCollection::Insert(std::size_t index) {
  if (index > items_.size()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  auto object = item_class_->Create();
  auto* item = dynamic_cast<TCollectionItem*>(object.get());
  if (item == nullptr) throw Exception("The item class of a collection must be a collection item");
  // The new owner is set up before the old one lets go, and nothing between the two can throw. If
  // the cast fails above, the first owner still frees the object.
  std::unique_ptr<TCollectionItem> owned(item);
  object.release();
  return InsertItem(index, std::move(owned));
}

// Expects an index no greater than the item count and an item that is not null.
TCollectionItem& TCollection::InsertItem(std::size_t index, std::unique_ptr<TCollectionItem> item) {
  // Reserving comes first because it is the step that can fail; the item's back pointer is then
  // set only when the insertion is certain.
  ReserveOneMore(items_);
  // The pointer is empty after the move below, but the object stays where it is, so this reference
  // remains valid.
  TCollectionItem& inserted = *item;
  inserted.SetCollection(this);
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  return inserted;
}

void TCollection::Delete(std::size_t index) {
  if (index >= items_.size()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  // Holding the item here lets erase close the gap first; the item is destroyed on return, when
  // the list is already consistent.
  auto item = std::move(items_[index]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::ptrdiff_t TCollection::IndexOf(const TCollectionItem& item) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == &item) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Appends the item to the end of the target. Moving to the same collection keeps the item's
// position.
void TCollection::MoveItem(std::size_t index, TCollection& target) {
  if (index >= items_.size()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  if (&target == this) return;
  // If this allocation fails, both collections and the item's back pointer are still as they were.
  ReserveOneMore(target.items_);
  items_[index]->SetCollection(&target);
  target.items_.push_back(std::move(items_[index]));
  // The slot holds an empty pointer after the move, so erasing it destroys no item.
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Ownership passes to the caller, and the cleared back pointer makes the item's Index return -1.
std::unique_ptr<TCollectionItem> TCollection::Extract(std::size_t index) {
  if (index >= items_.size()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  auto item = std::move(items_[index]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  item->SetCollection(nullptr);
  return item;
}

const TClassInfo& TComponent::StaticClassInfo() {
  // NotStored makes IsSkippedProperty leave Name out, but AssignObject does not consult that mark
  // when copying.
  static const TClassInfo info(
      "TComponent", &TPersistent::StaticClassInfo(),
      {props::NotStored(props::String("Name", &TComponent::Name)),
       props::Int64("Tag", &TComponent::Tag, std::string(type_names::kNativeInt))},
      props::Factory<TComponent>());
  return info;
}

// ---- storing rules -------------------------------------------------------------------------

TPersistent* GetObjectProp(const TPersistent& instance, const TPropInfo& prop) {
  if (!prop.get_object) return nullptr;
  // The accessor hands out the held object for reading and writing alike.
  return prop.get_object(const_cast<TPersistent&>(instance));
}

bool IsStoredProp(const TPersistent& instance, const TPropInfo& prop) {
  return !prop.stored || prop.stored(instance);
}

// WrittenAtDefault overrides only the default test: a Tag of 0 is normally skipped and would be
// written with that mark, while an unstored or read-only property is skipped regardless.
bool IsSkippedProperty(const TPersistent& instance, const TPropInfo& prop) {
  if (!IsStoredProp(instance, prop) || prop.IsReadOnly()) return true;
  return !prop.written_at_default && IsDefaultPropertyValue(instance, prop);
}

bool IsDefaultPropertyValue(const TPersistent& instance, const TPropInfo& prop) {
  // A property that cannot be set back is not written.
  if (prop.IsReadOnly()) return true;
  switch (prop.kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkSet:
      // An ordinal without a declared default never counts as being at its default, so even 0 is
      // written. The kinds below use a fixed empty or zero value instead.
      return prop.default_value.has_value() && prop.get_ordinal(instance) == *prop.default_value;
    case TTypeKind::tkFloat: return prop.get_float(instance) == 0;
    case TTypeKind::tkInt64: return prop.get_int64(instance) == 0;
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
    case TTypeKind::tkWString:
    case TTypeKind::tkUString: return prop.get_string(instance).empty();
    case TTypeKind::tkVariant: return std::holds_alternative<std::monostate>(prop.get_variant(instance));
    // Only a missing object counts as default; the contents of a held one are not examined here.
    case TTypeKind::tkClass: return GetObjectProp(instance, prop) == nullptr;
    default: return true;
  }
}

// ---- copying -------------------------------------------------------------------------------

namespace {

using PropFilter = std::function<bool(const TPropInfo&)>;

// Declared ahead because AssignHeld and AssignObject call each other.
void AssignObject(const TPersistent& source, TPersistent& dest, const PropFilter& include = {});

// Chooses the copy by the source's actual type. When a string list or collection meets a
// destination of another kind, nothing is copied and no error is raised.
void AssignHeld(const TPersistent& source, TPersistent& dest) {
  if (const auto* lines = dynamic_cast<const TStrings*>(&source)) {
    if (auto* dest_lines = dynamic_cast<TStrings*>(&dest)) dest_lines->Lines = lines->Lines;
    return;
  }
  if (const auto* items = dynamic_cast<const TCollection*>(&source)) {
    if (auto* dest_items = dynamic_cast<TCollection*>(&dest)) {
      // Source and destination must be different collections, since clearing would otherwise empty
      // the source too.
      dest_items->Clear();
      // Add creates items of the destination's item class, which may differ from the source's;
      // AssignPublished throws if that class does not descend from the source item's.
      for (std::size_t i = 0; i < items->Count(); ++i) items->Items(i).AssignTo(dest_items->Add());
    }
    return;
  }
  AssignObject(source, dest);
}

void AssignObject(const TPersistent& source, TPersistent& dest, const PropFilter& include) {
  for (const TPropInfo* prop : source.ClassInfo().Properties()) {
    // Compares descriptors, not just names: a property is copied only if both classes share the
    // same declaration. Accessors are thus used on objects of the class that declared them, and an
    // unrelated property of the same name is passed over.
    if (dest.ClassInfo().FindProperty(prop->name) != prop) continue;
    // The filter covers this object's own properties only; held objects are copied below without
    // it.
    if (include && !include(*prop)) continue;
    switch (prop->kind) {
      case TTypeKind::tkFloat:
        if (prop->set_float) prop->set_float(dest, prop->get_float(source));
        break;
      case TTypeKind::tkString:
      case TTypeKind::tkLString:
      case TTypeKind::tkWString:
      case TTypeKind::tkUString:
        if (prop->set_string) prop->set_string(dest, prop->get_string(source));
        break;
      case TTypeKind::tkInt64:
        if (prop->set_int64) prop->set_int64(dest, prop->get_int64(source));
        break;
      case TTypeKind::tkVariant:
        if (prop->set_variant) prop->set_variant(dest, prop->get_variant(source));
        break;
      case TTypeKind::tkClass: {
        const TPersistent* from = GetObjectProp(source, *prop);
        TPersistent* to = GetObjectProp(dest, *prop);
        // Contents are copied into the object the destination already holds, so the two never come
        // to share one. If either side is null, the destination is left unchanged.
        if (from != nullptr && to != nullptr) AssignHeld(*from, *to);
        break;
      }
      case TTypeKind::tkMethod:
      case TTypeKind::tkInterface:
        break;
      default:
        if (prop->set_ordinal && prop->get_ordinal) prop->set_ordinal(dest, prop->get_ordinal(source));
    }
  }
}

}  // namespace

void AssignPublished(const TPersistent& source, TPersistent& dest) { AssignPublished(source, dest, {}); }

void AssignPublished(const TPersistent& source, TPersistent& dest, const PropFilter& include) {
  // The destination must be of the source's class or a descendant, so it has every property the
  // source publishes.
  if (!dest.ClassInfo().InheritsFrom(source.ClassInfo())) {
    throw EConvertError("Cannot assign a " + source.ClassName() + " to a " + dest.ClassName());
  }
  // Besides saving work, this keeps AssignHeld from clearing a collection that is its own source.
  if (&source == &dest) return;
  // A string list or collection given itself copies its lines or items, as its Assign does.
  if (include) {
    // A filter selects published properties, so this path does not copy a list's lines or a
    // collection's items.
    AssignObject(source, dest, include);
  } else {
    AssignHeld(source, dest);
  }
}

void TPersistent::AssignTo(TPersistent& dest) const { AssignPublished(*this, dest); }

namespace props {

namespace detail {
// Both bounds are inclusive: for Byte, 255 passes and 256 throws.
void CheckRange(const TOrdinalType& type, std::int64_t value) {
  if (value < type.min || value > type.max) {
    throw EConvertError("Value " + std::to_string(value) + " out of range for " + type.name);
  }
}
}  // namespace detail

TPropInfo WrittenAtDefault(TPropInfo p) {
  p.written_at_default = true;
  return p;
}

// Replaces any storing rule the descriptor already had. Taking and returning it by value lets
// these modifiers be nested around a property's declaration.
TPropInfo NotStored(TPropInfo p) {
  p.stored = [](const TPersistent&) { return false; };
  return p;
}

}  // namespace props

}  // namespace kx
