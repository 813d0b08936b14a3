/*
 * Holds the behaviour of a document in memory: loading and saving, an index of entries by
 * fingerprint, the current user's rights, and passes that clean up the entry tree. Loading has two
 * steps: the content is read first, then Loaded() fills in defaults, repairs fingerprints, builds
 * the index and trims the recycle bin. For rights, the permissions are merged into bits and
 * per-item lines, these are written to the items, and what the user cannot use is deleted. index_
 * holds plain pointers into the tree, so an item has to leave the index before it is freed.
 */
#include "core/storage/document/pass_file.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <mutex>

#include "core/base/atomic_file.h"
#include "core/base/deferred_release.h"
#include "core/base/deployment.h"
#include "core/base/exceptions.h"
#include "core/base/fingerprint.h"
#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/storage/crypto/second_key_cache.h"
#include "core/storage/document/entry_rights.h"
#include "core/storage/document/pass_file_xml.h"

namespace kx {

namespace {

// Documents of this many entries and more are freed by the releaser's thread.
constexpr std::size_t kReleaseLaterFrom = 1000;

// What a large document's entries are: its two lists and the index over them, freed together.
struct EntryGraph {
  // The lists stand before the index so that the index, which only points into them, is destroyed
  // first.
  TInfo2Items passwords;
  TInfo2Items trash;
  std::unordered_map<std::string, TInfo2Item*> index;
};

constexpr bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Lookups, insertions and removals in index_ must all use this key, so that "ab-1" and "AB-1" are
// one fingerprint. Braces are kept: "{AB-1}" is a different key.
std::string IndexKey(std::string_view finger_print) { return AsciiUpper(finger_print); }

// A static inside a function exists from its first use on, so logging also works while other
// globals are still being built.
std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

// To be touched only while LogMutex() is held.
TDocumentLogSink& LogSink() {
  static TDocumentLogSink sink;
  return sink;
}

// The value of a rights line as bits: the low 32 bits of a decimal number, 0 otherwise.
std::uint32_t BitsOf(std::string_view value) {
  const auto number = TextToInt(value);
  return number ? static_cast<std::uint32_t>(*number) : 0;
}

// The first '=' splits a line. Without one, the whole line is the name and its value is empty,
// which counts as no bits.
std::string NameOfLine(const std::string& line) { return line.substr(0, line.find('=')); }
std::string ValueOfLine(const std::string& line) {
  const auto eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

// Merges name=bits lines into target: new names are appended as they are, known names get the
// OR of both values.
void MergeRightsLines(TStrings& target, const TStrings& source) {
  // Names that occur twice in source are merged too, because the first one is in target by the
  // time the second is looked up.
  for (const std::string& line : source.Lines) {
    const std::string name = NameOfLine(line);
    const auto index = IndexOfName(target.Lines, name);
    if (!index) {
      target.Add(line);
      continue;
    }
    std::string& existing = target.Lines[*index];
    // "F=1" merged with "F=6" becomes "F=7"; the name keeps the spelling it already has in target.
    const std::uint32_t bits = BitsOf(ValueOfLine(existing)) | BitsOf(ValueOfLine(line));
    existing = NameOfLine(existing) + "=" + IntToText(bits);
  }
}

bool ContainsAscii(const TStrings& list, std::string_view text) {
  return std::any_of(list.Lines.begin(), list.Lines.end(), [&](const std::string& l) { return SameTextAscii(l, text); });
}

template <class F>
void ForEachItem(TInfo2Items& items, const F& f) {
  // A folder is handed to f before its contents. f must not add or delete items in the list being
  // walked, since the index i would then skip or repeat some.
  for (std::size_t i = 0; i < items.Count(); ++i) {
    TInfo2Item& item = items.Items(i);
    f(item);
    if (item.IsGroup) ForEachItem(item.SubItems(), f);
  }
}

// Log lines never carry control characters or quotes from a file.
std::string EscapeForLog(std::string_view text) {
  // At most 80 bytes are taken, so a long text from a file cannot flood the log.
  std::string out;
  for (const char c : text.substr(0, 80)) out += (static_cast<unsigned char>(c) < 0x20 || c == '"') ? '?' : c;
  return out;
}

}  // namespace

// Accepts 1 to 128 hex digits and hyphens in any arrangement, with or without one pair of braces
// around them. It does not ask for the shape of a GUID: "-" passes, while "{}" fails because
// nothing is left inside.
bool IsIdentifierText(std::string_view text) {
  // Every entry's fingerprint is checked when a document is read and again when it is indexed.
  static constexpr auto kAllowed = [] {
    std::array<bool, 256> allowed{};
    for (int c = 0; c < 256; ++c) allowed[static_cast<std::size_t>(c)] = IsHexDigit(static_cast<char>(c)) || c == '-';
    return allowed;
  }();
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.size() > 128) return false;
  // The cast is needed because a plain char can be negative, which would index outside the table.
  return std::all_of(text.begin(), text.end(), [](char c) { return kAllowed[static_cast<unsigned char>(c)]; });
}

bool IsRightsLine(std::string_view line) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view value = line.substr(eq + 1);
  // Ten digits are enough for the largest 32-bit value, 4294967295. So "AB-1=7" passes, while
  // "AB-1=" and "AB-1=-1" do not.
  if (value.empty() || value.size() > 10) return false;
  return IsIdentifierText(line.substr(0, eq)) &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An empty sink brings back the output to the standard error stream.
void SetDocumentLogSink(TDocumentLogSink sink) {
  const std::lock_guard lock(LogMutex());
  LogSink() = std::move(sink);
}

void DocumentLog(std::string_view message) {
  // The lock is held while the sink runs, so messages from several threads do not mix. A sink must
  // therefore not call DocumentLog() or SetDocumentLogSink() itself: the mutex is not recursive
  // and the thread would wait for itself.
  const std::lock_guard lock(LogMutex());
  if (LogSink()) {
    LogSink()(message);
  } else {
    std::cerr << "database document: " << message << '\n';
  }
}

TPassFile::TPassFile() : LastModified(Now()), XmlNamespace(deployment::kDocumentNamespace) {
  // The lists point back at this document, which is how an item reaches the document's flags and
  // permissions.
  Passwords.SetPassFile(this);
  TrashCan.SetPassFile(this);
  TrashCan.SetIsTrash(true);
}

// Freeing the entries of a large document costs about a third of loading them, and whoever drops
// the document (a request that is done with it) would wait for it: the releaser's thread frees
// them instead. The entries and the index own all they free and refer to nothing outside them.
TPassFile::~TPassFile() {
  // Loaded() indexes Passwords alone, so a large recycle bin by itself does not reach the limit.
  if (index_.size() >= kReleaseLaterFrom) {
    ReleaseLater(EntryGraph{std::move(Passwords), std::move(TrashCan), std::move(index_)});
  }
  // Runs before the members are destroyed, so no pointer to a freed entry stays behind; after the
  // move above it also brings the map back to a known, empty state.
  index_.clear();
}

void TPassFile::SaveToStream(Stream& stream, bool encrypt, const TKey256& key) {
  WritePassFile(*this, stream, encrypt, key);
}

// Does not call Loaded() here; the caller does so once the content is read, as
// LoadPassFileFromStream() shows.
void TPassFile::LoadFromStream(Stream& stream, const TKey256& key) { ReadPassFile(*this, stream, key); }

void TPassFile::LoadFromFile(const std::filesystem::path& file_name, const TKey256& key) {
  FileStream file(file_name, FileStream::Mode::OpenRead);
  LoadFromStream(file, key);
}

void TPassFile::SaveToFile(const std::filesystem::path& file_name, bool encrypt, const TKey256& key) {
  AtomicWriteFile(file_name, [&](Stream& stream) { SaveToStream(stream, encrypt, key); });
}

void TPassFile::Loaded() {
  if (FingerPrint.empty()) FingerPrint = CreateFingerPrint();
  const bool has_default = std::any_of(Templates.Lines.begin(), Templates.Lines.end(), [](const std::string& line) {
    return AnsiSameText(line, kDefaultKeystrokeTemplate);
  });
  // The default goes to the front here, whereas UpdateTemplates() appends it.
  if (!has_default) Templates.Lines.insert(Templates.Lines.begin(), std::string(kDefaultKeystrokeTemplate));
  if (NeedConversion) SaveAsNew();
  // Needed when Loaded() runs a second time: pointers left from before would make good
  // fingerprints look taken.
  index_.clear();
  bool repaired = false;
  // Items of the recycle bin are not indexed here, so they do not compete with live entries for a
  // fingerprint.
  IndexItems(Passwords, repaired);
  if (repaired) Modified = true;
  ApplyRecycleBinSettings();
}

// Depth-first, each folder's children right after the folder. An item whose fingerprint is
// taken already, or is no identifier, gets a new one (a folder without one stays without).
void TPassFile::IndexItems(TInfo2Items& items, bool& repaired) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    TInfo2Item& item = items.Items(i);
    // The first item in walk order keeps a fingerprint that occurs twice. With "A1" followed by
    // "a1", the second one gets a new fingerprint, since both have the same key.
    if (!item.FingerPrint.empty() && !AddToIndex(item)) {
      const std::string old = item.FingerPrint;
      item.FingerPrint = CreateFingerPrint();
      // The result is not needed: an item that did not get into the index is still found by the
      // search through the tree in FindItem().
      AddToIndex(item);
      repaired = true;
      DocumentLog("item \"" + EscapeForLog(old) + "\" had a fingerprint that is taken or invalid; it now has " +
                  item.FingerPrint);
    }
    if (item.IsGroup) IndexItems(item.SubItems(), repaired);
  }
}

bool TPassFile::AddToIndex(TInfo2Item& item) noexcept {
  try {
    if (!IsIdentifierText(item.FingerPrint)) return false;
    const auto [it, inserted] = index_.emplace(IndexKey(item.FingerPrint), &item);
    // emplace never replaces an entry, so the first holder of a fingerprint stays. Adding the same
    // item again counts as success, which makes repeated calls harmless.
    return inserted || it->second == &item;
  } catch (...) {
    return false;
  }
}

void TPassFile::DeleteFromIndex(const TInfo2Item* item) noexcept {
  if (item == nullptr) return;
  try {
    const auto it = index_.find(IndexKey(item->FingerPrint));
    // Checks the pointer as well as the key, so an item whose fingerprint belongs to another one
    // does not remove that other's entry. The item must still have the fingerprint it was indexed
    // under.
    if (it != index_.end() && it->second == item) index_.erase(it);
  } catch (...) {
  }
}

TInfo2Item* TPassFile::FindItem(std::string_view finger_print) const {
  if (finger_print.empty()) return nullptr;
  const auto it = index_.find(IndexKey(finger_print));
  // A hit is returned without another look at the tree, so whoever deletes an item must call
  // DeleteFromIndex() first. A miss costs a search through all of Passwords.
  if (it != index_.end()) return it->second;
  return Passwords.FindByFinger(finger_print, true);
}

std::int32_t TPassFile::PasswordsCount() {
  Passwords.UpdateItemsCount();
  return Passwords.ItemsCount();
}

// A name without a line and a line with value 0 give the same result, so callers cannot tell them
// apart.
std::uint32_t TPassFile::LineBits(const TStrings& list, std::string_view finger_print) {
  const auto value = ValueOfName(list.Lines, finger_print);
  return value ? BitsOf(*value) : 0;
}

void TPassFile::UpdateAccessRights() {
  // Without permissions, AccessRights and the two lists keep the values they have, and only the
  // flags below are derived anew. With permissions, the old values are dropped, and if all of them
  // are skipped no right remains.
  if (AccessPermissions.Count() > 0) {
    AccessAllow.Clear();
    AccessDeny.Clear();
    std::uint32_t allow = 0;
    std::uint32_t deny = 0;
    for (const TKVLAccessRights& permission : AccessPermissions) {
      if (SameTextAscii(permission.Issuer, UserID) || !permission.IsActive()) continue;
      MergeRightsLines(AccessAllow, permission.ItemAllowRights);
      MergeRightsLines(AccessDeny, permission.ItemDenyRights);
      allow |= permission.Attr;
      deny |= permission.AttrDeny;
    }
    // A deny in one permission beats an allow in another: if one allows 3 and another denies 2,
    // the result is 3 & ~2 = 1. The per-item lines are not settled here; allow and deny stay apart
    // for the checks on the items.
    AccessRights = allow & ~deny;
  }
  AccessLimitDate = 0;
  CanRead = (AccessRights & kRightRead) != 0;
  CanModify = (AccessRights & kRightModify) != 0;
  CanInsert = (AccessRights & kRightInsert) != 0;
  CanDelete = (AccessRights & kRightDelete) != 0;
  CanShare = (AccessRights & kRightShare) != 0;
  CanSeal = (AccessRights & kRightSeal) != 0;
  CanSecondPass = (AccessRights & kRightSecondPass) != 0;
}

void TPassFile::ResetAccessState() {
  AccessRights = 0;
  AccessLimitDate = 0;
  AccessAllow.Clear();
  AccessDeny.Clear();
  AccessInclude.Clear();
  CanRead = CanModify = CanDelete = CanInsert = CanShare = CanSeal = CanSecondPass = false;
}

// Lists the items that a line allows to read or access, with all folders above them, so that
// ApplyRightsTo() keeps the path to them. UpdateAccessRights() must have filled the lists, and the
// tree must still be whole for FindItem().
void TPassFile::UpdateIncludedFolders() {
  AccessInclude.Clear();
  for (const std::string& line : AccessAllow.Lines) {
    const std::string name = NameOfLine(line);
    const std::uint32_t bits = BitsOf(ValueOfLine(line));
    if ((bits & (kRightRead | kRightAccess)) == 0) continue;
    if ((LineBits(AccessDeny, name) & kRightAccess) != 0) continue;
    // For an entry E in folder B in folder A, a line for E adds E, then B, then A.
    for (TInfo2Item* item = FindItem(name); item != nullptr; item = item->ParentItem()) {
      if (!ContainsAscii(AccessInclude, item->FingerPrint)) AccessInclude.Add(item->FingerPrint);
    }
  }
}

void TPassFile::ApplyAccessRights() {
  if (!AccessPolicy) return;
  UpdateAccessRights();
  UpdateIncludedFolders();
  // The general access right decides first. Without it the document is emptied, whatever the
  // per-item lines allow.
  if ((AccessRights & kRightAccess) != 0) {
    ApplyRightsTo(Passwords);
    return;
  }
  AccessRights = 0;
  CanRead = CanModify = CanDelete = CanInsert = false;
  // Cleared before the items it points to are freed.
  index_.clear();
  Passwords.Clear();
  TrashCan.Clear();
  Modified = true;
}

// Last item first, so deleting one does not move the ones still to visit.
void TPassFile::ApplyRightsTo(TInfo2Items& items) {
  for (std::size_t i = items.Count(); i-- > 0;) {
    TInfo2Item& item = items.Items(i);
    // The flags are set before going down, because the checks of the items inside walk up to this
    // folder and must find its new bits.
    item.AccessAllowFlag = LineBits(AccessAllow, item.FingerPrint);
    item.AccessDenyFlag = LineBits(AccessDeny, item.FingerPrint);
    if (item.IsGroup) ApplyRightsTo(item.SubItems());
    // A CanUseCheck set from outside replaces the item's own check, but it cannot remove an item
    // that is in AccessInclude.
    const bool usable = CanUseCheck ? CanUseCheck(item) : item.CanUse();
    if (!usable && !ContainsAscii(AccessInclude, item.FingerPrint)) {
      DeleteFromIndex(&item);
      // Whatever is still inside the folder goes with it, so those items must leave the index
      // while they still exist.
      if (item.IsGroup) ForEachItem(item.SubItems(), [this](TInfo2Item& below) { DeleteFromIndex(&below); });
      items.Delete(i);
      Modified = true;
    }
  }
}

const TKVLAccessRights* TPassFile::GetActiveSeal(const TInfo2Item& item) const {
  // One rule for the document and the entry checks.
  return FindActiveSeal(*this, item);
}

void TPassFile::SetReadOnly() {
  constexpr std::uint32_t kWriteBits = kRightModify | kRightInsert | kRightDelete;
  AccessRights &= ~kWriteBits;
  // The permissions lose the bits as well, because UpdateAccessRights() computes AccessRights from
  // them and would bring the bits back. The Can flags follow at that next update.
  for (TKVLAccessRights& permission : AccessPermissions) permission.Attr &= ~kWriteBits;
}

bool TPassFile::CheckSecondKey(const SecureString& password) noexcept {
  // An empty Hash means that no second password is set, so there is nothing to compare.
  if (Hash.empty()) return true;
  try {
    std::string hash;
    TKey128 key{};
    MakeSecondKey(password, hash, key);
    if (hash.empty() || !SameTextAscii(hash, Hash)) return false;
    // The key is kept only after a match and is filed under the hash just computed, whose letter
    // case may differ from that of Hash.
    SecondKeyCache().Add(hash, key);
    return true;
  } catch (...) {
    return false;
  }
}

void TPassFile::ApplyRecycleBinSettings() {
  const std::size_t keep =
      static_cast<std::size_t>(RecycleKeepNumber < 0 ? kDefaultRecycleKeepNumber : RecycleKeepNumber);
  // Deletion starts at the front of the list: with 5 items and 3 to keep, the first two go and the
  // last three stay. A negative setting means the default number, while 0 empties the bin.
  // Modified is set only if something is deleted.
  if (TrashCan.Count() <= keep) return;
  Modified = true;
  while (TrashCan.Count() > keep) TrashCan.Delete(0);
}

// Like the two methods below, this visits Passwords only and leaves the items of the recycle bin
// as they are.
void TPassFile::ClearHistory() {
  ForEachItem(Passwords, [](TInfo2Item& item) {
    if (!item.IsGroup) item.HistoryItems().Clear();
  });
}

// The walk does not enter the history of an entry, so attachments of history items stay.
void TPassFile::ClearAttachments() {
  ForEachItem(Passwords, [](TInfo2Item& item) {
    if (!item.IsGroup && item.InfoClass() != icCertificate) item.Attachments().Clear();
  });
}

void TPassFile::ClearIcons() {
  if (ImageCustom) {
    ImageCustom = false;
    ImageIndex = -1;
  }
  // The items are reset before the icons are removed, so none is left marked with a custom icon
  // that is gone. Items without a custom icon keep their ImageIndex.
  ForEachItem(Passwords, [](TInfo2Item& item) {
    if (item.ImageCustom) {
      item.ImageCustom = false;
      item.ImageIndex = -1;
    }
  });
  IconItems.Clear();
}

void TPassFile::UpdateTemplates() {
  auto contains = [this](std::string_view text) {
    return std::any_of(Templates.Lines.begin(), Templates.Lines.end(),
                       [&](const std::string& line) { return AnsiSameText(line, text); });
  };
  if (!contains(kDefaultKeystrokeTemplate)) Templates.Add(std::string(kDefaultKeystrokeTemplate));
  ForEachItem(Passwords, [&](TInfo2Item& item) {
    // contains() looks at the list as it grows, so a text used by many entries is added once.
    // Letter case is ignored: "<user>" is not added next to "<USER>".
    if (!item.IsGroup && !item.Template.empty() && !contains(item.Template)) Templates.Add(item.Template);
  });
}

// Reads both sizes of each icon and sets them again through SetBitmap(), so they end up in the
// form that it stores. Loaded() calls this when NeedConversion is set.
void TPassFile::SaveAsNew() {
  for (std::size_t i = 0; i < IconItems.Count(); ++i) {
    TIconItem& icon = IconItems.Items(i);
    for (const bool small : {true, false}) {
      MemoryStream image;
      icon.SaveToStream(image, small);
      const std::vector<Byte> bytes(image.Bytes().begin(), image.Bytes().end());
      icon.SetBitmap(bytes, small);
    }
  }
}

void TPassFile::SortFavorites(bool ascending) {
  struct Line {
    std::string text;
    const TInfo2Item* item;
  };
  std::vector<Line> lines;
  lines.reserve(Favorites.Count());
  for (std::string& text : Favorites.Lines) {
    // Each line is looked up once here instead of at every comparison. This has to happen before
    // the text is moved away in the next statement.
    const TInfo2Item* item = Passwords.FindByFinger(text, true);
    lines.push_back({std::move(text), item});
  }
  auto before = [ascending](const Line& a, const Line& b) {
    // A line without an entry keeps its place, and others do not move past it: "b", unknown, "a"
    // stays in that order.
    if (a.item == nullptr || b.item == nullptr) return false;
    int order = AnsiCompareText(a.item->ID, b.item->ID);
    // Names that differ only in letter case get a fixed order this way; fully equal names keep the
    // order they had.
    if (order == 0) order = a.item->ID.compare(b.item->ID);
    return ascending ? order < 0 : order > 0;
  };
  // A stable insertion sort: unlike std::sort it stays well defined with a comparison under
  // which unknown lines equal everything, and favourite lists are short.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    for (std::size_t j = i; j > 0 && before(lines[j], lines[j - 1]); --j) std::swap(lines[j], lines[j - 1]);
  }
  Favorites.Clear();
  for (Line& line : lines) Favorites.Add(std::move(line.text));
}

void TPassFile::CopyPropsTo(TPassFile& dest) const {
  dest.Hash = Hash;
  dest.Comments = Comments;
  dest.Hint = Hint;
}

namespace {

// Writes fingerprints, type numbers, sizes and counts, not the texts of the fields, and calls
// itself for folders and for the history of entries.
void DebugItems(std::string& out, const TInfo2Items& items) {
  auto value = [&](std::string_view name, std::size_t number) {
    out += name;
    out += ": ";
    out += std::to_string(number);
    out += '\n';
  };
  for (std::size_t i = 0; i < items.Count(); ++i) {
    const TInfo2Item& item = items.Items(i);
    // The try is inside the loop, so an item that throws leaves the lines written so far and a
    // note, and the walk goes on with the next one.
    try {
      if (item.IsGroup) {
        out += "group:" + item.FingerPrint + "\n";
        value("comment", item.Comment.size());
        value("subitems", item.SubItems().Count());
        DebugItems(out, item.SubItems());
        continue;
      }
      out += "item:" + item.FingerPrint + "\n";
      out += "type:" + std::to_string(item.InfoClass()) + "\n";
      value("subitems", item.SubItems().Count());
      value("comment", item.Comment.size());
      value("url", item.URL.size());
      value("urls", item.URLs.Count());
      value("webform", item.WebFormData.size());
      value("category", item.Category.size());
      value("template", item.Template.size());
      for (std::size_t f = 0; f < item.Fields().Count(); ++f) {
        const TPswField& field = item.Fields().Items(f);
        out += "field:" + std::to_string(field.name.size()) + "-" + std::to_string(field.Value.size()) + "\n";
      }
      for (std::size_t a = 0; a < item.Attachments().Count(); ++a) {
        out += "attachment:" + std::to_string(item.Attachments().Items(a).Data.Size()) + "\n";
      }
      if (item.HistoryItems().Count() > 0) {
        out += "\nhistory\n";
        DebugItems(out, item.HistoryItems());
      }
      out += '\n';
    } catch (const std::exception& e) {
      out += "\nexception:" + std::string(e.what()) + "\n";
    }
  }
}

}  // namespace

void TPassFile::WriteDebug(const std::filesystem::path& file_name) const {
  std::string out = "icons\n";
  for (std::size_t i = 0; i < IconItems.Count(); ++i) {
    const TIconItem& icon = IconItems.Items(i);
    out += "icon:" + std::to_string(icon.SmallData.Size()) + "-" + std::to_string(icon.LargeData.Size()) + "\n";
  }
  out += "\npasswords\n";
  DebugItems(out, Passwords);
  out += "\ntrashcan\n";
  DebugItems(out, TrashCan);
  out += "\n";
  // The number follows the name directly and is the length of the joined lines: "FTemplates25"
  // stands for 25 bytes of text, not 25 templates. Only the last line, for the global fields,
  // gives a count.
  out += "FCategories" + std::to_string(JoinLines(Categories.Lines).size()) + "\n";
  out += "FSitesToIgnore" + std::to_string(JoinLines(SitesToIgnore.Lines).size()) + "\n";
  out += "FTemplates" + std::to_string(JoinLines(Templates.Lines).size()) + "\n";
  out += "FAccessDeny" + std::to_string(JoinLines(AccessDeny.Lines).size()) + "\n";
  out += "FAccessAllow" + std::to_string(JoinLines(AccessAllow.Lines).size()) + "\n";
  out += "FGlobalFields" + std::to_string(GlobalFields.Count()) + "\n";
  AtomicWriteFile(file_name, out);
}

std::unique_ptr<TPassFile> LoadPassFileFromStream(Stream& stream, const TKey256& key) {
  auto document = std::make_unique<TPassFile>();
  // Reading starts at the beginning, wherever the caller left the stream.
  stream.SetPosition(0);
  document->LoadFromStream(stream, key);
  // Must follow the reading, since it works on the loaded entries. If either step throws, the
  // half-built document is freed with the pointer.
  document->Loaded();
  return document;
}

std::unique_ptr<TPassFile> LoadPassFileFromFile(const std::filesystem::path& file_name, const TKey256& key) {
  FileStream file(file_name, FileStream::Mode::OpenRead);
  return LoadPassFileFromStream(file, key);
}

}  // namespace kx
