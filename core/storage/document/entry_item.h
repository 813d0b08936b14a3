#pragma once
// TInfo2Item: one entry or folder of a database document. A folder is an item whose IsGroup is
// set; its children live in SubItems. An entry keeps its earlier states in HistoryItems. The
// user name, password, URL, comment, captured web form and custom-field values are held
// protected and become plain text only through the Get/Set accessors.
//
// Second passwords: an entry (or a folder, for its check) may carry the check value of a second
// password in Hash. Its password and, for a password entry, its custom fields are then protected
// under the 16-byte key of that password, which SecondKeyCache holds once the password has been
// verified by CheckSecondKey.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/date_time.h"
#include "core/base/secure_string.h"
#include "core/base/key_types.h"
#include "core/storage/classlib/property_descriptors.h"
#include "core/storage/document/attachments.h"
#include "core/storage/document/entry_fields.h"
#include "core/storage/document/entry_items.h"

namespace kx {

class TIconItems;
class IEntryDocument;

// The kinds of entry, stored as ordinals.
enum TInfoClass : std::uint8_t {
  icPassword = 0,
  icCreditCard = 1,
  icLicense = 2,
  icIdentity = 3,
  icInformation = 4,
  icECCard = 5,
  icEncryptedFile = 6,
  icDocument = 7,
  icRDP = 8,
  icPuTTy = 9,
  icTeamViewer = 10,
  icCertificate = 11,
};

enum TAutoCompleteMethod : std::uint8_t { acDefault = 0, acCP1 = 1, acCP2 = 2, acKbd = 3, acObf = 4, acWM1 = 5 };

namespace ordinal_types {
const TOrdinalType& InfoClass();
const TOrdinalType& AutoCompleteMethod();
}  // namespace ordinal_types

// EDate of an entry that never expires.
inline constexpr TDateTime kNeverExpires = 2147483647.0;

// The check value and key of a second password (MakeSecondKey): the lower-case hexadecimal
// SHA-1 of the UTF-8 password and the 16-byte legacy hash of its ANSI bytes; an empty password
// gives an empty check value and a zero key.
void HashSecondPassword(const SecureString& password, std::string& hash, TKey128& key);

// Inserts line into a sorted list unless a line equal ignoring letter case is there (the
// class library's sorted list that ignores duplicates).
void AddSortedUnique(TStrings& list, std::string line);

class TInfo2Item : public TCollectionItem {
public:
  TInfo2Item();
  // Created at created instead of now.
  explicit TInfo2Item(TDateTime created);
  ~TInfo2Item() override;
  TInfo2Item(const TInfo2Item&) = delete;
  TInfo2Item& operator=(const TInfo2Item&) = delete;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Copies every published property in declaration order through the setters (protected texts
  // stay protected; Fields, SubItems, TANs, Attachments, HistoryItems and URLs through their
  // own copy); InfoClass comes after Fields and adapts the copied list. Other classes raise
  // EConvertError.
  void AssignTo(TPersistent& dest) const override;
  // The same copy, of the object properties only Fields, TANs and URLs; nothing when dest is no
  // TInfo2Item.
  void CopyPropsTo(TPersistent& dest) const;
  // Appends a copy of this entry (CopyPropsTo) to items, first dropping the oldest copies so
  // that at most the document's MaxHistory remain. A MaxHistory below 1 keeps no history.
  void AddToHistory(TInfo2Items& items) const;

  // ---- published properties (declaration order) ----
  std::string ID;
  bool IsGroup = false;
  std::string Pass;  // protected
  TDateTime CDate() const { return FCDate; }
  // Stores the time and raises each owning folder's CDate that is earlier.
  void SetCDate(TDateTime value);
  TDateTime EDate = kNeverExpires;
  std::string Login;    // protected
  std::string URL;      // protected
  std::string Comment;  // protected
  std::int32_t Importance = 1;
  std::string Template;
  TPswFields& Fields() const { return FFields; }
  TInfo2Items& SubItems() const { return FSubItems; }
  TTANItems& TANs() const { return FTANs; }
  // Today is later than EDate.
  bool Expired() const;
  void SetExpired(bool value) { FExpired = value; }
  std::int32_t Group = 0;
  bool UseCustomImage = false;
  bool UseCustomImageFile = false;
  std::int32_t CustomImageIndex = 0;
  std::string URLMask;
  TAutoCompleteMethod ACM = acDefault;
  std::int32_t ImageIndex = -1;
  bool ImageCustom = false;
  std::uint32_t ImageCRC = 0;
  std::string ParamStr;
  std::string Category;
  std::string CustomBrowser;
  TAttachments& Attachments() const { return FAttachments; }
  TInfo2Items& HistoryItems() const { return FHistoryItems; }
  std::int32_t KeepHistory = 2;
  std::string WebFormData;  // protected
  TDateTime Created = 0;    // the time of construction
  TDateTime LastAccessed = 0;
  std::int32_t UsageCount = 0;
  std::string FingerPrint;
  TInfoClass InfoClass() const { return FInfoClass; }
  // Changing the kind first adapts Fields to the kind's template (names, count, visibility;
  // values kept). The same kind again changes nothing.
  void SetInfoClass(TInfoClass value);
  // For readers of stored documents: the kind as stored, without adapting Fields; once the
  // fields are in, FitFieldsToClass fits the list to the kind.
  void LoadInfoClass(TInfoClass value) { FInfoClass = value; }
  void FitFieldsToClass() { PrepareClassFields(FInfoClass); }
  bool DoNotAddon = false;
  bool MarkAsSafe = false;
  std::int32_t RndType = 1;
  std::string RndCustom;  // stored only while RndType > 2
  std::string SourceID;   // stored only in a recycle bin
  TStrings URLs;          // sorted, duplicates ignored (AddSortedUnique)
  std::uint32_t AccessAllowFlag = 0;
  std::uint32_t AccessDenyFlag = 0;
  bool SafeMode = false;
  std::string LoginId;
  std::string PassId;
  std::string Tags;
  std::string Author;
  std::string DeletedBy;
  std::string OwnerID;
  std::string WarnMsg;
  std::uint8_t WarnLvl = 0;
  std::string WarnVerify;
  bool ServerRqrd = false;
  std::string Secret;
  bool SecondEye = false;
  std::string Hash;  // check value of the second password; empty: none

  // ---- public, never stored ----
  // The edit lock of the server: the holder's name, identifier and address, and the moment of
  // locking in milliseconds of the monotonic clock.
  std::string LockedBy;
  std::string LockedUserID;
  std::int64_t LockedAt = 0;
  std::string LockedIP;
  std::weak_ptr<const void> LockedClient;  // the user object holding the lock, not owned
  std::int32_t Tag = 0;
  bool Allow = false;
  // The reader gave the entry a new fingerprint because the stored one was missing or invalid.
  bool FingerPrintRenewed = false;

  // ---- protected texts ----
  std::string GetLogin() const;
  void SetLogin(std::string_view value);
  std::string GetURL() const;
  void SetURL(std::string_view value);
  std::string GetComment() const;
  void SetComment(std::string_view value);
  std::string GetWebForm() const;
  void SetWebForm(std::string_view value);
  // Under the cached second-password key when Hash has one; otherwise the string key.
  std::string GetPass() const;
  void SetPass(std::string_view value);
  // Copies the cached key of Hash into key; false when Hash is empty or has no cached key.
  bool SecondKey(TKey128& key) const;

  // ---- second password ----
  // True when the password fits or nothing needs checking. With a Hash: the password's check
  // value must equal it. Without one, an entry (or a folder marked SecondEye) whose password,
  // or else first non-empty custom field of a password entry, decrypts strictly under the
  // password's key takes its check value as Hash. Only a strict success records anything; the
  // derived key then goes into SecondKeyCache.
  bool CheckSecondKey(const SecureString& password);
  // Re-protects the password and, for a password entry, the custom fields under a new second
  // password (empty: none, the string key). old_key is the key of the current second password,
  // derived from a password the caller has just verified; it is ignored when the entry has no
  // second password, and nullptr for an entry that has one changes nothing.
  // Every field is first decrypted strictly under the old key (a field still under the string
  // key is accepted too); any failure changes nothing and returns false. On success Hash
  // becomes the new check value and the new key is cached.
  bool ModifySecondKey(const TKey128* old_key, const SecureString& new_password);
  bool ModifySecondKey(const TKey128* old_key, const std::string& new_hash, const TKey128& new_key);

  // ---- places and identity ----
  // The collection the item is in, or nullptr.
  TInfo2Items* Items() const;
  // The document of the item's collection, or nullptr.
  IEntryDocument* Document() const;
  // The folder that owns the item's collection, or nullptr.
  TInfo2Item* ParentItem() const;
  // The IDs of the ancestors and the item joined by "\", each "\\" then reduced to "\".
  std::string FullPath() const;
  // "\" followed by each ancestor's ID and "\", each "\\" then reduced to "\".
  std::string GetLocation() const;
  // In a recycle bin: the SubItems of the folder the item came from, or the document's root;
  // nullptr elsewhere.
  TInfo2Items* GetOriginalCollection() const;
  // The location and name of that folder; empty for the root (the spelling is the system's).
  std::string GetOriginalLoocation();
  // The first non-empty OwnerID of the item and its ancestors, else the document's.
  std::string GetOwnerID() const;
  // The name of the item's stored document: FingerPrint in lower case without "-". Raises
  // EKXException unless that gives exactly 32 hexadecimal digits, so that a fingerprint sent by
  // a client can never become a path.
  std::string GetDocumentNameInDB() const;
  // Moves the item to the end of target (the class library's Collection := target). The item
  // must be in a collection.
  void MoveTo(TInfo2Items& target);
  // False when target is the item's own collection or lies inside the item.
  bool CanMoveTo(const TInfo2Items& target) const;

  // ---- counters and use ----
  // Entries (non-folders) and folders anywhere below the item.
  std::int32_t GetPasswordsCount() const;
  std::int32_t GetGroupsCount() const;
  // Use per day as a class 1 to 5.
  std::int32_t UsageFrequency() const;
  // ACM, or the default method (acKbd) for acDefault.
  TAutoCompleteMethod GetACM() const;
  // The plain URL equals url after StripURL (letter case ignored), or url matches a mask of
  // URLs.
  bool IsURLMatches(std::string_view url) const;
  // ImageCRC := the CRC of the custom icon in use, else 0.
  void UpdateImage(const TIconItems& icons);

  // Stored-flag predicates.
  bool IsSourceIDStored() const;
  bool IsRndCustomStored() const { return RndType > 2; }

  // ---- rights and seals (entry_rights.cpp) ----
  // Each check walks from the item up to the root: a deny bit on the way wins, an allow bit
  // grants, and the root asks the document's flag for the current user. An item in no
  // collection may do everything but be used; a root without a document, likewise.
  // With check_seal, a seal of another user on the item or a folder above it (status 1 to 3)
  // forbids reading; folders above are always asked with the seal check.
  bool CanRead(bool check_seal) const;
  bool CanModify() const;
  bool CanInsert() const;
  bool CanDelete() const;
  bool CanShare() const;
  bool CanSeal() const;
  bool CanSecondPass() const;
  // Access to the item at all (bit 0x2000): as the checks above, but the root asks the
  // document's read flag, and an item in no collection or under no document cannot be used.
  bool CanUse() const;
  // The seal status of the document's active seal on the item (GetActiveSeal), 0 when none.
  std::uint16_t GetSealStatus() const;
  // Whether the entry can be typed into another program by its keystroke template.
  bool CanAutoComplete() const;

  // ---- web forms (web_forms.cpp) ----
  // Takes over a captured form: the first text-like input fills the user name, the first
  // password input the password, every further input with a value becomes a custom field;
  // Template follows the order. A form from which nothing was taken leaves Template as it is.
  // Parser errors pass to the caller.
  void LoadFromWebForm(std::string_view xml);
  // Writes the current user name, password and custom-field values into the stored form.
  // Never raises: a failure, or a form of 2,048 characters or more, leaves WebFormData empty.
  void UpdateWebForm();
  // Fills a page's form for auto-completion, first by the remembered input names, then in
  // template order; xml becomes the filled form on one line.
  void CompleteWebForm(std::string& xml) const;

protected:
  void SetCollection(TCollection* value) override;

private:
  void PrepareClassFields(TInfoClass value);

  TDateTime FCDate = 0;
  bool FExpired = false;
  TInfoClass FInfoClass = icPassword;
  // Held in the item itself: an entry is one allocation, not six. The accessors hand them out
  // from const items, as the class library's object properties do.
  mutable TPswFields FFields;
  mutable TInfo2Items FSubItems;
  mutable TTANItems FTANs;
  mutable TAttachments FAttachments;
  mutable TInfo2Items FHistoryItems;
  std::string FOriginalLocation;  // cache of GetOriginalLoocation
};

inline TInfo2Item& TInfo2Items::Items(std::size_t index) const {
  return static_cast<TInfo2Item&>(TCollection::Items(index));
}

}  // namespace kx
