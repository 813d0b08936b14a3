/*
 * Copies, saves and loads a notification rule and keeps the list of entries chosen for it. Loading
 * works on two local copies, one of the base item fields and one of the rule's own, and stores
 * them only after the last attribute has been read, so malformed text raises with the rule still
 * as it was. The two tables settle what an absent attribute does: a rule keeps its value, an entry
 * takes the default. Saving writes straight into the caller's element, base attributes first.
 */
#include "core/model/alert.h"

#include <array>

#include "core/base/number_text.h"
#include "core/base/text_case.h"

namespace kx {
namespace {

using A = TKVLAlertFields;
using E = TKVLAlertEntry;

// What the rule reader does with each attribute when it is absent, after the base has read its
// own. The lists (child elements) are always replaced.
constexpr std::array<AttrRule<A>, 6> kAlertRules = {{
    {"AlertType", &A::AlertType, IfAbsent::Keep},
    {"Params", &A::Params, IfAbsent::Keep},
    {"WriteJournal", &A::WriteJournal, IfAbsent::Keep},
    {"UseSelFiles", &A::UseSelFiles, IfAbsent::Keep},
    {"UseSelUsers", &A::UseSelUsers, IfAbsent::Keep},
    {"UseSelEntries", &A::UseSelEntries, IfAbsent::Keep},
}};

// Each "SelEntry" makes a new entry.
constexpr std::array<AttrRule<E>, 4> kEntryRules = {{
    {"ID", &E::ID, IfAbsent::Reset},
    {"Name", &E::name, IfAbsent::Reset},
    {"IsGroup", &E::IsGroup, IfAbsent::Reset},
    {"DB", &E::DB, IfAbsent::Reset},
}};

// The index is unsigned, so one comparison in each caller covers both ends. With a 64-bit size_t,
// a -1 from FindEntry passed on unchecked becomes 2^64-1, fails that comparison, and the cast here
// turns it back into -1 for the message.
[[noreturn]] void OutOfBounds(std::size_t index) {
  throw Exception("List index out of bounds (" + IntToText(static_cast<std::int64_t>(index)) + ")");
}

// Writes one element named list with a child per value, in list order. An empty list leaves no
// element at all, which ReadList turns back into an empty list, so the round trip holds.
void WriteList(XmlNode& item, std::string_view list, std::string_view child, std::string_view attribute,
               const std::vector<std::string>& values) {
  if (values.empty()) return;
  XmlNode node = item.AddChild(list);
  for (const auto& value : values) node.AddChild(child).SetAttribute(attribute, value);
}

// The attribute of every child of the list element, whatever the child's name; the empty text
// for a child without it. No element gives an empty list.
std::vector<std::string> ReadList(const XmlNode& item, std::string_view list, std::string_view attribute) {
  std::vector<std::string> values;
  if (const XmlNode node = item.ChildNode(list)) {
    for (const auto& child : node.ChildNodes()) values.push_back(child.Attribute(attribute).value_or(""));
  }
  return values;
}

}  // namespace

TKVLAlertEntry& TKVLAlertEntries::Add() { return entries_.emplace_back(); }

TKVLAlertEntry& TKVLAlertEntries::Add(TKVLAlertEntry entry) { return entries_.emplace_back(std::move(entry)); }

const TKVLAlertEntry& TKVLAlertEntries::Items(std::size_t index) const {
  if (index >= entries_.size()) OutOfBounds(index);
  return entries_[index];
}

TKVLAlertEntry& TKVLAlertEntries::Items(std::size_t index) {
  if (index >= entries_.size()) OutOfBounds(index);
  return entries_[index];
}

void TKVLAlertEntries::Delete(std::size_t index) {
  if (index >= entries_.size()) OutOfBounds(index);
  // Later entries move down one place, so an index found before the call may name another entry
  // afterwards.
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::ptrdiff_t TKVLAlertEntries::FindEntry(std::string_view id) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (SameIdentifier(entries_[i].ID, id)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

TKVLAlertObject::TKVLAlertObject() = default;

TKVLAlertObject::~TKVLAlertObject() = default;

void TKVLAlertObject::AssignTo(TKVLItem& dest) const {
  TKVLItem::AssignTo(dest);
  auto* alert = dynamic_cast<TKVLAlertObject*>(&dest);
  // A destination of another item type gets the base fields only.
  if (alert == nullptr || alert == this) return;
  // The cast limits the assignment to the rule's own fields; the base part was dealt with by the
  // call above.
  static_cast<TKVLAlertFields&>(*alert) = *this;
}

void TKVLAlertObject::SaveToXML(XmlNode item) const {
  if (item.IsNull()) return;
  TKVLItem::SaveToXML(item);
  item.SetAttributeInt("AlertType", AlertType);
  item.SetAttribute("Params", Params);
  item.SetAttributeBool("WriteJournal", WriteJournal);
  // The base writes a non-empty description in its place; this sets it there again or appends
  // the empty one.
  item.SetAttribute("Description", Description());
  WriteList(item, "Recipients", "Recipient", "Email", Recipients);
  item.SetAttributeBool("UseSelFiles", UseSelFiles);
  WriteList(item, "SelectedFiles", "SelFile", "ID", SelectedFiles);
  item.SetAttributeBool("UseSelUsers", UseSelUsers);
  WriteList(item, "SelectedUsers", "SelUser", "ID", SelectedUsers);
  item.SetAttributeBool("UseSelEntries", UseSelEntries);
  // WriteList sets a single attribute per child; an entry needs four, so its element is built here
  // under the same rule of no element for an empty list.
  if (SelectedEntries.Count() != 0) {
    XmlNode entries = item.AddChild("SelectedEntries");
    for (const auto& entry : SelectedEntries) {
      XmlNode node = entries.AddChild("SelEntry");
      node.SetAttribute("ID", entry.ID);
      node.SetAttribute("Name", entry.name);
      node.SetAttributeBool("IsGroup", entry.IsGroup);
      node.SetAttribute("DB", entry.DB);
    }
  }
}

void TKVLAlertObject::LoadFromXML(const XmlNode& item) {
  TKVLItemFields base = ItemFields();
  ReadItemXML(item, base);
  // Starting from the present values is what makes Keep work: a rule with Params "10" still has
  // "10" after loading an element without that attribute.
  TKVLAlertFields staged = *this;
  static const TKVLAlertFields kInitial;
  ReadAttributes<TKVLAlertFields>(item, kAlertRules, kInitial, staged);
  staged.Recipients = ReadList(item, "Recipients", "Email");
  staged.SelectedFiles = ReadList(item, "SelectedFiles", "ID");
  staged.SelectedUsers = ReadList(item, "SelectedUsers", "ID");
  // The copy still holds the old entries, and the loop below appends, so without this they would
  // stay in front of the new ones.
  staged.SelectedEntries.Clear();
  if (const XmlNode entries = item.ChildNode("SelectedEntries")) {
    static const TKVLAlertEntry kNewEntry;
    for (const auto& child : entries.ChildNodes()) {
      TKVLAlertEntry entry;
      ReadAttributes<TKVLAlertEntry>(child, kEntryRules, kNewEntry, entry);
      staged.SelectedEntries.Add(std::move(entry));
    }
  }
  // Nothing is parsed from here on. A read that can raise must stay above this line, or a failed
  // load would leave the rule half changed.
  CommitItemFields(std::move(base));
  static_cast<TKVLAlertFields&>(*this) = std::move(staged);
}

// The span views a constant table with static storage, so it stays valid for the whole run.
std::span<const AttrRule<TKVLAlertFields>> TKVLAlertObject::AlertXmlRules() { return kAlertRules; }

std::span<const AttrRule<TKVLAlertEntry>> TKVLAlertObject::AlertEntryXmlRules() { return kEntryRules; }

}  // namespace kx
