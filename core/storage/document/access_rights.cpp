/*
 * Converts permission records to and from XML and JSON, tests their validity dates and manages the
 * list that holds them. The two readers differ in strictness: XML raises on integers out of range
 * and resets what is absent, while JSON turns bad numbers into 0 and leaves fields whose key is
 * absent. Both writers pass dates through WholeDays, and the validity tests treat a date of 1 or
 * less as not set. The list builds on the generic collection, which creates items from the
 * record's class information, and this makes the casts back to the record type valid.
 */
#include "core/storage/document/access_rights.h"

#include <cmath>
#include <limits>

#include "core/base/exceptions.h"
#include "core/base/fingerprint.h"
#include "core/base/number_text.h"
#include "core/base/text_case.h"

namespace kx {

namespace {

// Drops the time of day, so 45000.75 becomes 45000. Otherwise a permission would count as expired
// during its last valid day.
TDateTime Today() { return std::trunc(Now()); }

// A date-time as its whole day number, held within the 32-bit range that readers accept.
std::int64_t WholeDays(TDateTime value) {
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  // Written as a negation so that NaN, which fails every comparison, also ends here and never
  // reaches the integer cast.
  if (!(value > kMin)) return static_cast<std::int64_t>(kMin);
  if (value > kMax) return static_cast<std::int64_t>(kMax);
  return static_cast<std::int64_t>(std::trunc(value));
}

// Attr and AttrDeny in XML: written as the signed reading of the bits; read back in that form
// (and, harmlessly, in the unsigned one). Anything else is a conversion error.
std::uint32_t XmlRightsBits(const XmlNode& item, std::string_view name) {
  const auto value = item.IntAttribute(name);
  if (!value) return 0;
  // Accepts -2147483648 to 4294967295, the signed and unsigned ranges together. The cast below
  // then wraps, so -921601 and 4294045695 both give 0xFFF1EFFF.
  if (*value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::uint32_t>::max()) {
    throw EVariantTypeCastError();
  }
  return static_cast<std::uint32_t>(*value);
}

TDateTime XmlDate(const XmlNode& item, std::string_view name) {
  const auto text = item.Attribute(name);
  if (!text) return 0;
  // Unreadable text becomes 0, which the validity tests take as no date.
  return TextToFloat(*text, '.').value_or(0);
}

// A JSON value as text: strings as they are, numbers as their decimal text.
template <class Json>
std::optional<std::string> JsonText(const Json& value) {
  if (value.is_string()) return value.template get<std::string>();
  if (value.is_number()) return value.dump();
  // Booleans, null, arrays and objects have no text form here, and callers then skip the value.
  return std::nullopt;
}

// A JSON value as a whole number: a number, or a string holding one. nullopt when malformed.
template <class Json>
std::optional<std::int64_t> JsonInt(const Json& value) {
  // The library also reports unsigned numbers as integers, so they are excluded here and get their
  // own overflow check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.template get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.template get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_float()) {
    const double d = value.template get<double>();
    // The bounds lie just inside the 64-bit range, so the cast below is defined; NaN fails the
    // test too. Fractions are cut towards zero: 3.9 gives 3 and -3.9 gives -3.
    if (!(d > -9.2e18 && d < 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(d));
  }
  if (value.is_string()) return TextToInt(value.template get<std::string>());
  return std::nullopt;
}

// Values outside 32 bits become 0 rather than being clamped or wrapped: 3000000000 gives 0.
// ReadJsonBits wraps instead, which is why it does not use this function.
template <class Json>
std::int32_t JsonInt32(const Json& value) {
  const auto v = JsonInt(value);
  if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
    return 0;
  }
  return static_cast<std::int32_t>(*v);
}

// The field keeps its value both when the key is absent and when the value is neither a string nor
// a number.
template <class Json>
void ReadJsonText(const Json& object, const char* key, std::string& field) {
  const auto it = object.find(key);
  if (it == object.end()) return;
  if (auto text = JsonText(*it)) field = std::move(*text);
}

// An absent key leaves the field alone, but a value that is present and malformed sets it to 0.
template <class Json>
void ReadJsonBits(const Json& object, const char* key, std::uint32_t& field) {
  const auto it = object.find(key);
  if (it == object.end()) return;
  // The low 32 bits of the 64-bit value: "-921601" and "4294045695" give the same bits.
  field = static_cast<std::uint32_t>(JsonInt(*it).value_or(0));
}

// Goes through a 32-bit whole number, so a numeric 45000.75 is stored as day 45000.
template <class Json>
void ReadJsonDate(const Json& object, const char* key, TDateTime& field) {
  const auto it = object.find(key);
  if (it == object.end()) return;
  field = JsonInt32(*it);
}

template <class Json>
void ReadJsonLines(const Json& object, const char* key, TStringLines& field) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return;
  // Gathered in a local list and moved in at the end, so the new lines replace the old ones
  // instead of adding to them. An empty array therefore clears the field, while a value that is
  // not an array leaves it.
  TStringLines lines;
  for (const auto& element : *it) {
    if (auto text = JsonText(element)) lines.push_back(std::move(*text));
  }
  field = std::move(lines);
}

// One body for both LoadFromJSON overloads, whose JSON types differ. The keys must match those in
// SaveToJSON; for the item rights they are not the names used in XML.
template <class Json>
void LoadJson(TKVLAccessRights& rights, const Json& object) {
  if (!object.is_object()) return;
  ReadJsonText(object, "ID", rights.ID);
  ReadJsonText(object, "UserID", rights.UserID);
  ReadJsonBits(object, "Attr", rights.Attr);
  ReadJsonBits(object, "AttrDeny", rights.AttrDeny);
  ReadJsonText(object, "Issuer", rights.Issuer);
  ReadJsonDate(object, "ValidFrom", rights.ValidFrom);
  ReadJsonDate(object, "ExpiryDate", rights.ExpiryDate);
  if (const auto it = object.find("SealStatus"); it != object.end()) {
    const std::int32_t status = JsonInt32(*it);
    // Checked before narrowing, since a plain cast would turn 257 into 1.
    rights.SealStatus = (status >= 0 && status <= 255) ? static_cast<std::uint8_t>(status) : 0;
  }
  ReadJsonLines(object, "ItemAllowRights", rights.ItemAllowRights.Lines);
  ReadJsonLines(object, "ItemDenyRights", rights.ItemDenyRights.Lines);
  ReadJsonLines(object, "Approvers", rights.Approvers.Lines);
}

nlohmann::ordered_json JsonArray(const TStringLines& lines) {
  // Starts as an explicit array because a default JSON value is null: without it an empty list
  // would be written as null, which ReadJsonLines ignores instead of clearing the field.
  auto array = nlohmann::ordered_json::array();
  for (const auto& line : lines) array.push_back(line);
  return array;
}

}  // namespace

std::optional<std::size_t> IndexOfName(const TStringLines& lines, std::string_view name) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const auto eq = line.find('=');
    // Only the part before the first '=' is the name; lines without '=' are passed over and never
    // match.
    if (eq != std::string_view::npos && SameTextAscii(line.substr(0, eq), name)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> ValueOfName(const TStringLines& lines, std::string_view name) {
  const auto index = IndexOfName(lines, name);
  if (!index) return std::nullopt;
  const std::string& line = lines[*index];
  // IndexOfName returns only lines that contain '=', so the find succeeds. Everything after the
  // first one belongs to the value: "a=b=c" gives "b=c".
  return line.substr(line.find('=') + 1);
}

TStringLines SplitLines(std::string_view text) {
  TStringLines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // Takes CR LF as one break, while "\n\n" still yields an empty line. The size test covers text
    // that ends in CR.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

// SplitLines restores the same list, empty lines included, as long as no line contains CR or LF
// itself; such a line would come back as several.
std::string JoinLines(const TStringLines& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

TKVLAccessRights::TKVLAccessRights() : ID(CreateFingerPrint()), Issuer(kAdminUserID) {}

bool TKVLAccessRights::IsActive() const { return IsActiveOn(Today()); }

bool TKVLAccessRights::IsActiveOn(TDateTime today) const {
  // With ExpiryDate 45000 the permission is active on day 45000 and no longer on 45001; with
  // ValidFrom 45000 it is not yet active on 44999.
  return !(ExpiryDate > 1 && today > ExpiryDate) && !(ValidFrom > 1 && ValidFrom > today);
}

bool TKVLAccessRights::IsExpired() const { return ExpiryDate > 1 && Today() > ExpiryDate; }

// Independent of IsExpired: if ValidFrom lies after ExpiryDate, both can be true on the days
// between them.
bool TKVLAccessRights::IsWaiting() const { return ValidFrom > 1 && ValidFrom > Today(); }

void TKVLAccessRights::SaveToXML(XmlNode item) const {
  item.SetAttribute("ID", ID);
  item.SetAttribute("UserID", UserID);
  // The cast gives the signed reading of the bits: 0xFFF1EFFF is written as -921601, and
  // XmlRightsBits turns it back.
  item.SetAttributeInt("Attr", static_cast<std::int32_t>(Attr));
  item.SetAttributeInt("AttrDeny", static_cast<std::int32_t>(AttrDeny));
  item.SetAttribute("Issuer", Issuer);
  // Dates of 1 or less are left out and read back as 0, which means the same to the validity
  // tests.
  if (ValidFrom > 1) item.SetAttributeInt("ValidFrom", WholeDays(ValidFrom));
  if (ExpiryDate > 1) item.SetAttributeInt("ExpiryDate", WholeDays(ExpiryDate));
  item.SetAttributeInt("SealStatus", SealStatus);
  item.AddChild("ItemsAllow").SetText(JoinLines(ItemAllowRights.Lines));
  item.AddChild("ItemsDeny").SetText(JoinLines(ItemDenyRights.Lines));
  item.AddChild("Approvers").SetText(JoinLines(Approvers.Lines));
}

// Fields are assigned one after another, so an exception leaves the record partly loaded; a bad
// SealStatus, for example, is found after the identifiers, rights and dates were replaced.
void TKVLAccessRights::LoadFromXML(const XmlNode& item) {
  ID = item.Attribute("ID").value_or("");
  UserID = item.Attribute("UserID").value_or("");
  Attr = XmlRightsBits(item, "Attr");
  AttrDeny = XmlRightsBits(item, "AttrDeny");
  Issuer = item.Attribute("Issuer").value_or(std::string(kAdminUserID));
  ValidFrom = XmlDate(item, "ValidFrom");
  ExpiryDate = XmlDate(item, "ExpiryDate");
  const auto status = item.IntAttribute("SealStatus").value_or(0);
  if (status < 0 || status > 255) throw EVariantTypeCastError();
  SealStatus = static_cast<std::uint8_t>(status);
  const auto lines_of = [&item](std::string_view name) {
    const XmlNode child = item.ChildNode(name);
    // A missing child gives an empty list, so lines held before the load are cleared.
    return child ? SplitLines(child.Text()) : TStringLines{};
  };
  ItemAllowRights.Lines = lines_of("ItemsAllow");
  ItemDenyRights.Lines = lines_of("ItemsDeny");
  Approvers.Lines = lines_of("Approvers");
}

// The ordered JSON type keeps keys in the order they are first assigned, so the statement order
// sets the order in the output. Unlike in XML, dates are written even when not set.
void TKVLAccessRights::SaveToJSON(nlohmann::ordered_json& object) const {
  object["ID"] = ID;
  object["UserID"] = UserID;
  object["Attr"] = IntToText(Attr);
  object["AttrDeny"] = IntToText(AttrDeny);
  object["Issuer"] = Issuer;
  object["ValidFrom"] = IntToText(WholeDays(ValidFrom));
  object["ExpiryDate"] = IntToText(WholeDays(ExpiryDate));
  object["SealStatus"] = IntToText(SealStatus);
  object["ItemAllowRights"] = JsonArray(ItemAllowRights.Lines);
  object["ItemDenyRights"] = JsonArray(ItemDenyRights.Lines);
  object["Approvers"] = JsonArray(Approvers.Lines);
}

void TKVLAccessRights::LoadFromJSON(const nlohmann::ordered_json& object) { LoadJson(*this, object); }
void TKVLAccessRights::LoadFromJSON(const nlohmann::json& object) { LoadJson(*this, object); }

// Compares the ID too, so two separately created permissions with equal rights differ. Texts are
// compared with letter case, unlike in the two Find methods.
bool TKVLAccessRights::operator==(const TKVLAccessRights& other) const {
  return ID == other.ID && UserID == other.UserID && Attr == other.Attr && AttrDeny == other.AttrDeny &&
         ItemAllowRights == other.ItemAllowRights && ItemDenyRights == other.ItemDenyRights &&
         Issuer == other.Issuer && ValidFrom == other.ValidFrom && ExpiryDate == other.ExpiryDate &&
         SealStatus == other.SealStatus && Approvers == other.Approvers;
}

const TClassInfo& TKVLAccessRights::StaticClassInfo() {
  using C = TKVLAccessRights;
  // Built on the first call and shared from then on. The strings are the published property names
  // and their order is the published order, so a renamed member should keep its string.
  static const TClassInfo info("TKVLAccessRights", &TCollectionItem::StaticClassInfo(),
                               {props::String("ID", &C::ID),
                                props::String("UserID", &C::UserID),
                                props::Cardinal("Attr", &C::Attr),
                                props::Cardinal("AttrDeny", &C::AttrDeny),
                                props::Strings("ItemAllowRights", &C::ItemAllowRights),
                                props::Strings("ItemDenyRights", &C::ItemDenyRights),
                                props::String("Issuer", &C::Issuer),
                                props::DateTime("ValidFrom", &C::ValidFrom),
                                props::DateTime("ExpiryDate", &C::ExpiryDate),
                                props::Byte("SealStatus", &C::SealStatus),
                                props::Strings("Approvers", &C::Approvers)},
                               props::Factory<C>());
  return info;
}

// Tells the base which class to create, on which the casts in Add and Items depend.
TKVLAccessUsers::TKVLAccessUsers() : TCollection(TKVLAccessRights::StaticClassInfo()) {}

TKVLAccessUsers::TKVLAccessUsers(const TKVLAccessUsers& other) : TKVLAccessUsers() { Assign(other); }

TKVLAccessUsers& TKVLAccessUsers::operator=(const TKVLAccessUsers& other) {
  if (this != &other) Assign(other);
  return *this;
}

const TClassInfo& TKVLAccessUsers::StaticClassInfo() {
  static const TClassInfo info("TKVLAccessUsers", &TCollection::StaticClassInfo(), {});
  return info;
}

TKVLAccessRights& TKVLAccessUsers::Add() {
  auto& rights = static_cast<TKVLAccessRights&>(TCollection::Add());
  // The constructor leaves Attr at 0, so the default rights are set here and not in the record
  // itself.
  rights.Attr = kNewPermissionAttr;
  return rights;
}

TKVLAccessRights& TKVLAccessUsers::Add(const TKVLAccessRights& source) {
  auto& rights = static_cast<TKVLAccessRights&>(TCollection::Add());
  // Overwrites the new identifier with the source's, so adding a copy from the same list gives two
  // entries with one ID.
  rights.Assign(source);
  return rights;
}

TKVLAccessRights& TKVLAccessUsers::Items(std::size_t index) {
  if (index >= Count()) {
    throw Exception("List index out of bounds (" + IntToText(static_cast<std::int64_t>(index)) + ")");
  }
  return static_cast<TKVLAccessRights&>(TCollection::Items(index));
}

const TKVLAccessRights& TKVLAccessUsers::Items(std::size_t index) const {
  // Shares the range check; the non-const version changes nothing, so casting const away is
  // harmless.
  return const_cast<TKVLAccessUsers*>(this)->Items(index);
}

void TKVLAccessUsers::Delete(std::size_t index) {
  Items(index);  // range check with the list's own message
  TCollection::Delete(index);
}

// Compares addresses, not contents, so an equal copy held elsewhere, or a null pointer, gives
// false. After true, item points to a deleted object.
bool TKVLAccessUsers::Remove(const TKVLAccessRights* item) {
  for (std::size_t i = 0; i < Count(); ++i) {
    if (&TCollection::Items(i) == item) {
      TCollection::Delete(i);
      return true;
    }
  }
  return false;
}

void TKVLAccessUsers::Assign(const TKVLAccessUsers& source) {
  // The copies are complete before the list is touched, so an exception while copying leaves it
  // unchanged. References to the former items must not be used afterwards.
  TKVLAccessUsers copies;
  for (const auto& item : source) copies.Add(item);
  TCollection::operator=(std::move(copies));
}

// The iterator yields modifiable items even from a const list, so the caller can change the
// permission through the result.
TKVLAccessRights* TKVLAccessUsers::FindByID(std::string_view user_id) const {
  for (auto& item : *this) {
    if (SameTextAscii(item.UserID, user_id)) return &item;
  }
  return nullptr;
}

// If several entries share an ID, which Add with a source allows, the earliest in stored order is
// returned.
TKVLAccessRights* TKVLAccessUsers::FindByFingerPrint(std::string_view id) const {
  for (auto& item : *this) {
    if (SameTextAscii(item.ID, id)) return &item;
  }
  return nullptr;
}

}  // namespace kx
