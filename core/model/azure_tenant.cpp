/*
 * Moves a tenant's fields to and from XML attributes and keeps an ordered collection of tenants.
 * Saving names the attributes itself, while loading follows kTenantRules, so a new field has to be
 * added in both places. The collection shares ownership of its tenants: most methods hand out
 * plain references or pointers, and Shared is the way to keep a tenant past its removal.
 */
#include "core/model/azure_tenant.h"

#include <array>

#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"

namespace kx {
namespace {

using T = TAzureTenantFields;

// What the tenant reader does with each attribute when it is absent.
constexpr std::array<AttrRule<T>, 7> kTenantRules = {{
    {"TenantId", &T::TenantId, IfAbsent::Reset},
    {"ClientId", &T::ClientId, IfAbsent::Reset},
    {"ClientSecret", &T::ClientSecret, IfAbsent::Reset},
    {"AccessToken", &T::AccessToken, IfAbsent::Reset},
    {"RefreshToken", &T::RefreshToken, IfAbsent::Reset},
    {"DisplayName", &T::DisplayName, IfAbsent::Reset},
    {"LastAccessed", &T::LastAccessed, IfAbsent::Reset},
}};

void SetIfNotEmpty(XmlNode& item, std::string_view name, const std::string& value) {
  if (!value.empty()) item.SetAttribute(name, value);
}

[[noreturn]] void TenantOutOfBounds(std::size_t index) {
  throw Exception("List index out of bounds (" + IntToText(static_cast<std::int64_t>(index)) + ")");
}

}  // namespace

// The base's strings still exist while this body runs, so their buffers can be overwritten before
// they are released.
TAzureTenant::~TAzureTenant() {
  WipeString(ClientSecret);
  WipeString(AccessToken);
  WipeString(RefreshToken);
}

void TAzureTenant::SaveToXML(XmlNode item) const {
  if (item.IsNull()) return;
  // Empty fields are skipped below, so without this an attribute from an earlier save would
  // survive and be loaded again as current.
  item.ClearAttributes();
  SetIfNotEmpty(item, "TenantId", TenantId);
  SetIfNotEmpty(item, "ClientId", ClientId);
  SetIfNotEmpty(item, "ClientSecret", ClientSecret);
  SetIfNotEmpty(item, "AccessToken", AccessToken);
  SetIfNotEmpty(item, "RefreshToken", RefreshToken);
  SetIfNotEmpty(item, "DisplayName", DisplayName);
  WriteDateAttribute(item, "LastAccessed", LastAccessed);
}

void TAzureTenant::LoadFromXML(const XmlNode& item) {
  if (item.IsNull()) throw EVariantTypeCastError("No element to read");
  // The attributes are read into a copy; if one is malformed, the exception leaves before the
  // assignment below and this tenant keeps its old values.
  TAzureTenantFields staged = *this;
  static const TAzureTenantFields kInitial;
  ReadAttributes<TAzureTenantFields>(item, kTenantRules, kInitial, staged);
  static_cast<TAzureTenantFields&>(*this) = std::move(staged);
}

std::span<const AttrRule<TAzureTenantFields>> TAzureTenant::TenantXmlRules() { return kTenantRules; }

TAzureTenant& TAzureTenants::Add() { return Add(std::make_shared<TAzureTenant>()); }

TAzureTenant& TAzureTenants::Add(std::shared_ptr<TAzureTenant> tenant) {
  // The iterator and FindByTenantId dereference each element unchecked, so a null pointer must not
  // get in.
  if (!tenant) throw Exception("Cannot add an empty tenant");
  tenants_.push_back(std::move(tenant));
  return *tenants_.back();
}

TAzureTenant& TAzureTenants::Items(std::size_t index) const { return *Shared(index); }

std::shared_ptr<TAzureTenant> TAzureTenants::Shared(std::size_t index) const {
  if (index >= tenants_.size()) TenantOutOfBounds(index);
  return tenants_[index];
}

void TAzureTenants::Delete(std::size_t index) {
  if (index >= tenants_.size()) TenantOutOfBounds(index);
  tenants_.erase(tenants_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Compares addresses, not contents: an equal copy is not removed, and of a tenant added twice only
// the first occurrence goes.
bool TAzureTenants::Remove(const TAzureTenant* tenant) {
  for (std::size_t i = 0; i < tenants_.size(); ++i) {
    if (tenants_[i].get() == tenant) {
      Delete(i);
      return true;
    }
  }
  return false;
}

TAzureTenant* TAzureTenants::FindByTenantId(std::string_view tenant_id) const {
  for (const auto& tenant : tenants_) {
    if (SameIdentifier(tenant->TenantId, tenant_id)) return tenant.get();
  }
  return nullptr;
}

}  // namespace kx
