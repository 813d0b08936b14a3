/*
 * Keeps the fields of a policy, moves them to and from XML attributes and applies them to masks of
 * access rights. The table kPolicyFields drives most of this: a row ties a field to its attribute
 * name, its kind of value and its right, and the methods loop over the rows. A field can be Null
 * as well as true or false, and ModifyAttr and SaveToXML treat that as not set. InfoClasses has no
 * row, so loading, saving and the initial values handle it separately.
 */
#include "core/model/policy.h"

#include "core/base/number_text.h"
#include "core/storage/document/access_rights.h"

namespace kx {
namespace {

using K = TPolicyValueKind;

// The rows must stand in the order of TPolicyField, because PolicyFieldInfo uses the field as an
// index. A right of 0 marks a field that changes no mask. The last column says whether GetAttr and
// IsPolicyEnabled look at the row; it is false for DictionaryCheck and AllowPolicy, whose rights
// therefore take effect through ModifyAttr alone.
constexpr std::array<TPolicyFieldInfo, kPolicyFieldCount> kPolicyFields = {{
    {pfPolicyForce, "PolicyForce", K::Boolean, 0, false},
    {pfPolicyMinLength, "PolicyMinLength", K::Integer, 0, false},
    {pfPolicyIncludeAtLeast, "PolicyIncludeAtLeast", K::Boolean, 0, false},
    {pfPolicyMinGroups, "PolicyMinGroups", K::Integer, 0, false},
    {pfPolicySelectedGroups, "PolicySelectedGroups", K::Integer, 0, false},
    {pfAllowRead, "AllowRead", K::Boolean, kRightRead, true},
    {pfAllowModify, "AllowModify", K::Boolean, kRightModify, true},
    {pfAllowInsert, "AllowInsert", K::Boolean, kRightInsert, true},
    {pfAllowDelete, "AllowDelete", K::Boolean, kRightDelete, true},
    {pfDictionaryCheck, "DictionaryCheck", K::Boolean, kRightDictionaryCheck, false},
    {pfAutoComplete, "AutoComplete", K::Boolean, kRightAutoComplete, true},
    {pfAddonFill, "AddonFill", K::Boolean, kRightAddonFill, true},
    {pfAddonSuggest, "AddonSuggest", K::Boolean, kRightAddonSuggest, true},
    {pfAllowPrint, "AllowPrint", K::Boolean, kRightPrint, true},
    {pfAllowExport, "AllowExport", K::Boolean, kRightExport, true},
    {pfAllowSaveAs, "AllowSaveAs", K::Boolean, kRightSaveAs, true},
    {pfAllowPolicy, "AllowPolicy", K::Boolean, kRightPolicy, false},
    {pfAllowGrant, "AllowGrant", K::Boolean, kRightGrant, true},
    {pfAllowSynchronize, "AllowSynchronize", K::Boolean, kRightSynchronize, true},
    {pfAllowShare, "AllowShare", K::Boolean, kRightShare, true},
    {pfAllowSeal, "AllowSeal", K::Boolean, kRightSeal, true},
    {pfAllowSecondPass, "AllowSecondPass", K::Boolean, kRightSecondPass, true},
    {pfMustUseSecondPass, "MustUseSecondPass", K::Boolean, 0, false},
}};

bool FitsKind(const Variant& value, TPolicyValueKind kind) {
  return kind == TPolicyValueKind::Boolean ? IsBooleanVariant(value) : IsIntegerVariant(value);
}

[[noreturn]] void RefuseValue(const TPolicyFieldInfo& info, const Variant& value) {
  throw EVariantTypeCastError("Policy field \"" + std::string(info.name) + "\": '" + VarToStrDef(value, "") +
                              "' is not a valid " +
                              (info.kind == TPolicyValueKind::Boolean ? "boolean" : "integer") + " value");
}

}  // namespace

std::span<const TPolicyFieldInfo, kPolicyFieldCount> PolicyFieldTable() { return kPolicyFields; }

// This order is not that of the table: DictionaryCheck stands before AllowRead, and InfoClasses is
// placed between AllowSynchronize and AllowShare. The array is static, so the span stays valid
// after the call.
std::span<const std::string_view> PolicyPublishedProperties() {
  static constexpr std::string_view kOrder[] = {
      "PolicyForce",      "PolicyMinLength", "PolicyIncludeAtLeast", "PolicyMinGroups",  "PolicySelectedGroups",
      "DictionaryCheck",  "AllowRead",       "AllowModify",          "AllowInsert",      "AllowDelete",
      "AutoComplete",     "AddonFill",       "AddonSuggest",         "AllowPrint",       "AllowExport",
      "AllowSaveAs",      "AllowPolicy",     "AllowGrant",           "AllowSynchronize", "InfoClasses",
      "AllowShare",       "AllowSeal",       "AllowSecondPass",      "MustUseSecondPass",
  };
  return kOrder;
}

const TPolicyFieldInfo& PolicyFieldInfo(TPolicyField field) { return kPolicyFields[field]; }

TKVLPolicyFields InitialPolicyFields() {
  TKVLPolicyFields f;
  // The fields not assigned below stay Null: AllowRead, AllowModify, AllowInsert, AllowDelete,
  // AllowGrant, AllowShare, AllowSeal and AllowSecondPass. A new policy thus leaves these bits of
  // a mask to whatever the base says.
  for (auto& v : f.values) v = Variant::Null();
  f.values[pfPolicyForce] = true;
  f.values[pfPolicyMinLength] = 10;
  f.values[pfPolicyIncludeAtLeast] = true;
  f.values[pfPolicyMinGroups] = 3;
  f.values[pfPolicySelectedGroups] = 15;
  for (TPolicyField on : {pfDictionaryCheck, pfAutoComplete, pfAddonFill, pfAddonSuggest, pfAllowPrint, pfAllowExport,
                          pfAllowSaveAs, pfAllowPolicy, pfAllowSynchronize}) {
    f.values[on] = true;
  }
  f.values[pfMustUseSecondPass] = false;
  f.InfoClasses = kAllInfoClasses;
  return f;
}

TKVLPolicyObject::TKVLPolicyObject() : p_(InitialPolicyFields()) {}

void TKVLPolicyObject::SetField(TPolicyField field, Variant value) {
  const auto& info = PolicyFieldInfo(field);
  // Empty is turned into Null, so that not set has one form, the one that the IsNull() tests look
  // for. The check of the kind follows before the store, so a refused value leaves the field as it
  // was.
  if (value.IsEmpty()) value = Variant::Null();
  if (!FitsKind(value, info.kind)) RefuseValue(info, value);
  p_.values[field] = std::move(value);
}

bool TKVLPolicyObject::FieldAsBoolean(TPolicyField field) const { return VarToBoolDef(p_.values[field], false); }

std::int32_t TKVLPolicyObject::FieldAsInteger(TPolicyField field) const { return VarToIntDef(p_.values[field], 0); }

// Lays the policy over an existing mask: Null keeps the bit of base, true sets it and false clears
// it. With read and print in base, AllowPrint false, AllowModify true and the other fields Null,
// the result is read and modify.
std::uint32_t TKVLPolicyObject::ModifyAttr(std::uint32_t base) const {
  std::uint32_t result = base;
  for (const auto& info : kPolicyFields) {
    if (info.right == 0) continue;
    const Variant& value = p_.values[info.field];
    if (value.IsNull()) continue;
    if (VarToBoolDef(value, false)) {
      result |= info.right;
    } else {
      result &= ~info.right;
    }
  }
  return result;
}

// Starts from 0 instead of a base, so a field that is not set grants nothing here.
std::uint32_t TKVLPolicyObject::GetAttr() const {
  std::uint32_t result = 0;
  for (const auto& info : kPolicyFields) {
    if (info.in_get_attr && VarToBoolDef(p_.values[info.field], false)) result |= info.right;
  }
  return result;
}

bool TKVLPolicyObject::IsPolicyEnabled(std::uint32_t flag) const {
  for (const auto& info : kPolicyFields) {
    // The flag is compared as a whole, so it should be a single right; a flag that matches no row
    // gives true. The fallback is true here, while GetAttr uses false.
    if (info.in_get_attr && info.right == flag) return VarToBoolDef(p_.values[info.field], true);
  }
  return true;
}

TKVLPolicyObject* TKVLPolicyObject::GetParent() const {
  // The cast gives null when the item has no collection or one of another type, and the result is
  // then null.
  const auto* policies = dynamic_cast<const TKVLPolicyObjects*>(Collection());
  return policies != nullptr ? policies->Parent() : nullptr;
}

void TKVLPolicyObject::AssignTo(TKVLItem& dest) const {
  TKVLItem::AssignTo(dest);
  // A destination of another item type gets what the base class assigns and no policy fields.
  if (auto* policy = dynamic_cast<TKVLPolicyObject*>(&dest); policy != nullptr && policy != this) {
    policy->p_ = p_;
  }
}

void TKVLPolicyObject::SaveToXML(XmlNode item) const {
  if (item.IsNull()) return;
  TKVLItem::SaveToXML(item);
  for (const auto& info : kPolicyFields) {
    const Variant& value = p_.values[info.field];
    // A Null field writes no attribute, which keeps it distinct from one that is false.
    if (!value.IsNull()) item.SetAttribute(info.name, VarToStrDef(value, ""));
  }
  item.SetAttribute("InfoClasses", IntToText(p_.InfoClasses));
}

void TKVLPolicyObject::LoadFromXML(const XmlNode& item) {
  TKVLItemFields base = ItemFields();
  ReadItemXML(item, base);
  // Everything is read into copies first. An exception from any attribute, even the last one,
  // leaves this object unchanged, because the two commits stand after the final check.
  TKVLPolicyFields staged = p_;
  for (const auto& info : kPolicyFields) {
    Variant value = AttributeVariant(item, info.name);
    if (!FitsKind(value, info.kind)) RefuseValue(info, value);
    staged.values[info.field] = std::move(value);
  }
  // InfoClasses is required: its absence fails the load, as with the other readers' rules.
  const auto info_classes = item.Attribute("InfoClasses");
  if (!info_classes) xml_rules::MissingAttribute("InfoClasses");
  staged.InfoClasses = xml_rules::ParseUInt32("InfoClasses", *info_classes);

  CommitItemFields(std::move(base));
  p_ = std::move(staged);
}

TKVLPolicyObject& TKVLPolicyObjects::DefaultPolicy() {
  // An empty collection gets its first item here, so asking for the default policy can change the
  // collection.
  if (Count() == 0) return Add();
  return Items(0);
}

// Gives a text of fixed width in which each right has its own place, or an empty text without
// kRightAccess. Access with read and insert gives "R-I" followed by twelve dashes; without read
// the first letter is X.
std::string RightsToText(std::uint32_t flags) {
  if ((flags & kRightAccess) == 0) return {};
  struct Letter {
    std::uint32_t bit;
    char letter;
  };
  static constexpr Letter kLetters[] = {
      {kRightModify, 'M'},     {kRightInsert, 'I'},  {kRightDelete, 'D'},     {kRightAutoComplete, 'C'},
      {kRightAddonFill, 'F'},  {kRightAddonSuggest, 'A'}, {kRightPrint, 'P'}, {kRightExport, 'E'},
      {kRightSaveAs, 'S'},     {kRightSynchronize, 'Y'}, {kRightGrant, 'G'},  {kRightShare, 'H'},
      {kRightSeal, 'L'},       {kRightSecondPass, 'N'},
  };
  std::string text(15, '-');
  text[0] = (flags & kRightRead) != 0 ? 'R' : 'X';
  for (std::size_t i = 0; i < std::size(kLetters); ++i) {
    // Place 0 belongs to read, so the 14 letters fill the places 1 to 14. A new letter needs a
    // longer text as well.
    if ((flags & kLetters[i].bit) != 0) text[i + 1] = kLetters[i].letter;
  }
  return text;
}

}  // namespace kx
