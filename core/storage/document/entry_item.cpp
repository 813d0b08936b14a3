/*
 * Implements one item of a document's tree, which acts as a folder or an entry and owns its
 * sub-items, earlier states, custom fields and transaction numbers. A table of published
 * properties drives copying: AssignTo takes the whole item, CopyPropsTo the part kept as a history
 * state. A change of collection goes through SetCollection, which updates the document link, the
 * remembered source folder and the cached location. The password is read with a key looked up by
 * Hash in SecondKeyCache, so that key must be there before GetPass can read a text protected with
 * it; CheckSecondKey and ModifySecondKey put it there.
 */
#include "core/storage/document/entry_item.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "core/base/deployment.h"
#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/storage/classlib/string_helpers.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/crypto/second_key_cache.h"
#include "core/storage/document/custom_icons.h"
#include "core/storage/document/entry_document.h"
#include "core/storage/document/entry_items.h"

namespace kx {

namespace ordinal_types {

// The position of a name is its ordinal value, so the twelve names must stay in the order of
// TInfoClass. A new kind needs its name at the matching place and a higher upper bound than 11.
const TOrdinalType& InfoClass() {
  static const TOrdinalType t{"TInfoClass",
                              0,
                              11,
                              {"icPassword", "icCreditCard", "icLicense", "icIdentity", "icInformation", "icECCard",
                               "icEncryptedFile", "icDocument", "icRDP", "icPuTTy", "icTeamViewer", "icCertificate"}};
  return t;
}

const TOrdinalType& AutoCompleteMethod() {
  static const TOrdinalType t{"TAutoCompleteMethod", 0, 5, {"acDefault", "acCP1", "acCP2", "acKbd", "acObf", "acWM1"}};
  return t;
}

}  // namespace ordinal_types

namespace {

// One field of a kind's template: its name, and its visibility when the template sets it.
struct ClassField {
  const char* name;
  // Keep leaves Visible as it is, which for a newly added field means shown, since fields start
  // visible.
  enum { Keep, Hidden, Shown } visibility;
};

using CF = ClassField;

// The field templates of the kinds that have one; the other kinds keep their fields.
std::span<const ClassField> ClassFields(TInfoClass kind) {
  // The arrays are static because the returned span only points into them and is used after this
  // function has ended. Their order matters: PrepareClassFields matches names to existing fields
  // by position, so inserting a name in the middle would rename the fields behind it.
  static constexpr CF kCreditCard[] = {
      {"IDS_CardType", CF::Hidden},        {"IDS_CardHolder", CF::Keep},         {"IDS_CardNumber", CF::Keep},
      {"IDS_CardExpires", CF::Shown},      {"IDS_CardCode", CF::Keep},           {"IDS_CardPhone", CF::Hidden},
      {"IDS_CardURL", CF::Keep},           {"IDS_CardAdditionalCode", CF::Keep}, {"IDS_CardAdditionalInfo", CF::Keep},
      {"IDS_CardPIN", CF::Keep}};
  static constexpr CF kLicense[] = {
      {"IDS_LicenseProduct", CF::Hidden},      {"IDS_LicenseVersion", CF::Hidden},
      {"IDS_LicenseName", CF::Keep},           {"IDS_LicenseKey", CF::Keep},
      {"IDS_LicenseAdditionalKey", CF::Keep},  {"IDS_LicenseURL", CF::Keep},
      {"IDS_LicenseProtected", CF::Hidden},    {"IDS_LicenseUserName", CF::Keep},
      {"IDS_LicensePassword", CF::Keep},       {"IDS_LicensePurchaseDate", CF::Hidden},
      {"IDS_LicenseOrderNumber", CF::Keep},    {"IDS_LicenseEmail", CF::Keep},
      {"IDS_LicenseExpires", CF::Hidden}};
  static constexpr CF kIdentity[] = {
      {"IDS_IdentityName", CF::Keep},    {"IDS_IdentityEmail", CF::Keep},     {"IDS_IdentityFirstName", CF::Keep},
      {"IDS_IdentityLastName", CF::Keep}, {"IDS_IdentityCompany", CF::Keep},  {"IDS_IdentityAddress1", CF::Keep},
      {"IDS_IdentityAddress2", CF::Keep}, {"IDS_IdentityCity", CF::Keep},     {"IDS_IdentityState", CF::Keep},
      {"IDS_IdentityZIP", CF::Keep},      {"IDS_IdentityCountry", CF::Keep},  {"IDS_IdentityPhone", CF::Keep},
      {"IDS_IdentityWebsite", CF::Keep},  {"IDS_IdentityBirthDate", CF::Keep}, {"IDS_IdentityMobile", CF::Keep},
      {"IDS_IdentityFax", CF::Keep},      {"IDS_IdentityHouseNumber", CF::Keep}};
  static constexpr CF kInformation[] = {{"IDS_InformationText", CF::Hidden}};
  static constexpr CF kECCard[] = {
      {"IDS_ECHolder", CF::Keep},   {"IDS_ECAccountNumber", CF::Keep}, {"IDS_ECBLZ", CF::Keep},
      {"IDS_ECBankName", CF::Keep}, {"IDS_ECBIC", CF::Keep},           {"IDS_ECIBAN", CF::Keep},
      {"IDS_ECCardNumber", CF::Keep}, {"IDS_ECPhone", CF::Hidden},     {"IDS_ECLegitimacyID", CF::Keep},
      {"IDS_ECPIN", CF::Hidden}};
  static constexpr CF kDocument[] = {
      {"IDS_DocumentSize", CF::Hidden}, {"IDS_DocumentFolder", CF::Hidden}, {"IDS_DocumentFile", CF::Hidden}};
  static constexpr CF kPuTTy[] = {{"IDS_PuTTyProtocol", CF::Hidden},
                                  {"IDS_PuTTyKeyFile", CF::Keep},
                                  {"IDS_PuTTyKeyPassword", CF::Keep},
                                  {"IDS_PuTTyPort", CF::Keep}};
  static constexpr CF kTeamViewer[] = {{"IDS_TeamViewerMode", CF::Hidden}};
  switch (kind) {
    case icCreditCard: return kCreditCard;
    case icLicense: return kLicense;
    case icIdentity: return kIdentity;
    case icInformation: return kInformation;
    case icECCard: return kECCard;
    case icDocument: return kDocument;
    case icPuTTy: return kPuTTy;
    case icTeamViewer: return kTeamViewer;
    // An empty span means "no template", and PrepareClassFields then leaves the fields alone. This
    // covers icPassword, icEncryptedFile, icRDP and icCertificate.
    default: return {};
  }
}

// Every "\\" replaced by "\", left to right without overlaps.
std::string ReduceBackslashes(std::string_view text) {
  // After a pair the second backslash is skipped and not looked at again, so three in a row become
  // two, not one.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return out;
}

// Ties go to the even neighbour, as the class library's Round does.
double RoundHalfEven(double x) {
  // Only an exact half takes the second path: 2.5 gives 2 * round(1.25) = 2 and 3.5 gives 2 *
  // round(1.75) = 4, while std::round alone would turn 2.5 into 3.
  const double r = std::round(x);
  if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
  return r;
}

// Accepts lower case only; GetDocumentNameInDB lowers the letters before it asks.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Counts at every depth, either folders or entries. It descends into each item whatever its kind,
// and follows sub-items only, so the states in a history list are not counted.
std::int32_t CountBelow(const TInfo2Items& items, bool folders) {
  std::int32_t count = 0;
  for (std::size_t i = 0; i < items.Count(); ++i) {
    const TInfo2Item& item = items.Items(i);
    if (item.IsGroup == folders) ++count;
    count += CountBelow(item.SubItems(), folders);
  }
  return count;
}

// The item that holds the collection of item: its folder, or the entry whose history it is.
const TInfo2Item* Holder(const TInfo2Item& item) {
  const TInfo2Items* items = item.Items();
  return items == nullptr ? nullptr : items->Holder();
}

// True when item lies somewhere inside container (below it as a child, or in a history list).
bool IsInside(const TInfo2Item& item, const TInfo2Item& container) {
  // The walk starts at the holder, so an item is not inside itself. It uses Holder and not
  // ParentItem because a state in a history list has to lead back to its entry.
  for (const TInfo2Item* p = Holder(item); p != nullptr; p = Holder(*p)) {
    if (p == &container) return true;
  }
  return false;
}

}  // namespace

void HashSecondPassword(const SecureString& password, std::string& hash, TKey128& key) {
  MakeSecondKey(password, hash, key);
}

// Expects the list to be sorted already and compares without regard to letter case. With "alpha"
// and "Delta" present, "Beta" goes in before "Delta", while "ALPHA" is dropped and the existing
// spelling stays.
void AddSortedUnique(TStrings& list, std::string line) {
  auto& lines = list.Lines;
  for (const auto& existing : lines) {
    if (AnsiSameText(existing, line)) return;
  }
  const auto at = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& existing) { return AnsiCompareText(existing, line) > 0; });
  lines.insert(at, std::move(line));
}

// ---- construction and copying --------------------------------------------------------------

TInfo2Item::TInfo2Item() : TInfo2Item(Now()) {}

TInfo2Item::TInfo2Item(TDateTime created)
    : Created(created),
      FFields(this),
      FSubItems(this),
      FHistoryItems(nullptr) {
  // The history list is built without an owner and only gets a holder. Holder() can therefore
  // climb from an earlier state to its entry, which IsInside and CanMoveTo need, while the owner
  // chain used for paths and dates is kept separate.
  FHistoryItems.SetHolder(this);
}

TInfo2Item::~TInfo2Item() = default;

const TClassInfo& TInfo2Item::StaticClassInfo() {
  using C = TInfo2Item;
  using props::NotStored;
  // AssignTo and CopyPropsTo copy what is listed here, so a field left out is not copied by them.
  // CopyPropsTo picks "Fields", "TANs" and "URLs" by name, so renaming one of these needs the same
  // change there. CDate and InfoClass are written through their setters: setting them by way of
  // the table also raises the dates of parent folders or reshapes the custom fields.
  static const TClassInfo info(
      "TInfo2Item", &TCollectionItem::StaticClassInfo(),
      {props::String("ID", &C::ID),
       props::Boolean("IsGroup", &C::IsGroup),
       props::String("Pass", &C::Pass),
       props::Float<C>(
           "CDate", std::string(type_names::kDateTime), [](const C& c) { return c.CDate(); },
           [](C& c, double v) { c.SetCDate(v); }),
       props::Float<C>(
           "EDate", "TDate", [](const C& c) { return c.EDate; }, [](C& c, double v) { c.EDate = v; }),
       props::String("Login", &C::Login),
       props::String("URL", &C::URL),
       props::String("Comment", &C::Comment),
       props::Integer("Importance", &C::Importance),
       props::String("Template", &C::Template),
       props::ObjectAccessor<C>("Fields", "TPswFields", TPswFields::StaticClassInfo(),
                                [](C& c) -> TPersistent* { return &c.Fields(); }),
       props::ObjectAccessor<C>("SubItems", "TInfo2Items", TInfo2Items::StaticClassInfo(),
                                [](C& c) -> TPersistent* { return &c.SubItems(); }),
       props::ObjectAccessor<C>("TANs", "TTANItems", TTANItems::StaticClassInfo(),
                                [](C& c) -> TPersistent* { return &c.TANs(); }),
       NotStored(props::Ordinal<C>(
           "Expired", TTypeKind::tkEnumeration, ordinal_types::Boolean(), [](const C& c) { return c.Expired(); },
           [](C& c, bool v) { c.SetExpired(v); }, props::kNoDefault)),
       NotStored(props::Integer("Group", &C::Group)),
       NotStored(props::Boolean("UseCustomImage", &C::UseCustomImage)),
       NotStored(props::Boolean("UseCustomImageFile", &C::UseCustomImageFile)),
       NotStored(props::Integer("CustomImageIndex", &C::CustomImageIndex)),
       NotStored(props::String("URLMask", &C::URLMask)),
       props::Enum("ACM", ordinal_types::AutoCompleteMethod(), &C::ACM),
       props::Integer("ImageIndex", &C::ImageIndex),
       props::Boolean("ImageCustom", &C::ImageCustom),
       NotStored(props::Cardinal("ImageCRC", &C::ImageCRC)),
       props::String("ParamStr", &C::ParamStr),
       props::String("Category", &C::Category),
       props::String("CustomBrowser", &C::CustomBrowser),
       props::ObjectAccessor<C>("Attachments", "TAttachments", TAttachments::StaticClassInfo(),
                                [](C& c) -> TPersistent* { return &c.Attachments(); }),
       props::ObjectAccessor<C>("HistoryItems", "TInfo2Items", TInfo2Items::StaticClassInfo(),
                                [](C& c) -> TPersistent* { return &c.HistoryItems(); }),
       props::Integer("KeepHistory", &C::KeepHistory),
       NotStored(props::String("WebFormData", &C::WebFormData)),
       props::DateTime("Created", &C::Created),
       props::DateTime("LastAccessed", &C::LastAccessed),
       props::Integer("UsageCount", &C::UsageCount),
       props::String("FingerPrint", &C::FingerPrint),
       props::Ordinal<C>(
           "InfoClass", TTypeKind::tkEnumeration, ordinal_types::InfoClass(), [](const C& c) { return c.InfoClass(); },
           [](C& c, TInfoClass v) { c.SetInfoClass(v); }, props::kNoDefault),
       props::Boolean("DoNotAddon", &C::DoNotAddon),
       props::Boolean("MarkAsSafe", &C::MarkAsSafe),
       props::Integer("RndType", &C::RndType),
       props::StoredWhen<C>(props::String("RndCustom", &C::RndCustom),
                            [](const C& c) { return c.IsRndCustomStored(); }),
       props::StoredWhen<C>(props::String("SourceID", &C::SourceID), [](const C& c) { return c.IsSourceIDStored(); }),
       props::Strings("URLs", &C::URLs),
       NotStored(props::Cardinal("AccessAllowFlag", &C::AccessAllowFlag)),
       NotStored(props::Cardinal("AccessDenyFlag", &C::AccessDenyFlag)),
       props::Boolean("SafeMode", &C::SafeMode),
       props::String("LoginId", &C::LoginId),
       props::String("PassId", &C::PassId),
       props::String("Tags", &C::Tags),
       props::String("Author", &C::Author),
       props::String("DeletedBy", &C::DeletedBy),
       props::String("OwnerID", &C::OwnerID),
       props::String("WarnMsg", &C::WarnMsg),
       props::Byte("WarnLvl", &C::WarnLvl),
       props::String("WarnVerify", &C::WarnVerify),
       props::Boolean("ServerRqrd", &C::ServerRqrd),
       props::String("Secret", &C::Secret),
       props::Boolean("SecondEye", &C::SecondEye),
       props::String("Hash", &C::Hash)},
      props::Factory<C>());
  return info;
}

void TInfo2Item::AssignTo(TPersistent& dest) const {
  auto* item = dynamic_cast<TInfo2Item*>(&dest);
  // A wrong target class raises here, whereas CopyPropsTo returns without a word.
  if (item == nullptr) throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
  if (item == this) return;
  if (IsInside(*this, *item) || IsInside(*item, *this)) {
    // Copying between an item and one inside it (a child, or a state in its history, as when
    // an earlier state is restored) would free or grow the source while it is read: copy
    // through a detached item.
    TInfo2Item copy;
    // The detached copy belongs to no collection, so neither of the two steps reads from something
    // it is overwriting.
    AssignPublished(*this, copy);
    AssignPublished(copy, *item);
    return;
  }
  AssignPublished(*this, *item);
}

void TInfo2Item::CopyPropsTo(TPersistent& dest) const {
  auto* item = dynamic_cast<TInfo2Item*>(&dest);
  if (item == nullptr || item == this) return;
  // Of the object properties only these three pass the filter; sub-items, attachments and history
  // are left out. A history state therefore has no children and no history of its own, which keeps
  // the lists from nesting deeper with each change.
  AssignPublished(*this, *item, [](const TPropInfo& prop) {
    return prop.kind != TTypeKind::tkClass || prop.name == "Fields" || prop.name == "TANs" || prop.name == "URLs";
  });
}

void TInfo2Item::AddToHistory(TInfo2Items& items) const {
  // Climbs from folder to folder to the outermost collection and asks its document for the limit.
  // An item in no collection, or one without a document, has no limit: the state is simply added.
  if (const TInfo2Items* root = Items()) {
    while (root->GetOwner() != nullptr && root->GetOwner()->Items() != nullptr) root = root->GetOwner()->Items();
    if (const IEntryDocument* document = root->PassFile()) {
      // Room is made before the new state is added. With a limit of 3 and three states present,
      // the one at index 0, the oldest, is deleted, two remain, and the addition brings the list
      // back to three.
      const std::int32_t max_history = document->GetMaxHistory();
      if (max_history < 1) {
        // The database keeps no earlier states.
        items.Clear();
        return;
      }
      while (items.Count() > static_cast<std::size_t>(max_history - 1)) items.Delete(0);
    }
  }
  CopyPropsTo(items.Add());
}

// ---- setters -------------------------------------------------------------------------------

void TInfo2Item::SetCDate(TDateTime value) {
  FCDate = value;
  // Carries a newer change date up through the folders and stops at the first one that is not
  // older. With value 45010, a folder at 45005 becomes 45010, and if its parent has 45020 the walk
  // ends there; folders above that are not looked at.
  for (TInfo2Item* folder = ParentItem(); folder != nullptr && folder->FCDate < value; folder = folder->ParentItem()) {
    folder->FCDate = value;
  }
}

// The expiry day itself still counts as valid. With EDate 45000 the entry is not expired at
// 45000.9, because the floor is 45000, and is expired from 45001.0 on.
bool TInfo2Item::Expired() const { return std::floor(Now()) > EDate; }

void TInfo2Item::SetInfoClass(TInfoClass value) {
  if (value == FInfoClass) return;
  PrepareClassFields(value);
  FInfoClass = value;
}

// Brings the field list to the length of the template, then renames by position. Going from the
// ten credit card fields to the four of icPuTTy deletes the last six; the first four get new names
// and keep their stored values.
void TInfo2Item::PrepareClassFields(TInfoClass value) {
  const auto names = ClassFields(value);
  if (names.empty()) return;
  TPswFields& fields = Fields();
  while (fields.Count() > names.size()) fields.Delete(fields.Count() - 1);
  while (fields.Count() < names.size()) fields.Add();
  for (std::size_t i = 0; i < names.size(); ++i) {
    TPswField& field = fields.Items(i);
    field.name = names[i].name;
    if (names[i].visibility == CF::Hidden) field.Visible = false;
    if (names[i].visibility == CF::Shown) field.Visible = true;
  }
}

void TInfo2Item::SetCollection(TCollection* value) {
  TCollection* old = Collection();
  if (old != value) {
    auto* old_items = dynamic_cast<TInfo2Items*>(old);
    auto* new_items = dynamic_cast<TInfo2Items*>(value);
    // Only a move from one collection to another touches SourceID; first insertion and removal
    // leave it alone, so a loaded value survives. Moving into the trash records the fingerprint of
    // the old parent folder, and any other move clears it. An item that had no parent folder gets
    // an empty SourceID.
    if (old != nullptr && value != nullptr) {
      const TInfo2Item* old_parent = old_items != nullptr ? old_items->GetOwner() : nullptr;
      SourceID = (new_items != nullptr && new_items->IsTrash() && old_parent != nullptr) ? old_parent->FingerPrint
                                                                                         : std::string();
    }
    if (new_items != nullptr) {
      FSubItems.SetPassFile(new_items->PassFile());
      if (old == nullptr) FHistoryItems.SetPassFile(new_items->PassFile());
    }
    // The cached text belongs to the old place; GetOriginalLoocation builds it again when it is
    // next asked for.
    FOriginalLocation.clear();
  }
  // This comes last because the code above still needs the old collection to find the former
  // parent.
  TCollectionItem::SetCollection(value);
}

// ---- protected texts -----------------------------------------------------------------------

std::string TInfo2Item::GetLogin() const { return UnprotectString(Login); }
// Login, URL, comment and web form data do not depend on the second password, which is why
// ModifySecondKey has no need to encrypt them again.
void TInfo2Item::SetLogin(std::string_view value) { Login = ProtectString(value); }
std::string TInfo2Item::GetURL() const { return UnprotectString(URL); }
void TInfo2Item::SetURL(std::string_view value) { URL = ProtectString(value); }
std::string TInfo2Item::GetComment() const { return UnprotectString(Comment); }
void TInfo2Item::SetComment(std::string_view value) { Comment = ProtectString(value); }
std::string TInfo2Item::GetWebForm() const { return UnprotectString(WebFormData); }
void TInfo2Item::SetWebForm(std::string_view value) { WebFormData = ProtectString(value); }

// False both when the entry has no second password and when its key is not in the cache; callers
// that must tell these apart have to look at Hash.
bool TInfo2Item::SecondKey(TKey128& key) const { return !Hash.empty() && SecondKeyCache().TryGetValue(Hash, key); }

std::string TInfo2Item::GetPass() const {
  // A null pointer selects the string key, so without a cached key the text is tried with that
  // one.
  TKey128 key{};
  return UnprotectStringWithKey(Pass, SecondKey(key) ? &key : nullptr);
}

void TInfo2Item::SetPass(std::string_view value) {
  TKey128 key{};
  Pass = ProtectStringWithKey(value, SecondKey(key) ? &key : nullptr);
}

// ---- second password -----------------------------------------------------------------------

bool TInfo2Item::CheckSecondKey(const SecureString& password) {
  // Any exception on the way, from deriving the key or from decrypting, is reported as a wrong
  // password.
  try {
    std::string hash;
    TKey128 key{};
    HashSecondPassword(password, hash, key);
    // With a stored hash the comparison alone decides and nothing is decrypted. A match also
    // caches the key, so GetPass can use it from then on.
    if (!Hash.empty()) {
      if (hash.empty() || !SameTextAscii(Hash, hash)) return false;
      SecondKeyCache().Add(hash, key);
      return true;
    }
    if (IsGroup && !SecondEye) return true;
    // Without a hash, one protected text has to serve as proof: the password or, if that is empty,
    // the first field with a value. Fields are tried for icPassword only, since other kinds keep
    // theirs under the string key. If there is no text at all, the password is accepted and no
    // hash is stored.
    const std::string* text = Pass.empty() ? nullptr : &Pass;
    if (text == nullptr && InfoClass() == icPassword) {
      for (std::size_t i = 0; i < Fields().Count(); ++i) {
        if (!Fields().Items(i).Value.empty()) {
          text = &Fields().Items(i).Value;
          break;
        }
      }
    }
    if (text != nullptr) {
      std::string plain;
      const bool decrypted = TryUnprotectStringStrict(*text, key, plain);
      // Only the success of the decryption matters here, so the plain text is wiped at once,
      // before either result is acted on.
      WipeString(plain);
      if (!decrypted) return false;
      // The text opened with the derived key, so the missing hash is filled in and later checks
      // can take the short path above.
      Hash = hash;
      if (!hash.empty()) SecondKeyCache().Add(hash, key);
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool TInfo2Item::ModifySecondKey(const TKey128* old_key, const SecureString& new_password) {
  try {
    std::string hash;
    TKey128 key{};
    HashSecondPassword(new_password, hash, key);
    return ModifySecondKey(old_key, hash, key);
  } catch (...) {
    return false;
  }
}

// Works in two phases: every text is first decrypted and encrypted again into side buffers, and
// only then are the stored texts replaced. If one text cannot be decrypted, the result is false
// and the entry is unchanged. An entry that has a second password needs old_key.
bool TInfo2Item::ModifySecondKey(const TKey128* old_key, const std::string& new_hash, const TKey128& new_key) {
  if (Hash.empty()) {
    old_key = nullptr;  // without a second password every field is under the string key
  } else if (old_key == nullptr) {
    return false;
  }
  // Pass has its place in the list for all kinds, the custom fields only for icPassword. The
  // vector holds pointers into the fields, so the field list must not change until the swap is
  // done.
  std::vector<std::string*> texts{&Pass};
  if (InfoClass() == icPassword) {
    for (std::size_t i = 0; i < Fields().Count(); ++i) texts.push_back(&Fields().Items(i).Value);
  }
  std::vector<std::string> plain(texts.size());
  std::vector<std::string> fresh(texts.size());
  auto wipe_all = [&] {
    for (auto& p : plain) WipeString(p);
  };
  try {
    const TKey128& string_key = Deployment().string_key;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // A field may still be under the string key (written while the key was not cached); it
      // must decrypt strictly under one of the two, or nothing changes.
      const bool decrypted = (old_key != nullptr && TryUnprotectStringStrict(*texts[i], *old_key, plain[i])) ||
                             TryUnprotectStringStrict(*texts[i], string_key, plain[i]);
      if (!decrypted) {
        wipe_all();
        return false;
      }
    }
    // An empty new hash means that the second password is being removed, so the texts go back
    // under the string key and new_key is ignored.
    const TKey128& key = new_hash.empty() ? string_key : new_key;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // An empty text is not encrypted; its slot in fresh stays empty, and so an empty field
      // remains recognisable as empty.
      if (!plain[i].empty()) fresh[i] = CryptString(plain[i], key.data(), key.size(), true);
    }
  } catch (...) {
    wipe_all();
    return false;
  }
  wipe_all();
  for (std::size_t i = 0; i < texts.size(); ++i) texts[i]->swap(fresh[i]);
  Hash = new_hash;
  // The caller has just given the new password: its fields must stay readable.
  if (!new_hash.empty()) SecondKeyCache().Add(new_hash, new_key);
  return true;
}

// ---- places and identity -------------------------------------------------------------------

TInfo2Items* TInfo2Item::Items() const { return dynamic_cast<TInfo2Items*>(Collection()); }

// The document is reached through the collection, so a detached item has none and callers must
// expect nullptr.
IEntryDocument* TInfo2Item::Document() const {
  const TInfo2Items* items = Items();
  return items == nullptr ? nullptr : items->PassFile();
}

TInfo2Item* TInfo2Item::ParentItem() const {
  const TInfo2Items* items = Items();
  return items == nullptr ? nullptr : items->GetOwner();
}

std::string TInfo2Item::FullPath() const {
  std::vector<const TInfo2Item*> chain;
  for (const TInfo2Item* p = this; p != nullptr; p = p->ParentItem()) chain.push_back(p);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // A separator goes before each part except the outermost. For an unnamed top item with "Bank"
    // and "Card" below it, the result is "\Bank\Card".
    if (!path.empty() || it != chain.rbegin()) path += '\\';
    path += (*it)->ID;
  }
  return ReduceBackslashes(path);
}

std::string TInfo2Item::GetLocation() const {
  std::vector<const TInfo2Item*> chain;
  for (const TInfo2Item* p = ParentItem(); p != nullptr; p = p->ParentItem()) chain.push_back(p);
  // The location names the folders only and ends in a backslash. An unnamed top folder would give
  // two in a row at the start, which the reduction at the end makes one; an item without a parent
  // gives just "\".
  std::string location = "\\";
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    location += (*it)->ID;
    location += '\\';
  }
  return ReduceBackslashes(location);
}

TInfo2Items* TInfo2Item::GetOriginalCollection() const {
  const TInfo2Items* items = Items();
  // Only an item lying directly in a trash collection with a document has an original place;
  // otherwise the result is nullptr.
  if (items == nullptr || !items->IsTrash() || items->PassFile() == nullptr) return nullptr;
  TInfo2Items& root = items->PassFile()->GetPasswords();
  if (!SourceID.empty()) {
    if (TInfo2Item* folder = root.FindByFinger(SourceID, true)) return &folder->SubItems();
  }
  // The root list is the fallback when no source folder was recorded or when that folder can no
  // longer be found.
  return &root;
}

std::string TInfo2Item::GetOriginalLoocation() {
  // Built once and kept until SetCollection clears it. A folder "Work" at the top gives "\" +
  // "Work" = "\Work". When the original place is a list without an owner the result stays empty
  // and is looked up again on each call.
  if (FOriginalLocation.empty()) {
    const TInfo2Items* original = GetOriginalCollection();
    if (original != nullptr && original->GetOwner() != nullptr) {
      FOriginalLocation = original->GetOwner()->GetLocation() + original->GetOwner()->ID;
    }
  }
  return FOriginalLocation;
}

std::string TInfo2Item::GetOwnerID() const {
  // The nearest owner wins: the item's own OwnerID first, then that of each parent folder going
  // up, and finally the document's.
  for (const TInfo2Item* p = this; p != nullptr; p = p->ParentItem()) {
    if (!p->OwnerID.empty()) return p->OwnerID;
  }
  const IEntryDocument* document = Document();
  return document == nullptr ? std::string() : document->GetOwnerID();
}

std::string TInfo2Item::GetDocumentNameInDB() const {
  std::string name;
  name.reserve(32);
  for (const char c : FingerPrint) {
    if (c == '-') continue;
    name += AsciiLowerChar(c);
  }
  // The name must be exactly 32 hex digits once the dashes are gone, as with a 36-character
  // identifier that has four dashes. Anything else, such as surrounding braces or an empty
  // fingerprint, raises and yields no name.
  if (name.size() != 32 || !std::all_of(name.begin(), name.end(), IsHexDigit)) {
    throw EKXException("The entry has no valid fingerprint for a stored document.");
  }
  return name;
}

void TInfo2Item::MoveTo(TInfo2Items& target) {
  TInfo2Items* items = Items();
  if (items == nullptr) throw EKXException("The entry is in no collection.");
  // Has to come before CanMoveTo, which also refuses the item's own collection; without this line
  // a move to the same place would raise the error about folders instead of doing nothing.
  if (items == &target) return;
  if (!CanMoveTo(target)) throw EKXException("A folder cannot be moved into itself.");
  items->MoveItem(static_cast<std::size_t>(Index()), target);
}

bool TInfo2Item::CanMoveTo(const TInfo2Items& target) const {
  if (Items() == &target) return false;
  // Starts at the holder of the target and climbs. Meeting this item on the way means the target
  // lies in its own subtree or history, and the move would cut that part off from the tree.
  for (const TInfo2Item* p = target.Holder(); p != nullptr; p = Holder(*p)) {
    if (p == this) return false;
  }
  return true;
}

// ---- counters and use ----------------------------------------------------------------------

std::int32_t TInfo2Item::GetPasswordsCount() const { return CountBelow(SubItems(), false); }

std::int32_t TInfo2Item::GetGroupsCount() const { return CountBelow(SubItems(), true); }

std::int32_t TInfo2Item::UsageFrequency() const {
  // Whole days between now and the creation, counted in milliseconds as the class library does.
  const double span_ms = std::round(std::fabs(Now() - Created) * 86'400'000.0);
  const double days = std::floor(span_ms / 86'400'000.0);
  // Uses per day in percent, with the first day counted as one so that the divisor is not zero.
  // One use on the day of creation gives 100 and level 4; three uses after nine full days give 3 *
  // 100 / 10 = 30 and level 2.
  const double v = RoundHalfEven(static_cast<double>(UsageCount) * 100.0 / (days + 1.0));
  if (v <= 20) return 1;
  if (v <= 50) return 2;
  if (v <= 90) return 3;
  if (v <= 150) return 4;
  return 5;
}

TAutoCompleteMethod TInfo2Item::GetACM() const { return ACM != acDefault ? ACM : acKbd; }

bool TInfo2Item::IsURLMatches(std::string_view url) const {
  // The stored address is unprotected only if there is one, so an empty URL does not match by
  // itself; the masks in URLs are then tried one after another.
  if (!URL.empty() && SameURL(url, GetURL())) return true;
  return std::any_of(URLs.Lines.begin(), URLs.Lines.end(),
                     [&](const std::string& mask) { return MatchesMask(url, mask); });
}

void TInfo2Item::UpdateImage(const TIconItems& icons) {
  // Reset first, so that each early return leaves 0 for "no usable custom icon": none chosen, an
  // index outside the list, or a hidden icon. The test for a negative index has to precede the
  // cast to an unsigned type.
  ImageCRC = 0;
  if (!ImageCustom || ImageIndex < 0 || static_cast<std::size_t>(ImageIndex) >= icons.Count()) return;
  const TIconItem& icon = icons.Items(static_cast<std::size_t>(ImageIndex));
  if (!icon.Hidden) ImageCRC = icon.CRC;
}

// The property table asks this before storing SourceID, which has a meaning only while the item
// lies in the trash.
bool TInfo2Item::IsSourceIDStored() const {
  const TInfo2Items* items = Items();
  return items != nullptr && items->IsTrash();
}

}  // namespace kx
