#pragma once
// The two small record lists of an entry: its custom fields (TPswFields), holding the values of
// the kind templates, the extra inputs of a captured web form and the file list of an
// encrypted-file entry; and its transaction numbers (TTANItems). Values are kept protected.
// A password entry with a second password keeps its custom fields under the second-password
// key; every other value is under the built-in string key.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/date_time.h"
#include "core/storage/classlib/property_descriptors.h"

namespace kx {

class TInfo2Item;

class TPswField : public TCollectionItem {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Copies name, Value (still protected), Visible and InputId; other classes raise
  // EConvertError.
  void AssignTo(TPersistent& dest) const override;

  std::string name;   // a text identifier such as "IDS_CardNumber" for the kind templates
  std::string Value;  // protected form
  bool Visible = true;
  std::string InputId;  // the web-form input this field fills
  std::int32_t TabOrder = 0;  // display order; not copied

  // The plain value and its setter. The second-password key is used when the owning entry is
  // a password entry whose Hash has a key in SecondKeyCache; otherwise the string key.
  std::string GetValue() const;
  void SetValue(std::string_view value);
  // True when another field of the same list has that name, ignoring letter case.
  bool IsThisNameExists(std::string_view new_name) const;

private:
  const TInfo2Item* OwnerEntry() const;
};

class TPswFields : public TCollection {
public:
  // owner is the entry the fields belong to; nullptr for a document's global fields.
  explicit TPswFields(TInfo2Item* owner = nullptr) : TCollection(TPswField::StaticClassInfo()), FOwner(owner) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TPswField& Add() { return static_cast<TPswField&>(TCollection::Add()); }
  TPswField& Insert(std::size_t index) { return static_cast<TPswField&>(TCollection::Insert(index)); }
  TPswField& Items(std::size_t index) const { return static_cast<TPswField&>(TCollection::Items(index)); }
  TInfo2Item* Owner() const { return FOwner; }

  // The first field whose name equals name ignoring letter case, or nullptr.
  TPswField* Find(std::string_view name) const;
  // nullptr for an empty input id; else the first field with that InputId ignoring letter case.
  TPswField* FindByInputId(std::string_view input_id) const;
  // The position of the first field with that name ignoring letter case, or -1.
  std::ptrdiff_t IndexOf(std::string_view name) const;
  using TCollection::IndexOf;

  // ---- by name and file lists (entry_field_lists.cpp) ----
  // The field of that name (ignoring letter case); raises Exception "Field "%s" not found."
  // when there is none.
  TPswField& GetField(std::string_view name) const;
  // Assigns value to the field of that name; raises like GetField, changing nothing.
  void SetField(std::string_view name, const TPswField& value);
  // The names of all fields in order, each followed by CR LF.
  std::string FieldNames() const;
  // base_name when no field has it (ignoring letter case); else the first free "%s (%d)" from 2.
  std::string GetUniqueItemName(std::string_view base_name) const;
  // The file list of an encrypted-file entry. AddFiles replaces the fields by one per line of
  // text: the file name as name, its folder with the trailing delimiter as value. Paths keep
  // the stored form, with "\" (and "/") as delimiters, whatever the platform.
  void AddFiles(std::string_view text);
  // Each field's folder and name joined again, one path per line, each followed by CR LF.
  std::string GetFiles() const;

private:
  TInfo2Item* FOwner;
};

class TTANItem : public TCollectionItem {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Copies sNumber, Value (still protected), Used, Amount, Comment and CCode.
  void AssignTo(TPersistent& dest) const override;

  std::string sNumber;
  std::string Value;  // protected form, always under the string key
  TDateTime Used = 0;  // below 1.0: not used yet
  // A currency amount: a fixed-point number with four decimals, held as 1/10,000 units.
  std::int64_t Amount = 0;
  std::string Comment;
  std::string CCode;

  std::string GetValue() const;
  void SetValue(std::string_view value);
};

class TTANItems : public TCollection {
public:
  TTANItems() : TCollection(TTANItem::StaticClassInfo()) {}
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // A new item numbered by GetLastNumber taken before it was added.
  TTANItem& Add();
  TTANItem& Items(std::size_t index) const { return static_cast<TTANItem&>(TCollection::Items(index)); }

  // One more than the larger of the item count and the highest sNumber (text that is not an
  // integer counts as 0), as decimal text.
  std::string GetLastNumber() const;
  // The first item whose sNumber equals number ignoring letter case, or nullptr.
  TTANItem* Find(std::string_view number) const;
  // False when an item's protected Value equals the protected tan ignoring letter case.
  bool IsUnique(std::string_view protected_tan) const;
  // The first item not used yet, or nullptr.
  TTANItem* GetFirstTAN() const;
  // The active item when one was set and its Used is 1.0 or less; otherwise GetFirstTAN.
  TTANItem* GetActiveTAN() const;
  void SetActiveTAN(TTANItem* item) { FActiveTAN = item; }

  void Clear() {
    FActiveTAN = nullptr;
    TCollection::Clear();
  }

private:
  TTANItem* FActiveTAN = nullptr;
};

}  // namespace kx
