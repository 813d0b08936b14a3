#pragma once
// A user group of the server. Membership is stored on the users (their MemberOfGroups); the
// group's Members list is not stored and is rebuilt by whoever needs it (the console fills it
// from the users after every fetch). A group may follow a directory group: Active Directory
// (AdsSync, AdsPath, GUID) or Azure AD (AzureId, TenantId).
//
// Nothing here takes a lock: callers hold the settings storage's lock while they change a group
// or the collection.

#include <span>
#include <string>
#include <string_view>

#include "core/model/item.h"
#include "core/model/item_collection.h"
#include "core/model/sorted_text_list.h"

namespace kx {

// The administrators group of older versions; the load of the settings storage removes it.
inline constexpr std::string_view kOldAdminGroupID = "8085B0A7-C56D-46F9-83D7-B2EF5EA6F11A";

// The group's own fields: the published property first, then the lists that are not stored.
struct TKVLGroupFields {
  bool AdsSync = false;  // the group follows a directory group

  TSortedTextList Members;         // identifiers of the member users (and nested groups)
  TSortedTextList MemberOfGroups;  // identifiers of the groups this group belongs to

  bool operator==(const TKVLGroupFields&) const = default;
};

// What the group reader stages: the base fields and the group's own, so that one table can say
// what each attribute the group reads does when it is absent (the group reads "Description"
// again, emptying it when absent).
struct TKVLGroupXmlFields : TKVLItemFields, TKVLGroupFields {};

class TKVLGroupObject : public TKVLItem, public TKVLGroupFields {
public:
  TKVLGroupObject();
  ~TKVLGroupObject() override;
  // Groups are told apart by ID; comparing their fields is a test of TKVLGroupFields.
  bool operator==(const TKVLGroupObject&) const = delete;

  // The identifier is that of the old administrators group (letter case ignored).
  bool IsAdminGroup() const;

  // Base fields, AdsSync, Members and MemberOfGroups, each into the field of the same name.
  void AssignTo(TKVLItem& dest) const override;
  // After the base: "Description" and "AdsSync" always, and a "MemberOfGroups" child with one
  // "GroupObject" per identifier when the list is not empty. Members is not written.
  void SaveToXML(XmlNode item) const override;
  // All-or-nothing. MemberOfGroups is replaced by the "ID"s of the children of "MemberOfGroups"
  // (any element name); Members is not touched.
  void LoadFromXML(const XmlNode& item) override;

  static std::span<const AttrRule<TKVLGroupXmlFields>> GroupXmlRules();
};

class TKVLGroupObjects : public TKVLItemCollection<TKVLGroupObject> {
public:
  // The first group with AdsSync on whose AdsPath is the same directory path (SameADsPath).
  TKVLGroupObject* FindByADs(std::string_view path) const;
  // The first group with AdsSync on whose AdsPath, reduced to its distinguished name, equals dn
  // ignoring case (see DistinguishedNameOfADsPath).
  TKVLGroupObject* FindByDN(std::string_view dn) const;
};

// The distinguished name in an ADSI path: the text after "scheme://" (the whole text without
// one), and after a leading server name ("LDAP://dc1.corp/CN=..."), which is the part before
// the first '/' when that part holds no '='.
std::string DistinguishedNameOfADsPath(std::string_view path);

}  // namespace kx
