#pragma once
// TKVLItem: what every administered object (user, group, database, policy, notification rule)
// has: identifier, name, time stamps, disabled flag, directory links, authentication mode, a
// Modified marker and its own monitor; and the XML form that the administration documents and
// the console's caches are built from.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/base/date_time.h"
#include "core/base/xml_node.h"
#include "core/model/timed_monitor.h"
#include "core/model/xml_attribute_rules.h"

namespace kx {

class TKVLItems;

// AuthMode bits.
inline constexpr std::uint32_t kAuthModeOwn = 1;
inline constexpr std::uint32_t kAuthModeDirectory = 6;  // Windows or Active Directory
inline constexpr std::uint32_t kAuthModeWindowsAccount = 2;  // the password is checked by Windows
inline constexpr std::uint32_t kAuthModeSingleSignOn = 4;    // integrated Windows log-in allowed
inline constexpr std::uint32_t kAuthModeAzure = 8;

// The persistent fields of an item, kept together so that a reader can stage them; in their
// published order (the settings stream's order).
struct TKVLItemFields {
  std::string name;
  std::string ID;
  bool IsFolder = false;
  TDateTime Created = 0;
  TDateTime LastModified = 0;
  TDateTime LastAccessed = 0;
  bool Disabled = false;
  std::string Description;
  std::string Department;
  std::string AdsPath;
  std::string GUID;
  std::string AzureId;
  std::string TenantId;
  std::uint32_t AuthMode = 0;

  bool operator==(const TKVLItemFields&) const = default;
};

// Items live in their collections by shared ownership; weak_from_this lets a thread that was
// handed a plain pointer keep the item alive beyond the call without the collection's lock.
class TKVLItem : public std::enable_shared_from_this<TKVLItem> {
public:
  // A new identifier (CreateFingerPrint); everything else empty, 0 or False.
  TKVLItem();
  virtual ~TKVLItem();
  TKVLItem(const TKVLItem&) = delete;
  TKVLItem& operator=(const TKVLItem&) = delete;

  // Plain fields: assigning them leaves Modified alone.
  const std::string& Name() const { return f_.name; }
  void SetName(std::string value) { f_.name = std::move(value); }
  const std::string& ID() const { return f_.ID; }
  void SetID(std::string value) { f_.ID = std::move(value); }
  bool IsFolder() const { return f_.IsFolder; }
  void SetIsFolder(bool value) { f_.IsFolder = value; }
  TDateTime Created() const { return f_.Created; }
  void SetCreated(TDateTime value) { f_.Created = value; }
  TDateTime LastModified() const { return f_.LastModified; }
  void SetLastModified(TDateTime value) { f_.LastModified = value; }
  TDateTime LastAccessed() const { return f_.LastAccessed; }
  void SetLastAccessed(TDateTime value) { f_.LastAccessed = value; }

  // These setters mark the item Modified when the value changes (texts compared exactly).
  // Disabled is also read by session walks and guards that do not hold the settings storage's
  // lock: it is kept in an atomic beside the field, written together with it.
  bool Disabled() const { return disabled_.load(std::memory_order_acquire); }
  void SetDisabled(bool value);
  const std::string& Description() const { return f_.Description; }
  void SetDescription(std::string value);
  const std::string& Department() const { return f_.Department; }
  void SetDepartment(std::string value);
  // ADSI path: "LDAP://", "GC://" or "WinNT://" followed by the path.
  const std::string& AdsPath() const { return f_.AdsPath; }
  void SetAdsPath(std::string value);
  // Directory object GUID (XML attribute "AdsGUID").
  const std::string& GUID() const { return f_.GUID; }
  void SetGUID(std::string value);
  const std::string& AzureId() const { return f_.AzureId; }
  void SetAzureId(std::string value);
  const std::string& TenantId() const { return f_.TenantId; }
  void SetTenantId(std::string value);
  std::uint32_t AuthMode() const { return f_.AuthMode; }
  void SetAuthMode(std::uint32_t value);

  // Set by the setters above and by the readers where those setters would; never cleared here.
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }

  const TKVLItemFields& ItemFields() const { return f_; }

  // The collection that holds the item, or nullptr.
  TKVLItems* Collection() const { return collection_; }

  // The item's monitor. Prefer MonitorGuard(item.Monitor()); Lock returns False when the wait
  // timed out, and only a True result may be followed by Unlock (a thread that does not hold the
  // monitor releases nothing).
  TimedMonitor& Monitor() const { return monitor_; }
  [[nodiscard]] bool Lock() const { return monitor_.TryEnter(); }
  void Unlock() const { monitor_.Leave(); }

  // The domain of AdsPath: the "DC=" parts joined by '.' for LDAP:// and GC:// paths, the first
  // segment for WinNT:// paths, else empty. Never ends in '.'.
  std::string GetDomain() const;

  // Copies the base fields except Department (descendants copy more) without touching
  // dest's Modified. Descendants call the base first.
  virtual void AssignTo(TKVLItem& dest) const;
  void Assign(const TKVLItem& source) { source.AssignTo(*this); }

  // Clears the node and writes the item's attributes onto it; descendants add theirs after.
  virtual void SaveToXML(XmlNode item) const;
  // Reads the element; on any error the item is unchanged and the error reaches the caller.
  virtual void LoadFromXML(const XmlNode& item);

  // The base's rules for absent attributes.
  static std::span<const AttrRule<TKVLItemFields>> ItemXmlRules();

protected:
  // Reads the base attributes into staged (a copy of the current fields).
  void ReadItemXML(const XmlNode& item, TKVLItemFields& staged) const;
  // Takes the staged fields, marking Modified where the setters would.
  void CommitItemFields(TKVLItemFields&& staged);

private:
  friend class TKVLItems;

  // Every write of f_ goes through SetFields or the setters, which keep disabled_ in step.
  void SetFields(TKVLItemFields fields);

  TKVLItemFields f_;
  std::atomic<bool> disabled_{false};
  bool modified_ = false;
  TKVLItems* collection_ = nullptr;
  mutable TimedMonitor monitor_;
};

// The domain of an ADSI path (TKVLItem::GetDomain).
std::string DomainOfAdsPath(std::string_view ads_path);

}  // namespace kx
