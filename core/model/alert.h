#pragma once
// Notification rules: when an event of one kind happens (on these databases, caused by these
// users or groups, touching these entries), e-mail these recipients. The server matches events
// against the rules and sends the mail; this holds the rules and their XML form.
//
// Nothing here takes a lock: callers hold the settings storage's lock while they change a rule
// or the collection.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/xml_node.h"
#include "core/model/alert_type.h"
#include "core/model/item.h"
#include "core/model/item_collection.h"
#include "core/model/xml_attribute_rules.h"

namespace kx {

// An entry or folder chosen for a rule; fields in their published order.
struct TKVLAlertEntry {
  std::string ID;        // fingerprint of the entry or folder
  std::string name;      // for display
  bool IsGroup = false;  // a folder: entries below it count too
  std::string DB;        // identifier of the database it belongs to

  bool operator==(const TKVLAlertEntry&) const = default;
};

class TKVLAlertEntries {
public:
  // Appends an empty entry. References to entries stay valid until the list changes.
  TKVLAlertEntry& Add();
  TKVLAlertEntry& Add(TKVLAlertEntry entry);
  std::size_t Count() const { return entries_.size(); }
  // Raise kx::Exception for an index out of range.
  const TKVLAlertEntry& Items(std::size_t index) const;
  TKVLAlertEntry& Items(std::size_t index);
  void Delete(std::size_t index);
  void Clear() { entries_.clear(); }
  // The index of the first entry whose ID equals id ignoring case, -1 when none does. The
  // console's entry picker adds an entry only when this finds nothing; readers keep duplicates.
  std::ptrdiff_t FindEntry(std::string_view id) const;

  std::vector<TKVLAlertEntry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<TKVLAlertEntry>::const_iterator end() const { return entries_.end(); }

  bool operator==(const TKVLAlertEntries&) const = default;

private:
  std::vector<TKVLAlertEntry> entries_;
};

// The rule's own fields, in their published order (the settings stream's order).
struct TKVLAlertFields {
  // A TAlertType ordinal; kept as stored, so an ordinal outside the enumeration matches nothing.
  std::int32_t AlertType = taFailedConnectAdmin;
  // Decimal parameter: days ahead (taEntryExpires), minimum deleted entries
  // (taMultipleDeletion), minimum size change in percent (taDBSizeChanges); ignored otherwise.
  std::string Params;
  std::vector<std::string> Recipients;     // e-mail addresses
  bool WriteJournal = false;               // carried with the rule; nothing acts on it
  bool UseSelFiles = false;                // only events on SelectedFiles count
  std::vector<std::string> SelectedFiles;  // database identifiers
  // Only events caused by SelectedUsers, or by members of the groups listed there, count.
  bool UseSelUsers = false;
  std::vector<std::string> SelectedUsers;  // user and group identifiers
  // Only events on SelectedEntries, or below the folders listed there, count.
  bool UseSelEntries = false;
  TKVLAlertEntries SelectedEntries;

  bool operator==(const TKVLAlertFields&) const = default;
};

class TKVLAlertObject : public TKVLItem, public TKVLAlertFields {
public:
  TKVLAlertObject();
  ~TKVLAlertObject() override;
  // Rules are told apart by ID; comparing their fields is a test of TKVLAlertFields.
  bool operator==(const TKVLAlertObject&) const = delete;

  // Base fields and every rule field; the lists and entries by value.
  void AssignTo(TKVLItem& dest) const override;
  // After the base: "AlertType", "Params", "WriteJournal" and "Description" always; then
  // "Recipients"/"Recipient"(Email), "UseSelFiles", "SelectedFiles"/"SelFile"(ID),
  // "UseSelUsers", "SelectedUsers"/"SelUser"(ID), "UseSelEntries" and
  // "SelectedEntries"/"SelEntry"(ID, Name, IsGroup, DB); a list element only when its list is
  // not empty.
  void SaveToXML(XmlNode item) const override;
  // All-or-nothing. Absent switches, AlertType and Params keep their values (see
  // AlertXmlRules); the lists are replaced by the children of their elements, whatever the
  // children's names (none when the element is absent). Duplicate entries are kept.
  void LoadFromXML(const XmlNode& item) override;

  static std::span<const AttrRule<TKVLAlertFields>> AlertXmlRules();
  // Each "SelEntry" makes a new entry: absent attributes give empty texts and False.
  static std::span<const AttrRule<TKVLAlertEntry>> AlertEntryXmlRules();
};

class TKVLAlertObjects : public TKVLItemCollection<TKVLAlertObject> {};

}  // namespace kx
