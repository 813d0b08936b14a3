#include "core/model/group.h"

#include <array>

#include "core/base/text_case.h"
#include "core/model/model_utils.h"

namespace kx {
namespace {

using GroupRule = AttrRule<TKVLGroupXmlFields>;
using G = TKVLGroupXmlFields;

// What the group reader does with each attribute when it is absent, after the base has read
// its own. MemberOfGroups (a child element) is always replaced.
constexpr std::array<GroupRule, 2> kGroupRules = {{
    {"Description", static_cast<std::string G::*>(&TKVLItemFields::Description), IfAbsent::Reset},
    {"AdsSync", static_cast<bool G::*>(&TKVLGroupFields::AdsSync), IfAbsent::Reset},
}};

}  // namespace

TKVLGroupObject::TKVLGroupObject() = default;

TKVLGroupObject::~TKVLGroupObject() = default;

bool TKVLGroupObject::IsAdminGroup() const { return SameIdentifier(ID(), kOldAdminGroupID); }

void TKVLGroupObject::AssignTo(TKVLItem& dest) const {
  TKVLItem::AssignTo(dest);
  auto* group = dynamic_cast<TKVLGroupObject*>(&dest);
  if (group == nullptr || group == this) return;
  static_cast<TKVLGroupFields&>(*group) = *this;
}

void TKVLGroupObject::SaveToXML(XmlNode item) const {
  if (item.IsNull()) return;
  TKVLItem::SaveToXML(item);
  // The base writes a non-empty description in its place; this sets it there again or appends
  // the empty one.
  item.SetAttribute("Description", Description());
  item.SetAttributeBool("AdsSync", AdsSync);
  if (!MemberOfGroups.Empty()) {
    XmlNode groups = item.AddChild("MemberOfGroups");
    for (const auto& id : MemberOfGroups) groups.AddChild("GroupObject").SetAttribute("ID", id);
  }
}

void TKVLGroupObject::LoadFromXML(const XmlNode& item) {
  TKVLGroupXmlFields staged;
  static_cast<TKVLItemFields&>(staged) = ItemFields();
  static_cast<TKVLGroupFields&>(staged) = *this;
  ReadItemXML(item, staged);
  static const TKVLGroupXmlFields kInitial;
  ReadAttributes<TKVLGroupXmlFields>(item, kGroupRules, kInitial, staged);
  staged.MemberOfGroups.Clear();
  if (const XmlNode groups = item.ChildNode("MemberOfGroups")) {
    for (const auto& group : groups.ChildNodes()) {
      // An empty identifier names no group; the user reader skips it the same way.
      const auto id = group.Attribute("ID");
      if (id && !id->empty()) staged.MemberOfGroups.Add(*id);
    }
  }
  CommitItemFields(std::move(static_cast<TKVLItemFields&>(staged)));
  static_cast<TKVLGroupFields&>(*this) = std::move(static_cast<TKVLGroupFields&>(staged));
}

std::span<const AttrRule<TKVLGroupXmlFields>> TKVLGroupObject::GroupXmlRules() { return kGroupRules; }

TKVLGroupObject* TKVLGroupObjects::FindByADs(std::string_view path) const {
  for (TKVLGroupObject& group : *this) {
    if (group.AdsSync && SameADsPath(path, group.AdsPath())) return &group;
  }
  return nullptr;
}

TKVLGroupObject* TKVLGroupObjects::FindByDN(std::string_view dn) const {
  for (TKVLGroupObject& group : *this) {
    if (group.AdsSync && SameName(DistinguishedNameOfADsPath(group.AdsPath()), dn)) return &group;
  }
  return nullptr;
}

std::string DistinguishedNameOfADsPath(std::string_view path) {
  std::string_view rest = path;
  if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    if (rest.substr(0, slash).find('=') == std::string_view::npos) rest.remove_prefix(slash + 1);
  }
  return std::string(rest);
}

}  // namespace kx
