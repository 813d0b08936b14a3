#pragma once
// Permissions on a database. TKVLAccessRights is one permission: whom it is for, the rights bits
// it allows and denies on the whole database and on single entries and folders, its validity
// dates, its issuer, seal status and approvers. TKVLAccessUsers is a database's ordered list of
// them. The record travels as an element of the object model's XML and as a JSON object; both
// forms are defined here. The record takes no lock: its owner's lock covers it.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/xml_node.h"
#include "core/storage/classlib/property_descriptors.h"

namespace kx {

// Rights bits, shared with the policies and the entry checks.
inline constexpr std::uint32_t kRightRead = 0x1;
inline constexpr std::uint32_t kRightModify = 0x2;
inline constexpr std::uint32_t kRightInsert = 0x4;
inline constexpr std::uint32_t kRightDelete = 0x8;
inline constexpr std::uint32_t kRightDictionaryCheck = 0x10;
inline constexpr std::uint32_t kRightAutoComplete = 0x20;
inline constexpr std::uint32_t kRightAddonFill = 0x40;
inline constexpr std::uint32_t kRightAddonSuggest = 0x80;
inline constexpr std::uint32_t kRightPrint = 0x100;
inline constexpr std::uint32_t kRightExport = 0x200;
inline constexpr std::uint32_t kRightSaveAs = 0x400;
inline constexpr std::uint32_t kRightPolicy = 0x800;
inline constexpr std::uint32_t kRightGrant = 0x1000;
// Access to the database or entry at all.
inline constexpr std::uint32_t kRightAccess = 0x2000;
inline constexpr std::uint32_t kRightSynchronize = 0x10000;
inline constexpr std::uint32_t kRightShare = 0x20000;
inline constexpr std::uint32_t kRightSeal = 0x40000;
inline constexpr std::uint32_t kRightSecondPass = 0x80000;

// What TKVLAccessUsers::Add grants: every bit except grant, share, seal and second password.
inline constexpr std::uint32_t kNewPermissionAttr = 0xFFF1EFFF;

// The built-in administrator account, issuer of permissions that name no other.
inline constexpr std::string_view kAdminUserID = "9A6DBC50-B8FF-487F-964A-96858296B8F5";

// A string list as the formats store it: one text per line.
using TStringLines = std::vector<std::string>;

// Lines of the form name=value (ItemAllowRights, ItemDenyRights): the index of the first line
// whose name equals name ignoring letter case, or nullopt.
std::optional<std::size_t> IndexOfName(const TStringLines& lines, std::string_view name);
// The value of that line, or nullopt when no line has the name.
std::optional<std::string> ValueOfName(const TStringLines& lines, std::string_view name);

// The lines of a text split at CR, LF or CR LF; a final line break adds no empty line.
TStringLines SplitLines(std::string_view text);
// Each line followed by CR LF.
std::string JoinLines(const TStringLines& lines);

// A collection item of the published properties ID, UserID, Attr, AttrDeny, ItemAllowRights,
// ItemDenyRights, Issuer, ValidFrom, ExpiryDate, SealStatus, Approvers (in that order). In the
// component stream, texts are written when not empty, Attr, AttrDeny and SealStatus always,
// dates when not 0 and lists when they have lines; what is absent keeps the constructor's
// value, so an empty Issuer reads back as the administrator.
class TKVLAccessRights : public TCollectionItem {
public:
  // A new identifier, the administrator as issuer, everything else empty or 0.
  TKVLAccessRights();

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string ID;                // the permission's identifier (a fingerprint)
  std::string UserID;            // the user or group it is for
  std::uint32_t Attr = 0;        // allowed on the database
  std::uint32_t AttrDeny = 0;    // denied on the database
  TStrings ItemAllowRights;  // per entry or folder: fingerprint=bits (decimal)
  TStrings ItemDenyRights;
  std::string Issuer;
  TDateTime ValidFrom = 0;   // first day of validity; 1 or less: no start date
  TDateTime ExpiryDate = 0;  // last day of validity; 1 or less: never expires
  std::uint8_t SealStatus = 0;
  TStrings Approvers;  // users who approve access under a seal

  // Copies every field, ID included.
  void Assign(const TKVLAccessRights& source) { *this = source; }

  // Today (the injectable clock's local date) lies within the validity dates; both boundary
  // days count as active.
  bool IsActive() const;
  // The same test for a given day (a whole day number), so that one computation can use one
  // "today" throughout.
  bool IsActiveOn(TDateTime today) const;
  bool IsExpired() const;
  bool IsWaiting() const;

  // Attributes ID, UserID, Attr, AttrDeny (signed 32-bit decimal), Issuer, ValidFrom and
  // ExpiryDate (whole day numbers, only when above 1), SealStatus; then the children ItemsAllow,
  // ItemsDeny and Approvers holding their lines, each followed by CR LF.
  void SaveToXML(XmlNode item) const;
  // Reads that form. Absent attributes give "", 0 or (Issuer) the administrator; an integer
  // attribute that is not a number raises EVariantTypeCastError; an unreadable date gives 0.
  void LoadFromXML(const XmlNode& item);

  // Adds "ID", "UserID", "Attr", "AttrDeny" (unsigned decimal), "Issuer", "ValidFrom",
  // "ExpiryDate" (whole day numbers), "SealStatus", all as strings, then the string arrays
  // "ItemAllowRights", "ItemDenyRights" and "Approvers".
  void SaveToJSON(nlohmann::ordered_json& object) const;
  // Reads each key that is present and leaves the others. Malformed numbers give 0; Attr and
  // AttrDeny keep the low 32 bits, so signed and unsigned texts give the same bits.
  void LoadFromJSON(const nlohmann::ordered_json& object);
  void LoadFromJSON(const nlohmann::json& object);

  bool operator==(const TKVLAccessRights& other) const;
};

// A database's permissions: a collection of TKVLAccessRights.
class TKVLAccessUsers : public TCollection {
public:
  TKVLAccessUsers();
  TKVLAccessUsers(const TKVLAccessUsers& other);
  TKVLAccessUsers& operator=(const TKVLAccessUsers& other);
  TKVLAccessUsers(TKVLAccessUsers&&) noexcept = default;
  TKVLAccessUsers& operator=(TKVLAccessUsers&&) noexcept = default;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Appends a new permission with Attr kNewPermissionAttr. The reference stays valid until the
  // permission is deleted.
  TKVLAccessRights& Add();
  // Appends a copy of a permission.
  TKVLAccessRights& Add(const TKVLAccessRights& source);

  // Raises kx::Exception for an index out of range.
  TKVLAccessRights& Items(std::size_t index);
  const TKVLAccessRights& Items(std::size_t index) const;

  // Raises kx::Exception for an index out of range.
  void Delete(std::size_t index);
  // Deletes the permission that item refers to; false when it is not in this list.
  bool Remove(const TKVLAccessRights* item);
  // Replaces the list by copies of source's permissions.
  void Assign(const TKVLAccessUsers& source);

  // The first permission whose UserID equals user_id ignoring case; nullptr when none.
  TKVLAccessRights* FindByID(std::string_view user_id) const;
  // The first permission whose ID equals id ignoring case; nullptr when none.
  TKVLAccessRights* FindByFingerPrint(std::string_view id) const;

  // Iteration in stored order.
  class iterator;
  iterator begin() const;
  iterator end() const;
};

class TKVLAccessUsers::iterator {
public:
  using value_type = TKVLAccessRights;
  using difference_type = std::ptrdiff_t;
  iterator(const TKVLAccessUsers* list, std::size_t index) : list_(list), index_(index) {}
  TKVLAccessRights& operator*() const { return list_->ItemAs<TKVLAccessRights>(index_); }
  TKVLAccessRights* operator->() const { return &**this; }
  iterator& operator++() {
    ++index_;
    return *this;
  }
  bool operator==(const iterator& other) const { return list_ == other.list_ && index_ == other.index_; }

private:
  const TKVLAccessUsers* list_;
  std::size_t index_;
};

inline TKVLAccessUsers::iterator TKVLAccessUsers::begin() const { return iterator(this, 0); }
inline TKVLAccessUsers::iterator TKVLAccessUsers::end() const { return iterator(this, Count()); }

}  // namespace kx
