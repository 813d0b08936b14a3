/*
 * Implements an entry's custom fields and its transaction numbers: their descriptions for
 * component streams, copying, lookup, and the protection of their secret values. The strings
 * called Value hold protected text, and GetValue and SetValue translate it on each call. A field
 * reaches its entry through the collection that holds it, and that entry decides which key
 * applies; transaction numbers use the string key throughout. Lookups walk the list from the
 * front, so the first match wins.
 */
#include "core/storage/document/entry_fields.h"

#include <algorithm>
#include <cmath>

#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/crypto/second_key_cache.h"
#include "core/storage/document/entry_item.h"

namespace kx {

// ---- custom fields -------------------------------------------------------------------------

const TClassInfo& TPswField::StaticClassInfo() {
  // Built on the first call and then shared. The published "Value" is the protected text itself,
  // so component streams never carry the plain value.
  static const TClassInfo info("TPswField", &TCollectionItem::StaticClassInfo(),
                               {props::String("name", &TPswField::name), props::String("Value", &TPswField::Value),
                                props::Boolean("Visible", &TPswField::Visible),
                                props::String("InputId", &TPswField::InputId)},
                               props::Factory<TPswField>());
  return info;
}

// Another class raises before anything is copied. Value is copied in its protected form and not
// protected anew, so a target whose entry uses a different key does not get it under that key.
void TPswField::AssignTo(TPersistent& dest) const {
  auto* field = dynamic_cast<TPswField*>(&dest);
  if (field == nullptr) throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
  field->name = name;
  field->Value = Value;
  field->Visible = Visible;
  field->InputId = InputId;
}

// Null for a field that stands alone or in a collection of another class; GetValue and SetValue
// then use the string key.
const TInfo2Item* TPswField::OwnerEntry() const {
  const auto* fields = dynamic_cast<const TPswFields*>(Collection());
  return fields == nullptr ? nullptr : fields->Owner();
}

std::string TPswField::GetValue() const {
  TKey128 key{};
  const TInfo2Item* entry = OwnerEntry();
  // Must stay the same condition as in SetValue, or values would be read with another key than
  // they were written with. The kind is tested first, so SecondKey is asked only for password
  // entries.
  const bool keyed = entry != nullptr && entry->InfoClass() == icPassword && entry->SecondKey(key);
  return UnprotectStringWithKey(Value, keyed ? &key : nullptr);
}

// The key is chosen at the moment of writing, so the entry's kind and Hash have to be in place
// before this call.
void TPswField::SetValue(std::string_view value) {
  TKey128 key{};
  const TInfo2Item* entry = OwnerEntry();
  const bool keyed = entry != nullptr && entry->InfoClass() == icPassword && entry->SecondKey(key);
  Value = ProtectStringWithKey(value, keyed ? &key : nullptr);
}

bool TPswField::IsThisNameExists(std::string_view new_name) const {
  const auto* fields = dynamic_cast<const TPswFields*>(Collection());
  if (fields == nullptr) return false;
  for (std::size_t i = 0; i < fields->Count(); ++i) {
    const TPswField& other = fields->Items(i);
    // Leaves out the field itself, so that changing only the case of its own name, "Pin" to "PIN",
    // is no conflict.
    if (&other != this && AnsiSameText(other.name, new_name)) return true;
  }
  return false;
}

const TClassInfo& TPswFields::StaticClassInfo() {
  static const TClassInfo info("TPswFields", &TCollection::StaticClassInfo(), {});
  return info;
}

TPswField* TPswFields::Find(std::string_view name) const {
  const auto index = IndexOf(name);
  return index < 0 ? nullptr : &Items(static_cast<std::size_t>(index));
}

TPswField* TPswFields::FindByInputId(std::string_view input_id) const {
  // An empty id would otherwise match the first field that has no InputId.
  if (input_id.empty()) return nullptr;
  for (std::size_t i = 0; i < Count(); ++i) {
    if (AnsiSameText(Items(i).InputId, input_id)) return &Items(i);
  }
  return nullptr;
}

std::ptrdiff_t TPswFields::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < Count(); ++i) {
    if (AnsiSameText(Items(i).name, name)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// ---- transaction numbers -------------------------------------------------------------------

const TClassInfo& TTANItem::StaticClassInfo() {
  using C = TTANItem;
  // Amount is kept in ten-thousandths but published as a floating-point number, 125000 as 12.5.
  // Reading needs llround: 1.005 times 10000 comes out just below 10050 in binary, and cutting it
  // off would give 10049.
  static const TClassInfo info(
      "TTANItem", &TCollectionItem::StaticClassInfo(),
      {props::String("sNumber", &C::sNumber), props::String("Value", &C::Value), props::DateTime("Used", &C::Used),
       props::Float<C>(
           "Amount", "Currency", [](const C& c) { return static_cast<double>(c.Amount) / 10000.0; },
           [](C& c, double v) { c.Amount = static_cast<std::int64_t>(std::llround(v * 10000.0)); }),
       props::String("Comment", &C::Comment), props::String("CCode", &C::CCode)},
      props::Factory<C>());
  return info;
}

void TTANItem::AssignTo(TPersistent& dest) const {
  auto* tan = dynamic_cast<TTANItem*>(&dest);
  if (tan == nullptr) throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
  tan->sNumber = sNumber;
  tan->Value = Value;
  tan->Used = Used;
  tan->Amount = Amount;
  tan->Comment = Comment;
  tan->CCode = CCode;
}

// Unlike a custom field, this takes no account of the entry and its second key.
std::string TTANItem::GetValue() const { return UnprotectString(Value); }

void TTANItem::SetValue(std::string_view value) { Value = ProtectString(value); }

const TClassInfo& TTANItems::StaticClassInfo() {
  static const TClassInfo info("TTANItems", &TCollection::StaticClassInfo(), {});
  return info;
}

TTANItem& TTANItems::Add() {
  // Taken before the base class adds the item, which would raise the count: the first item gets
  // "1" and not "2".
  std::string number = GetLastNumber();
  auto& item = static_cast<TTANItem&>(TCollection::Add());
  item.sNumber = std::move(number);
  return item;
}

std::string TTANItems::GetLastNumber() const {
  // Starting from the count makes the result at least one above the number of items, even when no
  // item has a usable number.
  std::int64_t highest = static_cast<std::int64_t>(Count());
  for (std::size_t i = 0; i < Count(); ++i) {
    const auto number = TextToInt(Items(i).sNumber);
    // Text that is no number, or one outside the 32-bit range, is passed over; this also keeps
    // highest + 1 far from overflow.
    if (number && *number >= INT32_MIN && *number <= INT32_MAX) highest = std::max(highest, *number);
  }
  return IntToText(highest + 1);
}

TTANItem* TTANItems::Find(std::string_view number) const {
  for (std::size_t i = 0; i < Count(); ++i) {
    if (AnsiSameText(Items(i).sNumber, number)) return &Items(i);
  }
  return nullptr;
}

// Compares stored text with stored text, so the caller passes the protected form and not the plain
// number.
bool TTANItems::IsUnique(std::string_view protected_tan) const {
  for (std::size_t i = 0; i < Count(); ++i) {
    if (SameTextAscii(Items(i).Value, protected_tan)) return false;
  }
  return true;
}

TTANItem* TTANItems::GetFirstTAN() const {
  for (std::size_t i = 0; i < Count(); ++i) {
    // Used is a day count, and a value below 1.0 means not used yet.
    if (Items(i).Used < 1.0) return &Items(i);
  }
  return nullptr;
}

TTANItem* TTANItems::GetActiveTAN() const {
  // The stored item counts only while it is still one of ours: a deleted item must not be
  // handed out.
  for (std::size_t i = 0; FActiveTAN != nullptr && i < Count(); ++i) {
    // Compares addresses only and reads FActiveTAN after a match, so a pointer to a deleted item
    // is not followed. A stored item that has been used gives way to the first unused one.
    if (&Items(i) == FActiveTAN) return FActiveTAN->Used <= 1.0 ? FActiveTAN : GetFirstTAN();
  }
  return GetFirstTAN();
}

}  // namespace kx
