#pragma once
// The Azure AD tenants whose users and groups the server synchronises, with the application
// registration it signs in with and the last tokens of the Microsoft identity platform. Part of
// the settings storage (its AzureTenants collection).
//
// Nothing here takes a lock: callers hold the settings storage's lock while they change a tenant
// or the collection.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/xml_node.h"
#include "core/model/xml_attribute_rules.h"

namespace kx {

// Fields in their published order (the settings stream's order).
struct TAzureTenantFields {
  std::string TenantId;
  std::string ClientId;      // the application (client) id registered in the tenant
  std::string ClientSecret;  // the application's client secret
  std::string AccessToken;
  std::string RefreshToken;
  std::string DisplayName;
  TDateTime LastAccessed = 0;  // the last successful access (local time)

  bool operator==(const TAzureTenantFields&) const = default;
};

class TAzureTenant : public TAzureTenantFields {
public:
  TAzureTenant() = default;
  // The secret and the tokens are wiped.
  ~TAzureTenant();
  TAzureTenant(const TAzureTenant&) = default;
  TAzureTenant(TAzureTenant&&) = default;
  TAzureTenant& operator=(const TAzureTenant&) = default;
  TAzureTenant& operator=(TAzureTenant&&) = default;

  // Removes the node's attributes (its children stay) and writes each text attribute only when
  // not empty, "LastAccessed" only when above 1.
  void SaveToXML(XmlNode item) const;
  // All-or-nothing: absent attributes give empty texts and 0 (see TenantXmlRules).
  void LoadFromXML(const XmlNode& item);

  static std::span<const AttrRule<TAzureTenantFields>> TenantXmlRules();
};

class TAzureTenants {
public:
  // Appends a new empty tenant. Tenants are held by shared pointers, so their addresses stay
  // put while the collection changes and a synchronisation may keep one alive past a delete.
  TAzureTenant& Add();
  TAzureTenant& Add(std::shared_ptr<TAzureTenant> tenant);
  std::size_t Count() const { return tenants_.size(); }
  // Raise kx::Exception for an index out of range.
  TAzureTenant& Items(std::size_t index) const;
  std::shared_ptr<TAzureTenant> Shared(std::size_t index) const;
  void Delete(std::size_t index);
  // False when the tenant is not in this collection.
  bool Remove(const TAzureTenant* tenant);
  void Clear() { tenants_.clear(); }

  // The first tenant whose TenantId equals tenant_id ignoring case, else nullptr. Two empty
  // texts count as equal.
  TAzureTenant* FindByTenantId(std::string_view tenant_id) const;

  class iterator {
  public:
    using Base = std::vector<std::shared_ptr<TAzureTenant>>::const_iterator;
    explicit iterator(Base it) : it_(it) {}
    TAzureTenant& operator*() const { return **it_; }
    TAzureTenant* operator->() const { return it_->get(); }
    iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator==(const iterator& other) const { return it_ == other.it_; }

  private:
    Base it_;
  };
  iterator begin() const { return iterator(tenants_.begin()); }
  iterator end() const { return iterator(tenants_.end()); }

private:
  std::vector<std::shared_ptr<TAzureTenant>> tenants_;
};

}  // namespace kx
