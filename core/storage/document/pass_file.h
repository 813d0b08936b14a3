#pragma once
// TPassFile: one password database held in memory. Its entries and folders (Passwords), its
// recycle bin (TrashCan), the database-wide settings and policy values that travel with it, the
// permissions that apply to it and the rights the current user has on it. The XML form it is
// stored and sent in lives in pass_file_xml.h; SaveToStream and LoadFromStream delegate there.
//
// The fingerprint index maps fingerprints to the items of Passwords (not owning them). It is
// rebuilt by Loaded and kept current by the callers that add, move and delete items. It never
// holds two items under one fingerprint: a fingerprint already taken, or one that is not an
// identifier, is refused, so a client cannot take over another item's identity and its rights.
//
// The class takes no lock: one document is used by one thread at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/key_types.h"
#include "core/base/stream.h"
#include "core/storage/classlib/property_descriptors.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/custom_icons.h"
#include "core/storage/document/database_types.h"
#include "core/storage/document/entry_document.h"
#include "core/storage/document/entry_fields.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/entry_items.h"
#include "core/storage/document/generator_templates.h"
#include "core/storage/document/password_history.h"

namespace kx {

// The first keystroke template of every document.
inline constexpr std::string_view kDefaultKeystrokeTemplate = "<USER><TAB><PASS><ENTER>";
inline constexpr std::int32_t kDefaultMaxHistory = 7;
inline constexpr std::int32_t kDefaultRecycleKeepNumber = 1000;

// Identifier texts that come from files and clients: a GUID (braces allowed) or hexadecimal
// digits. Nothing else may be written unescaped into a document.
bool IsIdentifierText(std::string_view text);
// A rights line "identifier=decimal digits".
bool IsRightsLine(std::string_view line);

// The enumerations of the document's published properties, for its component stream.
namespace ordinal_types {
const TOrdinalType& FileLocation();
const TOrdinalType& AuthenticationType();
const TOrdinalType& EncryptionType();
const TOrdinalType& KDFType();
}  // namespace ordinal_types

class TPassFile;

// The writer's filter: the item is written only when allow is still true afterwards.
using TOnExportItemEvent = std::function<void(TPassFile& sender, const TInfo2Item& item, bool& allow)>;
// Where the document reports repairs of what it read (invalid identifiers, duplicate
// fingerprints). The default sink writes to standard error.
using TDocumentLogSink = std::function<void(std::string_view message)>;
void SetDocumentLogSink(TDocumentLogSink sink);
void DocumentLog(std::string_view message);

// A component, so that its published properties (pass_file_properties.cpp) stream it: the
// body of the legacy binary files is a component stream of the document.
class TPassFile final : public IEntryDocument, public TComponent {
public:
  TPassFile();
  ~TPassFile() override;
  TPassFile(const TPassFile&) = delete;
  TPassFile& operator=(const TPassFile&) = delete;

  // Name and Tag of the component, then the 57 properties of the document in declaration
  // order, with their published defaults.
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // ---- IEntryDocument ----
  std::string GetHash() const override { return Hash; }
  std::int32_t GetMaxHistory() const override { return MaxHistory; }
  std::string GetOwnerID() const override { return OwnerID; }
  TInfo2Items& GetPasswords() override { return Passwords; }
  bool GetCanRead() const override { return CanRead; }
  bool GetCanModify() const override { return CanModify; }
  bool GetCanInsert() const override { return CanInsert; }
  bool GetCanDelete() const override { return CanDelete; }
  bool GetCanShare() const override { return CanShare; }
  bool GetCanSeal() const override { return CanSeal; }
  bool GetCanSecondPass() const override { return CanSecondPass; }
  bool GetAccessPolicy() const override { return AccessPolicy; }
  std::string GetUserID() const override { return UserID; }
  const TKVLAccessUsers& GetAccessPermissions() const override { return AccessPermissions; }

  // ---- stored properties ----
  TInfo2Items Passwords;
  TInfo2Items TrashCan;
  TMPHistoryItems MPHistoryItems;
  TStrings Templates;
  std::string FingerPrint;
  TIconItems IconItems;
  TDateTime LastExpiryCheck = 0;
  TPswFields GlobalFields;
  std::int32_t BackupInterval = 0;
  TDateTime LastBackup = 0;
  TDateTime LastModified = 0;  // the time of construction
  TFileLocation BackupLocation = flLocal;
  std::string BackupPath;
  std::string BackupDisplayName;
  TGenTemplates GenTemplates;
  bool LastShowEditPass = false;
  bool KeepHistory = true;
  std::int32_t MaxHistory = kDefaultMaxHistory;
  bool PolicyForce = true;
  bool DictionaryCheck = true;
  std::int32_t PolicyMinLength = 10;
  bool PolicyIncludeAtLeast = true;
  std::int32_t PolicyMinGroups = 3;
  std::int32_t PolicySelectedGroups = 15;
  bool MustUseSecondPass = false;
  bool AccessPolicy = false;
  std::uint32_t AccessRights = 0xFFFFFFFF;
  TDateTime AccessLimitDate = 0;
  TStrings AccessAllow;    // fingerprint=bits
  TStrings AccessDeny;     // fingerprint=bits
  TStrings AccessInclude;  // fingerprints
  TStrings Favorites;
  TStrings SitesToIgnore;  // sorted, duplicates ignored
  TStrings Categories;     // sorted, duplicates ignored
  bool LogAcess = false;   // the system's spelling
  std::string Comments;
  std::string Hint;
  std::int32_t DataFormat = 0;
  TDateTime LastSyncTime = 0;
  TAuthenticationType AuthType = atPasswordOnly;
  bool Compressed = false;
  std::string KXServer;
  TDateTime ServerTime = 0;
  std::int32_t ServerPort = 0;
  std::string ServerUser;
  bool ReasonDelete = false;
  TEncryptionType EncType = TEncryptionType::etAES_ECB;
  TKDFType KDFType = kdfLMD;
  std::int32_t KDFIterations = 0;
  std::int32_t RecycleKeepNumber = kDefaultRecycleKeepNumber;
  std::uint32_t InfoClasses = kAllInfoClasses;
  std::string OwnerID;
  std::string UserID;
  TKVLAccessUsers AccessPermissions;
  std::int32_t ImageIndex = -1;
  bool ImageCustom = false;
  std::string Hash;

  // ---- public, never stored ----
  bool Modified = false;
  bool CanRead = true;
  bool CanModify = true;
  bool CanDelete = true;
  bool CanInsert = true;
  bool CanShare = false;
  bool CanSeal = false;
  bool CanSecondPass = true;
  bool NeedConversion = false;
  bool Offline = false;  // header element "offline"
  std::uint32_t ClientType = 0;
  TOnExportItemEvent OnExportItemEvent;
  // The namespace URI the writer puts on the root element.
  std::string XmlNamespace;
  // The entry check of ApplyAccessRights; unset, the item's own CanUse decides. Tests replace
  // it to look at the stripping alone.
  std::function<bool(const TInfo2Item&)> CanUseCheck;

  // ---- files ----
  // Writes the document at the stream's position (pass_file_xml.h).
  void SaveToStream(Stream& stream, bool encrypt, const TKey256& key);
  // Reads a document from the stream's position to its end; does not run Loaded.
  void LoadFromStream(Stream& stream, const TKey256& key);
  void LoadFromFile(const std::filesystem::path& file_name, const TKey256& key);
  // Saves atomically (temporary file, fsync, rename).
  void SaveToFile(const std::filesystem::path& file_name, bool encrypt, const TKey256& key);
  // The container functions (SaveToZip, ValidateDatabase, LoadPassFileFromZip...) are in
  // core/storage/container/document_container.h.

  // Completes a read: a fingerprint when there is none, the default keystroke template first,
  // SaveAsNew when NeedConversion, the fingerprint index rebuilt (duplicates repaired), and the
  // recycle bin trimmed. A component-stream reader calls it once every property is in.
  void Loaded() override;

  // ---- fingerprint index ----
  // Adds item under its fingerprint. Refused (false) when the fingerprint is empty, not an
  // identifier, or already indexed for another item; never raises.
  bool AddToIndex(TInfo2Item& item) noexcept;
  void DeleteFromIndex(const TInfo2Item* item) noexcept;
  // The indexed item, else the recursive search of Passwords; never the recycle bin.
  TInfo2Item* FindItem(std::string_view finger_print) const;
  // Empties the index (the reader does so together with Passwords).
  void ClearIndex() noexcept { index_.clear(); }
  std::int32_t EntriesCount() const { return static_cast<std::int32_t>(index_.size()); }
  // Entries (not folders) anywhere in Passwords.
  std::int32_t PasswordsCount();

  // ---- rights ----
  // Merges the active permissions not issued by UserID into AccessAllow, AccessDeny and
  // AccessRights, then derives the Can* flags. Without permissions the values stay.
  void UpdateAccessRights();
  // The server's path: the previous caller's state is cleared first, so a user without an
  // active permission gets no rights rather than inheriting them.
  void ResetAccessState();
  void UpdateIncludedFolders();
  void ApplyAccessRights();
  const TKVLAccessRights* GetActiveSeal(const TInfo2Item& item) const;
  void SetReadOnly();
  bool CheckSecondKey(const SecureString& password) noexcept;

  // ---- maintenance ----
  void ApplyRecycleBinSettings();
  void ClearHistory();
  void ClearAttachments();
  void ClearIcons();
  void UpdateTemplates();
  void SaveAsNew();
  void CopyPropsTo(TPassFile& dest) const;
  // Orders Favorites by the names of the entries the lines name (letter case compared after
  // the folded text); a line that names no entry compares equal to every other.
  void SortFavorites(bool ascending);
  // A text dump of the document's structure for support: sizes and counts, never a value.
  void WriteDebug(const std::filesystem::path& file_name) const;

  // Bits of a rights line's value; 0 when absent or not a number.
  static std::uint32_t LineBits(const TStrings& list, std::string_view finger_print);

private:
  void IndexItems(TInfo2Items& items, bool& repaired);
  void ApplyRightsTo(TInfo2Items& items);

  std::unordered_map<std::string, TInfo2Item*> index_;  // key: upper-case fingerprint
};

// A new document read from position 0 of the stream, completed by Loaded.
std::unique_ptr<TPassFile> LoadPassFileFromStream(Stream& stream, const TKey256& key);
std::unique_ptr<TPassFile> LoadPassFileFromFile(const std::filesystem::path& file_name, const TKey256& key);

}  // namespace kx
