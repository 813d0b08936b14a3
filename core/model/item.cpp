/*
 * Keeps an item's persistent fields together in f_ and moves them to and from an XML element. The
 * marking setters raise modified_ only on a real difference. Loading reads into a copy and swaps
 * it in at the end, so an exception part-way leaves the item as it was. The rule table drives
 * reading alone: writing spells out its own names and order in SaveToXML, so a new field needs an
 * entry in both.
 */
#include "core/model/item.h"

#include <array>

#include "core/base/fingerprint.h"
#include "core/base/text_case.h"
#include "core/model/item_collection.h"

namespace kx {
namespace {

// Compares before assigning, so setting an equal value neither raises modified nor clears a mark
// that is already there. T is deduced from both field and value, which must therefore have exactly
// the same type.
template <class T>
void SetMarking(T& field, T value, bool& modified) {
  if (field != value) {
    field = std::move(value);
    modified = true;
  }
}

using ItemRule = AttrRule<TKVLItemFields>;
using ItemFields = TKVLItemFields;

// What the base reader does with each attribute when it is absent.
constexpr std::array<ItemRule, 14> kItemRules = {{
    {"Name", &ItemFields::name, IfAbsent::Keep},
    {"ID", &ItemFields::ID, IfAbsent::Keep},
    {"IsFolder", &ItemFields::IsFolder, IfAbsent::Reset},
    {"LastModified", &ItemFields::LastModified, IfAbsent::Keep},
    {"Created", &ItemFields::Created, IfAbsent::Reset},
    {"LastAccessed", &ItemFields::LastAccessed, IfAbsent::Reset},
    {"Disabled", &ItemFields::Disabled, IfAbsent::Reset},
    {"Description", &ItemFields::Description, IfAbsent::Keep},
    {"Department", &ItemFields::Department, IfAbsent::Reset},
    {"AdsPath", &ItemFields::AdsPath, IfAbsent::Keep},
    {"AdsGUID", &ItemFields::GUID, IfAbsent::Keep},
    {"AzureId", &ItemFields::AzureId, IfAbsent::Keep},
    {"TenantId", &ItemFields::TenantId, IfAbsent::Keep},
    {"AuthMode", &ItemFields::AuthMode, IfAbsent::Reset},
}};

}  // namespace

// The identifier exists before any load. An element without an ID attribute leaves it in place,
// because the ID rule is Keep.
TKVLItem::TKVLItem() { f_.ID = CreateFingerPrint(); }

TKVLItem::~TKVLItem() = default;

// f_.Disabled is the copy that is saved and compared, the atomic the one that Disabled() returns.
// Changing one without the other would let them disagree.
void TKVLItem::SetDisabled(bool value) {
  SetMarking(f_.Disabled, value, modified_);
  disabled_.store(value, std::memory_order_release);
}
void TKVLItem::SetDescription(std::string value) { SetMarking(f_.Description, std::move(value), modified_); }
void TKVLItem::SetDepartment(std::string value) { SetMarking(f_.Department, std::move(value), modified_); }
void TKVLItem::SetAdsPath(std::string value) { SetMarking(f_.AdsPath, std::move(value), modified_); }
void TKVLItem::SetGUID(std::string value) { SetMarking(f_.GUID, std::move(value), modified_); }
void TKVLItem::SetAzureId(std::string value) { SetMarking(f_.AzureId, std::move(value), modified_); }
void TKVLItem::SetTenantId(std::string value) { SetMarking(f_.TenantId, std::move(value), modified_); }
void TKVLItem::SetAuthMode(std::uint32_t value) { SetMarking(f_.AuthMode, value, modified_); }

std::string TKVLItem::GetDomain() const { return DomainOfAdsPath(f_.AdsPath); }

// Copies the whole struct and puts dest's Department back, so a field added to the struct is
// copied without a change here. The identifier is copied too. SetFields is used instead of
// CommitItemFields because the latter could raise dest's modified mark.
void TKVLItem::AssignTo(TKVLItem& dest) const {
  if (&dest == this) return;
  TKVLItemFields fields = f_;
  fields.Department = dest.f_.Department;
  dest.SetFields(std::move(fields));
}

// Empty texts, a false IsFolder and a zero AuthMode are left out. Read into a new item they come
// back as the same defaults; read into a filled one, an absent Description keeps the old text,
// since its rule is Keep.
void TKVLItem::SaveToXML(XmlNode item) const {
  if (item.IsNull()) return;
  item.ClearAttributes();
  item.ClearChildNodes();
  item.SetAttribute("Name", f_.name);
  item.SetAttribute("ID", f_.ID);
  if (f_.IsFolder) item.SetAttributeBool("IsFolder", true);
  WriteDateAttribute(item, "LastModified", f_.LastModified);
  WriteDateAttribute(item, "Created", f_.Created);
  WriteDateAttribute(item, "LastAccessed", f_.LastAccessed);
  if (!f_.Description.empty()) item.SetAttribute("Description", f_.Description);
  if (!f_.Department.empty()) item.SetAttribute("Department", f_.Department);
  if (!f_.AdsPath.empty()) item.SetAttribute("AdsPath", f_.AdsPath);
  if (!f_.GUID.empty()) item.SetAttribute("AdsGUID", f_.GUID);
  if (!f_.AzureId.empty()) item.SetAttribute("AzureId", f_.AzureId);
  if (!f_.TenantId.empty()) item.SetAttribute("TenantId", f_.TenantId);
  if (f_.AuthMode != 0) item.SetAttributeInt("AuthMode", f_.AuthMode);
  item.SetAttributeBool("Disabled", f_.Disabled);
}

// The copy starts from the current fields because Keep rules leave values in it untouched. Nothing
// in the item changes until the read has succeeded.
void TKVLItem::LoadFromXML(const XmlNode& item) {
  TKVLItemFields staged = f_;
  ReadItemXML(item, staged);
  CommitItemFields(std::move(staged));
}

std::span<const AttrRule<TKVLItemFields>> TKVLItem::ItemXmlRules() { return kItemRules; }

// Writes to staged only. kInitial holds the default field values, which are what the Reset rules
// fall back to.
void TKVLItem::ReadItemXML(const XmlNode& item, TKVLItemFields& staged) const {
  if (item.IsNull()) throw EVariantTypeCastError("No element to read");
  static const TKVLItemFields kInitial;
  ReadAttributes<TKVLItemFields>(item, kItemRules, kInitial, staged);
}

// Compares just the fields whose setters mark, so a load that changes only the name, ID, folder
// flag or dates leaves modified_ alone. A reset counts as a change: AuthMode going from 6 to 0
// because its attribute is absent marks the item. The comparison must come before SetFields, which
// overwrites the old values.
void TKVLItem::CommitItemFields(TKVLItemFields&& staged) {
  const bool changed = staged.Disabled != f_.Disabled || staged.Description != f_.Description ||
                       staged.Department != f_.Department || staged.AdsPath != f_.AdsPath ||
                       staged.GUID != f_.GUID || staged.AzureId != f_.AzureId || staged.TenantId != f_.TenantId ||
                       staged.AuthMode != f_.AuthMode;
  SetFields(std::move(staged));
  if (changed) modified_ = true;
}

void TKVLItem::SetFields(TKVLItemFields fields) {
  f_ = std::move(fields);
  disabled_.store(f_.Disabled, std::memory_order_release);
}

std::string DomainOfAdsPath(std::string_view ads_path) {
  const std::string upper = AsciiUpper(ads_path);
  std::string domain;
  if (upper.find("LDAP://") != std::string::npos || upper.find("GC://") != std::string::npos) {
    std::size_t pos = upper.find("DC=");
    while (pos != std::string::npos) {
      const std::size_t start = pos + 3;
      const std::size_t comma = upper.find(',', start);
      const std::size_t end = comma == std::string::npos ? upper.size() : comma;
      domain += TrimBlanks(ads_path.substr(start, end - start));
      if (comma != std::string::npos) domain += '.';
      pos = upper.find("DC=", start);
    }
  } else if (const std::size_t winnt = upper.find("WINNT://"); winnt != std::string::npos) {
    const std::size_t start = winnt + 8;
    const std::size_t slash = upper.find('/', start);
    if (slash != std::string::npos) domain = TrimBlanks(ads_path.substr(start, slash - start));
  }
  // A path whose last "DC=" part is followed by further parts would leave a trailing '.'.
  while (!domain.empty() && domain.back() == '.') domain.pop_back();
  return domain;
}

}  // namespace kx
