/*
 * Describes the administered objects and the mail server settings to the property streaming code:
 * each class gets a stream name, a base class and an ordered list of published properties, and
 * each item class also gets a factory. Most properties are getter and setter pairs that reach
 * through the stream item to its model object, so values pass straight between model and stream.
 * The string lists of users and rules, the device tokens and the rule entries go through buffers
 * in the stream item instead: PrepareWrite fills these before writing, and FinishRead copies them
 * back after reading. FinishRead also clears the modified flag, so it has to run after the last
 * property is set. Names, order and defaults together form the stored format, so a change to one
 * of them affects settings already saved.
 */
#include "core/model/settings_stream.h"

#include <string>

#include "core/base/exceptions.h"
#include "core/base/wipe.h"

namespace kx {
namespace {

// Accessor-built descriptors over the model object of a stream item of class C.

template <class C, class Get, class Set>
TPropInfo Text(std::string name, Get get, Set set) {
  // The getter's result is copied into a new std::string, so get may return a reference, a value
  // or a view. The setter receives its own string and moves it on into the model.
  return props::StringAccessors<C>(
      std::move(name), [get](const C& c) { return std::string(get(c.Obj())); },
      [set](C& c, std::string v) { set(c.Obj(), std::move(v)); });
}

// The optional default has three states: nullopt becomes kNoDefault, false becomes 0 and true
// becomes 1. With no default the value is written whether it is true or false; with one, a value
// equal to it is left out.
template <class C, class Get, class Set>
TPropInfo Bool(std::string name, Get get, Set set, std::optional<bool> def = std::nullopt) {
  return props::Ordinal<C>(
      std::move(name), TTypeKind::tkEnumeration, ordinal_types::Boolean(),
      [get](const C& c) -> bool { return get(c.Obj()); }, [set](C& c, bool v) { set(c.Obj(), v); },
      def ? std::optional<std::int64_t>(*def ? 1 : 0) : props::kNoDefault);
}

// Signed 32-bit property. The default is held as 64 bits, like that of the other ordinals, while
// the value itself passes through the accessors as std::int32_t.
template <class C, class Get, class Set>
TPropInfo Int(std::string name, Get get, Set set, std::optional<std::int64_t> def = props::kNoDefault) {
  return props::Ordinal<C>(
      std::move(name), TTypeKind::tkInteger, ordinal_types::Integer(),
      [get](const C& c) -> std::int32_t { return get(c.Obj()); },
      [set](C& c, std::int32_t v) { set(c.Obj(), v); }, def);
}

// Declared as Cardinal so that a value with the top bit set, such as 2147483648, stays positive.
// There is no default, so 0 is written too.
template <class C, class Get, class Set>
TPropInfo UInt(std::string name, Get get, Set set) {
  return props::Ordinal<C>(
      std::move(name), TTypeKind::tkInteger, ordinal_types::Cardinal(),
      [get](const C& c) -> std::uint32_t { return get(c.Obj()); },
      [set](C& c, std::uint32_t v) { set(c.Obj(), v); }, props::kNoDefault);
}

// The date travels as a plain double; only the type name marks it as a date and time. No default
// is passed here.
template <class C, class Get, class Set>
TPropInfo Date(std::string name, Get get, Set set) {
  return props::Float<C>(
      std::move(name), std::string(type_names::kDateTime), [get](const C& c) { return get(c.Obj()); },
      [set](C& c, double v) { set(c.Obj(), v); });
}

// Fills the descriptor by hand, with separate 64-bit accessors, so values beyond the 32-bit range,
// such as a file size of 5000000000, keep all their digits.
template <class C, class Get, class Set>
TPropInfo Int64(std::string name, Get get, Set set) {
  TPropInfo p;
  p.name = std::move(name);
  p.type_name = std::string(type_names::kInt64);
  p.kind = TTypeKind::tkInt64;
  // The descriptor sees only TPersistent, so the object is first taken back to C and then to its
  // model. get is captured by value because the descriptor outlives this call.
  p.get_int64 = [get](const TPersistent& o) { return static_cast<std::int64_t>(get(props::detail::As<C>(o).Obj())); };
  p.set_int64 = [set](TPersistent& o, std::int64_t v) { set(props::detail::As<C>(o).Obj(), v); };
  return p;
}

// A field of the model object, by member pointer.
#define KX_TEXT(C, NAME, FIELD) \
  Text<C>(NAME, [](const auto& o) -> const std::string& { return o.FIELD; }, [](auto& o, std::string v) { o.FIELD = std::move(v); })
// __VA_OPT__ adds the comma only when a default follows. KX_BOOL(C, "LogAccess", LogAccess, false)
// passes false as the default, while KX_BOOL(C, "WinAuth", WinAuth) passes none and falls back to
// nullopt.
#define KX_BOOL(C, NAME, FIELD, ...) \
  Bool<C>(NAME, [](const auto& o) { return o.FIELD; }, [](auto& o, bool v) { o.FIELD = v; } __VA_OPT__(, ) __VA_ARGS__)
// Takes an optional default in the same way as KX_BOOL. The generic lambdas let one macro serve
// whichever model type C::Obj() returns.
#define KX_INT(C, NAME, FIELD, ...) \
  Int<C>(NAME, [](const auto& o) { return o.FIELD; }, [](auto& o, std::int32_t v) { o.FIELD = v; } __VA_OPT__(, ) __VA_ARGS__)

// The published properties of every administered object, in their order: name, ID (always,
// also when empty, so that an item read back keeps it instead of getting a new one), dates when
// not 0, Disabled and AuthMode always, IsFolder never, the other texts when not empty.
template <class C>
std::vector<TPropInfo> ItemProps() {
  std::vector<TPropInfo> p;
  // The accessors are written against TKVLItem, so the same list works for each stream item whose
  // model object derives from it. The setters are used rather than the fields, so whatever a
  // setter does beyond storing also happens during a load.
  p.push_back(Text<C>("name", [](const TKVLItem& o) { return o.Name(); }, [](TKVLItem& o, std::string v) { o.SetName(std::move(v)); }));
  p.push_back(props::WrittenAtDefault(
      Text<C>("ID", [](const TKVLItem& o) { return o.ID(); }, [](TKVLItem& o, std::string v) { o.SetID(std::move(v)); })));
  // The property stays in the list with a working setter; NotStored only keeps it out of what is
  // written.
  p.push_back(props::NotStored(Bool<C>("IsFolder", [](const TKVLItem& o) { return o.IsFolder(); }, [](TKVLItem& o, bool v) { o.SetIsFolder(v); })));
  p.push_back(Date<C>("Created", [](const TKVLItem& o) { return o.Created(); }, [](TKVLItem& o, double v) { o.SetCreated(v); }));
  p.push_back(Date<C>("LastModified", [](const TKVLItem& o) { return o.LastModified(); }, [](TKVLItem& o, double v) { o.SetLastModified(v); }));
  p.push_back(Date<C>("LastAccessed", [](const TKVLItem& o) { return o.LastAccessed(); }, [](TKVLItem& o, double v) { o.SetLastAccessed(v); }));
  p.push_back(Bool<C>("Disabled", [](const TKVLItem& o) { return o.Disabled(); }, [](TKVLItem& o, bool v) { o.SetDisabled(v); }));
  p.push_back(Text<C>("Description", [](const TKVLItem& o) { return o.Description(); }, [](TKVLItem& o, std::string v) { o.SetDescription(std::move(v)); }));
  p.push_back(Text<C>("Department", [](const TKVLItem& o) { return o.Department(); }, [](TKVLItem& o, std::string v) { o.SetDepartment(std::move(v)); }));
  p.push_back(Text<C>("AdsPath", [](const TKVLItem& o) { return o.AdsPath(); }, [](TKVLItem& o, std::string v) { o.SetAdsPath(std::move(v)); }));
  p.push_back(Text<C>("GUID", [](const TKVLItem& o) { return o.GUID(); }, [](TKVLItem& o, std::string v) { o.SetGUID(std::move(v)); }));
  p.push_back(Text<C>("AzureId", [](const TKVLItem& o) { return o.AzureId(); }, [](TKVLItem& o, std::string v) { o.SetAzureId(std::move(v)); }));
  p.push_back(Text<C>("TenantId", [](const TKVLItem& o) { return o.TenantId(); }, [](TKVLItem& o, std::string v) { o.SetTenantId(std::move(v)); }));
  p.push_back(UInt<C>("AuthMode", [](const TKVLItem& o) { return o.AuthMode(); }, [](TKVLItem& o, std::uint32_t v) { o.SetAuthMode(v); }));
  return p;
}

// Appends b behind a, so the shared properties from ItemProps come before those of the class
// itself. Both lists are taken by value and the descriptors of b are moved across.
template <class C>
std::vector<TPropInfo> Concat(std::vector<TPropInfo> a, std::vector<TPropInfo> b) {
  for (auto& p : b) a.push_back(std::move(p));
  return a;
}

// The "Key" block: 32 bytes; a block of another length is taken as far as it goes.
template <class C, class Has>
TDefinedProperty KeyBlock(Has has) {
  // has is asked per object and decides whether the block is written at all. It plays no part in
  // the reading function, which accepts a block whenever one is present.
  return props::DefineBinary<C>(
      "Key",
      [](const C& c) {
        const TKey256& key = c.Obj().Key();
        // The bytes are handed out in a SecureBytes copy, so the caller doesn't hold a reference
        // into the model's key.
        return SecureBytes(key.begin(), key.end());
      },
      [](C& c, std::span<const Byte> bytes) {
        // Starts from zeros, so a short block leaves a defined remainder: 20 bytes fill the first
        // 20 and the other 12 stay zero. From a block of 40 bytes only the first 32 are taken, and
        // std::min keeps the copy inside both buffers.
        TKey256 key{};
        std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
        c.Obj().SetKey(key);
      },
      has);
}

// assign replaces the earlier lines, so preparing the same item twice doesn't double its list.
void ToStrings(const auto& source, TStrings& dest) {
  dest.Lines.assign(source.begin(), source.end());
}

}  // namespace

// ---- databases ----------------------------------------------------------------------------

const TClassInfo& TFileObjectStreamItem::StaticClassInfo() {
  using C = TFileObjectStreamItem;
  // The function-local static is built once, on the first call, and asking the base class for its
  // info there makes sure the base exists first. Size is written even when 0. AccessUsers hands
  // out the address of the model's own collection, so nested items are read straight into the
  // model and need no buffer. The key block is written for each database, whereas users make it
  // depend on StoresKey().
  static const TClassInfo info(
      "TKVLFileObject", &TCollectionItem::StaticClassInfo(),
      Concat<C>(ItemProps<C>(),
                {
                    props::WrittenAtDefault(Int64<C>("Size", [](const TKVLFileObject& o) { return o.Size; },
                                                     [](TKVLFileObject& o, std::int64_t v) { o.Size = v; })),
                    props::NotStored(KX_TEXT(C, "LockedBy", LockedBy)),
                    props::ObjectAccessor<C>("AccessUsers", "TKVLAccessUsers", TKVLAccessUsers::StaticClassInfo(),
                                             [](C& c) -> TPersistent* { return &c.Obj().AccessUsers; }),
                    props::NotStored(KX_BOOL(C, "BasicAccess", BasicAccess)),
                    KX_BOOL(C, "LogAccess", LogAccess, false),
                    KX_INT(C, "EntriesCount", EntriesCount),
                    KX_BOOL(C, "ReasonDelete", ReasonDelete, false),
                    KX_INT(C, "KeyType", KeyType, 0),
                }),
      props::Factory<C>(), {KeyBlock<C>([](const C&) { return true; })});
  return info;
}

// The setters run during the load, so the flag is cleared afterwards and a database just read
// doesn't count as changed.
void TFileObjectStreamItem::FinishRead() { Obj().SetModified(false); }

const TClassInfo& TFileObjectStreamItems::StaticClassInfo() {
  // The collection adds no properties of its own, hence the empty list; the info supplies the
  // class name and its base.
  static const TClassInfo info("TKVLFileObjects", &TCollection::StaticClassInfo(), {});
  return info;
}

// ---- users ----------------------------------------------------------------------------------

const TClassInfo& TDeviceTokenStreamItem::StaticClassInfo() {
  using C = TDeviceTokenStreamItem;
  // These properties belong to the stream item itself and not to a model object. TUserStreamItem
  // copies them from and to the model's tokens.
  static const TClassInfo info("TKVLTwoFactorDeviceToken", &TCollectionItem::StaticClassInfo(),
                               {props::DateTime("Created", &C::Created), props::String("Value", &C::Value),
                                props::String("Description", &C::Description)},
                               props::Factory<C>());
  return info;
}

const TClassInfo& TDeviceTokenStreamItems::StaticClassInfo() {
  static const TClassInfo info("TKVLTwoFactorDeviceTokens", &TCollection::StaticClassInfo(), {});
  return info;
}

const TClassInfo& TUserStreamItem::StaticClassInfo() {
  using C = TUserStreamItem;
  using U = TKVLUserObject;
  // LockedFiles, MemberOfGroups and TwoFactorTokens point at members of the stream item, so they
  // hold current data only after PrepareWrite. WebSocketMode and WebSocketPort are left out when
  // equal to the default given here, and a user read without them keeps what a new object starts
  // with, so these defaults have to match the initial values in the model. The key block is
  // written only if StoresKey() says so.
  static const TClassInfo info(
      "TKVLUserObject", &TCollectionItem::StaticClassInfo(),
      Concat<C>(ItemProps<C>(),
                {
                    KX_TEXT(C, "FullName", FullName),
                    KX_TEXT(C, "EMail", EMail),
                    KX_TEXT(C, "TelephoneMobile", TelephoneMobile),
                    // Older settings carried the password; it is read and converted at load.
                    props::NotStored(Text<C>("Password", [](const U& o) { return o.Password(); },
                                             [](U& o, std::string v) { o.SetPassword(SecureString(std::move(v))); })),
                    KX_TEXT(C, "PassHash", PassHash),
                    KX_BOOL(C, "NeedVerifyIP", NeedVerifyIP),
                    KX_TEXT(C, "IP", IP),
                    KX_TEXT(C, "IPRangeLow", IPRangeLow),
                    KX_TEXT(C, "IPRangeHigh", IPRangeHigh),
                    KX_BOOL(C, "CannotChangePass", CannotChangePass),
                    KX_BOOL(C, "MustChangePass", MustChangePass),
                    props::NotStored(props::Strings("LockedFiles", &C::LockedFiles)),
                    props::Strings("MemberOfGroups", &C::MemberOfGroups),
                    KX_BOOL(C, "WinAuth", WinAuth),
                    KX_BOOL(C, "AdsSync", AdsSync),
                    props::NotStored(KX_BOOL(C, "CanAccessPanel", CanAccessPanel)),
                    KX_INT(C, "FailedAttempts", FailedAttempts),
                    props::Object("TwoFactorTokens", "TKVLTwoFactorDeviceTokens", &C::TwoFactorTokens),
                    KX_TEXT(C, "TwoFactorSecret", TwoFactorSecret),
                    KX_BOOL(C, "TwoFactorDisabled", TwoFactorDisabled),
                    KX_BOOL(C, "TwoFactorSecretActivated", TwoFactorSecretActivated),
                    KX_BOOL(C, "TwoFactorEmailActivated", TwoFactorEmailActivated),
                    KX_INT(C, "WebSocketMode", WebSocketMode, 0),
                    KX_INT(C, "WebSocketPort", WebSocketPort, kDefaultWebSocketPort),
                    KX_TEXT(C, "PrivateDB", PrivateDB),
                    UInt<C>("ServerRoles", [](const U& o) { return o.ServerRoles; }, [](U& o, std::uint32_t v) { o.ServerRoles = v; }),
                    KX_TEXT(C, "UPN", UPN),
                    KX_TEXT(C, "AzureUPN", AzureUPN),
                    KX_TEXT(C, "AzureType", AzureType),
                }),
      props::Factory<C>(), {KeyBlock<C>([](const C& c) { return c.Obj().StoresKey(); })});
  return info;
}

// Has to run before the properties are written, because the two lists and the tokens are read from
// the buffers filled here. The other properties read the model directly and need no preparation.
void TUserStreamItem::PrepareWrite() {
  const TKVLUserObject& user = Obj();
  ToStrings(user.LockedFiles, LockedFiles);
  ToStrings(user.MemberOfGroups, MemberOfGroups);
  // Without this, writing the same item a second time would append the tokens again: two tokens
  // would become four.
  TwoFactorTokens.Clear();
  for (const auto& token : user.TwoFactorTokens) {
    // The cast relies on the collection creating its items as TDeviceTokenStreamItem.
    auto& item = static_cast<TDeviceTokenStreamItem&>(TwoFactorTokens.Add());
    item.Created = token.Created;
    item.Value = token.Value;
    item.Description = token.Description;
  }
}

// The reverse of PrepareWrite. Each model list is emptied before it is refilled, so the user ends
// up with exactly the buffered entries and nothing the object held before.
void TUserStreamItem::FinishRead() {
  TKVLUserObject& user = Obj();
  user.LockedFiles.Clear();
  for (const auto& line : LockedFiles.Lines) user.LockedFiles.Add(line);
  user.MemberOfGroups.Clear();
  for (const auto& line : MemberOfGroups.Lines) user.MemberOfGroups.Add(line);
  user.TwoFactorTokens.Clear();
  for (std::size_t i = 0; i < TwoFactorTokens.Count(); ++i) {
    const auto& item = TwoFactorTokens.ItemAs<TDeviceTokenStreamItem>(i);
    // Appended as stored: remembering a device again is a refresh, reading is not.
    auto& token = user.TwoFactorTokens.AddToken(item.Value, item.Description);
    // AddToken takes only the value and the description, so the stored date is put in afterwards.
    // token has to be a reference, or the date would go into a copy and be lost.
    token.Created = item.Created;
  }
  // Comes last, after the lists are refilled, so that none of the steps above can leave the user
  // marked as modified.
  user.SetModified(false);
}

const TClassInfo& TUserStreamItems::StaticClassInfo() {
  static const TClassInfo info("TKVLUserObjects", &TCollection::StaticClassInfo(), {});
  return info;
}

// ---- groups ---------------------------------------------------------------------------------

const TClassInfo& TGroupStreamItem::StaticClassInfo() {
  using C = TGroupStreamItem;
  // A group adds a single property to the shared ones. It has no default, so AdsSync is written
  // when false as well.
  static const TClassInfo info("TKVLGroupObject", &TCollectionItem::StaticClassInfo(),
                               Concat<C>(ItemProps<C>(), {KX_BOOL(C, "AdsSync", AdsSync)}), props::Factory<C>());
  return info;
}

void TGroupStreamItem::FinishRead() { Obj().SetModified(false); }

const TClassInfo& TGroupStreamItems::StaticClassInfo() {
  static const TClassInfo info("TKVLGroupObjects", &TCollection::StaticClassInfo(), {});
  return info;
}

// ---- policies -------------------------------------------------------------------------------

namespace {

// Builds the policy properties from data: PolicyPublishedProperties() sets which names appear and
// in what order, and PolicyFieldTable() links each name to its field. Changing the order of the
// published names therefore changes the order in the stored settings.
std::vector<TPropInfo> PolicyProps() {
  using C = TPolicyStreamItem;
  std::vector<TPropInfo> out;
  for (const std::string_view name : PolicyPublishedProperties()) {
    // InfoClasses is an unsigned number with its own accessors on the policy, so it is published
    // as a Cardinal and skips the table lookup and the variant handling below.
    if (name == "InfoClasses") {
      out.push_back(UInt<C>("InfoClasses", [](const TKVLPolicyObject& o) { return o.InfoClasses(); },
                            [](TKVLPolicyObject& o, std::uint32_t v) { o.SetInfoClasses(v); }));
      continue;
    }
    // Each published name other than InfoClasses needs a row with exactly the same name in
    // PolicyFieldTable(), since that row supplies the field the accessors will use.
    TPolicyField field{};
    for (const auto& info : PolicyFieldTable()) {
      if (info.name == name) field = info.field;
    }
    TPropInfo p;
    p.name = std::string(name);
    p.type_name = std::string(type_names::kVariant);
    p.kind = TTypeKind::tkVariant;
    // field is captured by value, so each descriptor keeps its own field after the loop has moved
    // on to the next name.
    p.get_variant = [field](const TPersistent& o) { return props::detail::As<C>(o).Obj().Field(field).Value(); };
    // A value that does not suit the field fails the load (EVariantTypeCastError).
    p.set_variant = [field](TPersistent& o, TVariantValue v) {
      props::detail::As<C>(o).Obj().SetField(field, Variant(std::move(v)));
    };
    out.push_back(std::move(p));
  }
  // The finished list is appended to the shared item properties when the class info is built,
  // which happens once; later calls reuse the same descriptors.
  return out;
}

}  // namespace

const TClassInfo& TPolicyStreamItem::StaticClassInfo() {
  using C = TPolicyStreamItem;
  static const TClassInfo info("TKVLPolicyObject", &TCollectionItem::StaticClassInfo(),
                               Concat<C>(ItemProps<C>(), PolicyProps()), props::Factory<C>());
  return info;
}

void TPolicyStreamItem::FinishRead() { Obj().SetModified(false); }

const TClassInfo& TPolicyStreamItems::StaticClassInfo() {
  static const TClassInfo info("TKVLPolicyObjects", &TCollection::StaticClassInfo(), {});
  return info;
}

// ---- notification rules ---------------------------------------------------------------------

const TClassInfo& TAlertEntryStreamItem::StaticClassInfo() {
  using C = TAlertEntryStreamItem;
  // An entry isn't an administered object and doesn't use ItemProps. Its accessors work on the
  // Entry held inside the stream item, and ID comes before name here, the other way round from the
  // shared list. ID is written even when empty, and IsGroup whether true or false.
  static const TClassInfo info(
      "TKVLAlertEntry", &TCollectionItem::StaticClassInfo(),
      {
          props::WrittenAtDefault(props::StringAccessors<C>(
              "ID", [](const C& c) -> const std::string& { return c.Entry.ID; },
              [](C& c, std::string v) { c.Entry.ID = std::move(v); })),
          props::StringAccessors<C>(
              "name", [](const C& c) -> const std::string& { return c.Entry.name; },
              [](C& c, std::string v) { c.Entry.name = std::move(v); }),
          props::Ordinal<C>(
              "IsGroup", TTypeKind::tkEnumeration, ordinal_types::Boolean(), [](const C& c) { return c.Entry.IsGroup; },
              [](C& c, bool v) { c.Entry.IsGroup = v; }, props::kNoDefault),
          props::StringAccessors<C>(
              "DB", [](const C& c) -> const std::string& { return c.Entry.DB; },
              [](C& c, std::string v) { c.Entry.DB = std::move(v); }),
      },
      props::Factory<C>());
  return info;
}

const TClassInfo& TAlertEntryStreamItems::StaticClassInfo() {
  static const TClassInfo info("TKVLAlertEntries", &TCollection::StaticClassInfo(), {});
  return info;
}

const TClassInfo& TAlertStreamItem::StaticClassInfo() {
  using C = TAlertStreamItem;
  // The three string lists and SelectedEntries are buffers in the stream item, while the other
  // properties reach the model directly. Neither the flags nor AlertType have a default, so false
  // and 0 are written too.
  static const TClassInfo info(
      "TKVLAlertObject", &TCollectionItem::StaticClassInfo(),
      Concat<C>(ItemProps<C>(),
                {
                    KX_INT(C, "AlertType", AlertType),
                    KX_TEXT(C, "Params", Params),
                    props::Strings("Recipients", &C::Recipients),
                    KX_BOOL(C, "WriteJournal", WriteJournal),
                    KX_BOOL(C, "UseSelFiles", UseSelFiles),
                    props::Strings("SelectedFiles", &C::SelectedFiles),
                    KX_BOOL(C, "UseSelUsers", UseSelUsers),
                    props::Strings("SelectedUsers", &C::SelectedUsers),
                    KX_BOOL(C, "UseSelEntries", UseSelEntries),
                    props::Object("SelectedEntries", "TKVLAlertEntries", &C::SelectedEntries),
                }),
      props::Factory<C>());
  return info;
}

// Copies the lists of the rule into the buffers named in the class info. Like its counterpart for
// users, it has to run before the properties are written.
void TAlertStreamItem::PrepareWrite() {
  const TKVLAlertObject& alert = Obj();
  ToStrings(alert.Recipients, Recipients);
  ToStrings(alert.SelectedFiles, SelectedFiles);
  ToStrings(alert.SelectedUsers, SelectedUsers);
  // ToStrings replaces the lines it finds, but Add only appends, so this collection has to be
  // emptied by hand first.
  SelectedEntries.Clear();
  for (const auto& entry : alert.SelectedEntries) {
    // Copies the whole entry in one assignment, so PrepareWrite needs no change when the entry
    // gains a field; the class info does, or the new field won't be stored.
    static_cast<TAlertEntryStreamItem&>(SelectedEntries.Add()).Entry = entry;
  }
}

void TAlertStreamItem::FinishRead() {
  TKVLAlertObject& alert = Obj();
  // The lines replace the model's list as a whole, so a list that arrived empty also empties the
  // one in the rule.
  alert.Recipients = Recipients.Lines;
  alert.SelectedFiles = SelectedFiles.Lines;
  alert.SelectedUsers = SelectedUsers.Lines;
  // Emptied first because the loop appends. Entries go back in buffer order, so the order in the
  // stream is kept.
  alert.SelectedEntries.Clear();
  for (std::size_t i = 0; i < SelectedEntries.Count(); ++i) {
    alert.SelectedEntries.Add(SelectedEntries.ItemAs<TAlertEntryStreamItem>(i).Entry);
  }
  // Follows the last change to the rule, so that reading alone doesn't leave it marked as
  // modified.
  alert.SetModified(false);
}

const TClassInfo& TAlertStreamItems::StaticClassInfo() {
  static const TClassInfo info("TKVLAlertObjects", &TCollection::StaticClassInfo(), {});
  return info;
}

// ---- Azure AD tenants -----------------------------------------------------------------------

const TClassInfo& TAzureTenantStreamItem::StaticClassInfo() {
  using C = TAzureTenantStreamItem;
  // A tenant doesn't use ItemProps either, so it lists its own properties in full, with no name or
  // ID among them. DisplayName is written even when empty; the other texts are left out when
  // empty.
  static const TClassInfo info(
      "TAzureTenant", &TCollectionItem::StaticClassInfo(),
      {
          KX_TEXT(C, "TenantId", TenantId),
          KX_TEXT(C, "ClientId", ClientId),
          KX_TEXT(C, "ClientSecret", ClientSecret),
          KX_TEXT(C, "AccessToken", AccessToken),
          KX_TEXT(C, "RefreshToken", RefreshToken),
          props::WrittenAtDefault(KX_TEXT(C, "DisplayName", DisplayName)),
          Date<C>("LastAccessed", [](const TAzureTenant& o) { return o.LastAccessed; },
                  [](TAzureTenant& o, double v) { o.LastAccessed = v; }),
      },
      props::Factory<C>());
  return info;
}

const TClassInfo& TAzureTenantStreamItems::StaticClassInfo() {
  static const TClassInfo info("TAzureTenants", &TCollection::StaticClassInfo(), {});
  return info;
}

// ---- mail server ----------------------------------------------------------------------------

const TClassInfo& TSMTPSettingsStreamObject::StaticClassInfo() {
  using C = TSMTPSettingsStreamObject;
  // Turns a name and a member pointer into a property: text("SMTPServer",
  // &TSMTPSettings::SMTPServer) reads and writes c.Target().SMTPServer. The inner lambdas capture
  // field by value, so they stay valid after this function returns.
  const auto text = [](std::string name, std::string TSMTPSettings::*field) {
    return props::StringAccessors<C>(
        std::move(name), [field](const C& c) -> const std::string& { return c.Target().*field; },
        [field](C& c, std::string v) { c.Target().*field = std::move(v); });
  };
  // The same for a SecureString field: reading goes through view(), and writing builds a new
  // SecureString from the incoming text and replaces the old one.
  const auto secret = [](std::string name, SecureString TSMTPSettings::*field) {
    return props::StringAccessors<C>(
        std::move(name), [field](const C& c) { return (c.Target().*field).view(); },
        [field](C& c, std::string v) { c.Target().*field = SecureString(std::move(v)); });
  };
  // No default is declared, so each number is written, 0 included, and the stored settings don't
  // depend on the initial values in TSMTPSettings.
  const auto integer = [](std::string name, std::int32_t TSMTPSettings::*field) {
    return props::Ordinal<C>(
        std::move(name), TTypeKind::tkInteger, ordinal_types::Integer(), [field](const C& c) { return c.Target().*field; },
        [field](C& c, std::int32_t v) { c.Target().*field = v; }, props::kNoDefault);
  };
  // Derives from TPersistent and not from TCollectionItem, as the settings are a single object and
  // not an entry in a list. No factory is given, so the caller supplies the stream object, and its
  // Target() has to refer to live settings whenever a property is read or set. UseSSL is a
  // Boolean, but UseTLS is an integer and is streamed as one.
  static const TClassInfo info(
      "TSMTPSettings", &TPersistent::StaticClassInfo(),
      {
          text("SMTPServer", &TSMTPSettings::SMTPServer),
          integer("SMTPPort", &TSMTPSettings::SMTPPort),
          text("SMTPAccount", &TSMTPSettings::SMTPAccount),
          secret("SMTPPassword", &TSMTPSettings::SMTPPassword),
          text("SenderEMail", &TSMTPSettings::SenderEMail),
          text("SenderName", &TSMTPSettings::SenderName),
          integer("AuthenticationType", &TSMTPSettings::AuthenticationType),
          props::Ordinal<C>(
              "UseSSL", TTypeKind::tkEnumeration, ordinal_types::Boolean(), [](const C& c) { return c.Target().UseSSL; },
              [](C& c, bool v) { c.Target().UseSSL = v; }, props::kNoDefault),
          integer("UseTLS", &TSMTPSettings::UseTLS),
          integer("SSLVersion", &TSMTPSettings::SSLVersion),
      });
  return info;
}

}  // namespace kx
