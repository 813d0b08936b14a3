/*
 * Copies a database entry between objects and carries its fields to and from an XML element.
 * Saving and copying run the base class first, then handle the database's own fields. Loading has
 * two phases: everything is read into locals, then moved into the object, so input that raises
 * while it is read leaves the object as it was. The key travels through AssignTo and the key
 * setters; the XML code here neither writes nor reads it.
 */
#include "core/model/file_object.h"

#include <algorithm>
#include <array>

#include "core/base/number_text.h"

namespace kx {
namespace {

using R = AttrRule<TKVLFileXmlFields>;
using F = TKVLFileXmlFields;

// What the database reader does with each attribute when it is absent, after the base.
constexpr std::array<R, 5> kFileRules = {{
    {"Size", static_cast<std::int64_t F::*>(&TKVLFileFields::Size), IfAbsent::Keep},
    {"LogAccess", static_cast<bool F::*>(&TKVLFileFields::LogAccess), IfAbsent::Reset},
    {"ReasonDelete", static_cast<bool F::*>(&TKVLFileFields::ReasonDelete), IfAbsent::Reset},
    {"EntriesCount", static_cast<std::int32_t F::*>(&TKVLFileFields::EntriesCount), IfAbsent::Keep},
    {"KeyType", static_cast<std::int32_t F::*>(&TKVLFileFields::KeyType), IfAbsent::Reset},
}};

}  // namespace

TKVLFileObject::TKVLFileObject() = default;

// The open document, if any, goes with its last reference, and the key wipes itself;
// destructors do not raise, so there is nothing to catch here.
TKVLFileObject::~TKVLFileObject() = default;

bool TKVLFileObject::HasKey() const {
  return std::any_of(key_.begin(), key_.end(), [](Byte b) { return b != 0; });
}

void TKVLFileObject::SetKeyBytes(std::span<const Byte> bytes) {
  TKey256 key{};
  // The shorter length wins: 40 bytes give their first 32, while 4 bytes fill positions 0 to 3 and
  // leave zeros behind them. An empty block clears the key.
  std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
  key_ = key;
}

void TKVLFileObject::AssignTo(TKVLItem& dest) const {
  TKVLItem::AssignTo(dest);
  auto* target = dynamic_cast<TKVLFileObject*>(&dest);
  // A destination of another item type has received the base fields by now and gets nothing more.
  if (target == nullptr || target == this) return;
  target->Size = Size;
  target->AccessUsers.Assign(AccessUsers);
  target->RWUsers.Lines = RWUsers.Lines;
  target->LogAccess = LogAccess;
  target->ReasonDelete = ReasonDelete;
  target->EntriesCount = EntriesCount;
  target->KeyType = KeyType;
  target->key_ = key_;
}

void TKVLFileObject::SaveToXML(XmlNode item) const {
  if (item.IsNull()) return;
  TKVLItem::SaveToXML(item);
  // A size of 0 is not written, and the reader keeps the current value when it is absent, so
  // loading this element into an object with size 10 leaves 10.
  if (Size > 0) item.SetAttribute("Size", IntToText(Size));
  if (EntriesCount > 0) item.SetAttributeInt("EntriesCount", EntriesCount);
  if (LogAccess) item.SetAttribute("LogAccess", "true");
  if (ReasonDelete) item.SetAttribute("ReasonDelete", "true");
  if (RWUsers.Count() > 0) {
    XmlNode users = item.AddChild("RWUsers");
    for (const auto& line : RWUsers.Lines) users.AddChild("User").SetAttribute("ID", line);
  }
  if (KeyType != 0) item.SetAttributeInt("KeyType", KeyType);
}

void TKVLFileObject::LoadFromXML(const XmlNode& item) {
  // Staging starts from the current values, because attributes marked Keep must come out unchanged
  // when absent.
  TKVLFileXmlFields staged;
  static_cast<TKVLItemFields&>(staged) = ItemFields();
  static_cast<TKVLFileFields&>(staged) = *this;
  ReadItemXML(item, staged);
  static const TKVLFileXmlFields kInitial;
  ReadAttributes<TKVLFileXmlFields>(item, kFileRules, kInitial, staged);

  // The optional tells a missing child, which keeps the permissions, from an empty one, which
  // clears them.
  std::optional<TKVLAccessUsers> access;
  if (const XmlNode rights = item.ChildNode("AccessRights")) {
    access.emplace();
    for (const auto& child : rights.ChildNodes()) access->Add().LoadFromXML(child);
  }
  std::vector<std::string> rw_users;
  if (const XmlNode users = item.ChildNode("RWUsers")) {
    // A child without an ID still adds an empty line, so lines and children match in number.
    for (const auto& child : users.ChildNodes()) rw_users.push_back(child.Attribute("ID").value_or(""));
  }

  // The commit starts here; anything that can reject the input belongs above. The move empties at
  // most the base part of staged, so the next line can still read the database's part.
  CommitItemFields(std::move(static_cast<TKVLItemFields&>(staged)));
  static_cast<TKVLFileFields&>(*this) = static_cast<TKVLFileFields&>(staged);
  if (access) AccessUsers = std::move(*access);
  RWUsers.Lines = std::move(rw_users);
}

std::span<const AttrRule<TKVLFileXmlFields>> TKVLFileObject::FileXmlRules() { return kFileRules; }

}  // namespace kx
