#pragma once
// The server's security policy: which rights a permission may grant at most (or always grants),
// the password rules the clients enforce, the entry kinds in use and whether the second
// password is required. Most switches are three-state: true, false, or not set (Null), in which
// case the permission's own bit stands. ModifyAttr applies the policy to a rights bit set.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/model/item.h"
#include "core/model/item_collection.h"
#include "core/model/variant.h"
#include "core/storage/document/database_types.h"

namespace kx {

// The Variant fields of a policy, in the order of their XML attributes.
enum TPolicyField : std::uint8_t {
  pfPolicyForce,
  pfPolicyMinLength,
  pfPolicyIncludeAtLeast,
  pfPolicyMinGroups,
  pfPolicySelectedGroups,
  pfAllowRead,
  pfAllowModify,
  pfAllowInsert,
  pfAllowDelete,
  pfDictionaryCheck,
  pfAutoComplete,
  pfAddonFill,
  pfAddonSuggest,
  pfAllowPrint,
  pfAllowExport,
  pfAllowSaveAs,
  pfAllowPolicy,
  pfAllowGrant,
  pfAllowSynchronize,
  pfAllowShare,
  pfAllowSeal,
  pfAllowSecondPass,
  pfMustUseSecondPass,
};
inline constexpr std::size_t kPolicyFieldCount = 23;

// What a field holds when it is set: a switch (Boolean) or a number (PolicyMinLength,
// PolicyMinGroups, PolicySelectedGroups).
enum class TPolicyValueKind : std::uint8_t { Boolean, Integer };

struct TPolicyFieldInfo {
  TPolicyField field;
  std::string_view name;  // property and XML attribute name
  TPolicyValueKind kind;
  std::uint32_t right;  // the rights bit it governs in ModifyAttr, 0 for none
  bool in_get_attr;     // part of GetAttr and IsPolicyEnabled
};

// One row per field, in XML order. Absent XML attributes read as Null (not set).
std::span<const TPolicyFieldInfo, kPolicyFieldCount> PolicyFieldTable();
// The published properties in their declared order (the settings stream's order), which differs
// from the XML order: DictionaryCheck comes before AllowRead, and InfoClasses (not a Variant)
// stands between AllowSynchronize and AllowShare.
std::span<const std::string_view> PolicyPublishedProperties();
const TPolicyFieldInfo& PolicyFieldInfo(TPolicyField field);

struct TKVLPolicyFields {
  std::array<Variant, kPolicyFieldCount> values;
  std::uint32_t InfoClasses = kAllInfoClasses;

  bool operator==(const TKVLPolicyFields&) const = default;
};

// The fields of a new policy.
TKVLPolicyFields InitialPolicyFields();

class TKVLPolicyObject : public TKVLItem {
public:
  // The initial values (PolicyForce True, PolicyMinLength 10, ...).
  TKVLPolicyObject();

  const Variant& Field(TPolicyField field) const { return p_.values[field]; }
  // Raises EVariantTypeCastError, leaving the field unchanged, when the value does not convert
  // to the field's kind (texts "true"/"false" or numbers for switches, whole numbers for the
  // integer fields). Null makes the field not set.
  void SetField(TPolicyField field, Variant value);
  // A field's value for code that copies the policy into a document: Null gives False or 0.
  bool FieldAsBoolean(TPolicyField field) const;
  std::int32_t FieldAsInteger(TPolicyField field) const;

  // Bit n allows the entry kind with ordinal n.
  std::uint32_t InfoClasses() const { return p_.InfoClasses; }
  void SetInfoClasses(std::uint32_t value) { p_.InfoClasses = value; }

  const TKVLPolicyFields& PolicyFields() const { return p_; }

  // base with each of the 17 rights fields applied: Null leaves the bit, True sets it, False
  // clears it. Other bits (0x2000 among them) pass unchanged.
  std::uint32_t ModifyAttr(std::uint32_t base) const;
  // The bits of the 15 rights fields that are True (DictionaryCheck and AllowPolicy excluded).
  std::uint32_t GetAttr() const;
  // For one of GetAttr's 15 bits: the field as Boolean, Null giving True. Otherwise True.
  bool IsPolicyEnabled(std::uint32_t flag) const;

  // The parent policy of the collection that holds this policy, or nullptr.
  TKVLPolicyObject* GetParent() const;

  // Copies the base fields and every policy field.
  void AssignTo(TKVLItem& dest) const override;
  void SaveToXML(XmlNode item) const override;
  // All-or-nothing: each absent Variant attribute makes its field Null, every present one must
  // convert to its kind, and "InfoClasses" must be present and a whole number.
  void LoadFromXML(const XmlNode& item) override;

private:
  TKVLPolicyFields p_;
};

class TKVLPolicyObjects : public TKVLItemCollection<TKVLPolicyObject> {
public:
  // Item 0, after adding a policy with the initial values when the collection is empty.
  TKVLPolicyObject& DefaultPolicy();

  // Not set by anything in the system; kept as part of the interface.
  TKVLPolicyObject* Parent() const { return parent_; }
  void SetParent(TKVLPolicyObject* parent) { parent_ = parent; }

private:
  TKVLPolicyObject* parent_ = nullptr;
};

// The 15-letter rights text of lists, reports and the REST API; empty without bit 0x2000.
std::string RightsToText(std::uint32_t flags);

}  // namespace kx
