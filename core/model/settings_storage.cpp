/*
 * Keeps a server's settings in memory and moves them to and from an enciphered stream or file. A
 * save binds the collections' items to stream views, writes the object through its property table
 * into a memory buffer and enciphers that buffer behind a header. A load deciphers into a buffer,
 * lets the property table fill scalars and views, and hands the views' items to the collections
 * last. LoadFromFile does this in a separate storage and adopts only a complete result; a failure
 * there blocks SaveToFile. Header and file key stay in the storage, so later saves reuse them.
 */
#include "core/model/settings_storage.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <system_error>

#include "core/base/atomic_file.h"
#include "core/base/base64.h"
#include "core/base/damaged_file.h"
#include "core/base/deployment.h"
#include "core/base/fingerprint.h"
#include "core/base/stream.h"
#include "core/base/wipe.h"
#include "core/storage/classlib/component_stream.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/crypto/stream_cipher.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// The shared handles of a collection's items, for binding its stream view.
template <class Collection>
auto SharedItems(const Collection& items) {
  // The element type follows from Shared, so the one template serves the six different collection
  // types that SaveToStream binds.
  std::vector<decltype(items.Shared(0))> shared;
  shared.reserve(items.Count());
  for (std::size_t i = 0; i < items.Count(); ++i) shared.push_back(items.Shared(i));
  return shared;
}

using S = TKVLServerSettingsStorage;

// The component stream names the storage's collections; the descriptors point at the stream
// views, which SaveToStream binds and LoadFromStream drains.
template <class T>
TPropInfo View(std::string name, std::string type_name, T S::*field) {
  // The accessor captures just the member pointer and applies it to the storage it is handed, so
  // one static table serves every instance. It yields the address of the stream view, not of the
  // model collection beside it.
  return props::ObjectAccessor<S>(std::move(name), std::move(type_name), T::StaticClassInfo(),
                                  [field](S& s) -> TPersistent* { return &(s.*field); });
}

}  // namespace

// Gives the descriptor table access to the private stream views.
class TSettingsStreamAccess {
public:
  // StaticClassInfo picks these entries by index, 0 to 6. Inserting a view in the middle would
  // shift the later ones to wrong places in the property table.
  static std::vector<TPropInfo> Views() {
    return {
        View("FileObjects", "TKVLFileObjects", &S::stream_files_),
        View("Users", "TKVLUserObjects", &S::stream_users_),
        View("Groups", "TKVLGroupObjects", &S::stream_groups_),
        View("Policies", "TKVLPolicyObjects", &S::stream_policies_),
        View("SMTPSettings", "TSMTPSettings", &S::stream_smtp_),
        View("Alerts", "TKVLAlertObjects", &S::stream_alerts_),
        View("AzureTenants", "TAzureTenants", &S::stream_tenants_),
    };
  }
};

// Builds the table once, on the first call; the language guarantees that concurrent first calls
// still initialise a function-local static a single time. The order of the entries is the
// published order of the properties, so a new one needs a deliberate place.
const TClassInfo& TKVLServerSettingsStorage::StaticClassInfo() {
  static const TClassInfo info = [] {
    auto views = TSettingsStreamAccess::Views();
    std::vector<TPropInfo> p;
    p.push_back(props::NotStored(props::String<S>("AdminLogin", &S::AdminLogin)));
    // A password found in an older stream goes through SetAdminPassword and is therefore held
    // protected from the start. NotStored keeps the entry readable while leaving it out of what is
    // written.
    p.push_back(props::NotStored(props::StringAccessors<S>(
        "AdminPassword", [](const S& s) { return s.GetAdminPassword(); },
        [](S& s, std::string v) { s.SetAdminPassword(SecureString(std::move(v))); })));
    p.push_back(std::move(views[0]));  // FileObjects
    p.push_back(std::move(views[1]));  // Users
    p.push_back(std::move(views[2]));  // Groups
    p.push_back(std::move(views[3]));  // Policies
    p.push_back(std::move(views[4]));  // SMTPSettings
    p.push_back(std::move(views[5]));  // Alerts
    p.push_back(props::Integer<S>("AlertCount", &S::AlertCount));
    p.push_back(props::NotStored(props::String<S>("ADServer", &S::ADServer)));
    p.push_back(props::NotStored(props::String<S>("ADUserName", &S::ADUserName)));
    p.push_back(props::NotStored(props::String<S>("ADPassword", &S::ADPassword)));
    p.push_back(props::Integer<S>("ADSyncAction", &S::ADSyncAction));
    p.push_back(props::Integer<S>("AzureSyncAction", &S::AzureSyncAction));
    p.push_back(props::String<S>("SSLKeyFilePassword", &S::SSLKeyFilePassword));
    p.push_back(props::String<S>("SSLKeyFilePasswordREST", &S::SSLKeyFilePasswordREST));
    // The third argument is the value at which the property is left out of the stream:
    // FailedLogins is skipped at 3 and written at 10. It must equal the initial value in
    // TKVLServerSettingsFields, because a load leaves an absent property as the constructor set
    // it.
    p.push_back(props::Boolean<S>("UseCredentials", &S::UseCredentials, true));
    p.push_back(props::Boolean<S>("UseSingleSignOn", &S::UseSingleSignOn, false));
    p.push_back(props::Integer<S>("FailedLogins", &S::FailedLogins, 3));
    p.push_back(props::Boolean<S>("TwoFactorEnabled", &S::TwoFactorEnabled, false));
    p.push_back(props::Integer<S>("TwoFactorMode", &S::TwoFactorMode, 0));
    p.push_back(props::Integer<S>("TwoFactorTokenExpiry", &S::TwoFactorTokenExpiry, 30));
    p.push_back(props::Integer<S>("TwoFactorCodeExpiry", &S::TwoFactorCodeExpiry, 10));
    p.push_back(props::Boolean<S>("SupportWindows", &S::SupportWindows, true));
    p.push_back(props::Boolean<S>("SupportWindowsQE", &S::SupportWindowsQE, true));
    p.push_back(props::Boolean<S>("SupportMobile", &S::SupportMobile, true));
    p.push_back(props::Boolean<S>("SupportAndroid", &S::SupportAndroid, true));
    p.push_back(props::Boolean<S>("SupportIOS", &S::SupportIOS, true));
    p.push_back(props::Boolean<S>("SupportMacOS", &S::SupportMacOS, true));
    p.push_back(props::Boolean<S>("SupportWebClient", &S::SupportWebClient, false));
    p.push_back(props::Integer<S>("LockEntryTimeout", &S::LockEntryTimeout, 5));
    // Without a default argument the property is written even at its initial 0.
    p.push_back(props::Integer<S>("Version", &S::Version));
    p.push_back(props::Boolean<S>("AutoCreatePrivateDB", &S::AutoCreatePrivateDB, false));
    p.push_back(props::Boolean<S>("AutoDeletePrivateDB", &S::AutoDeletePrivateDB, false));
    p.push_back(props::String<S>("JWTSecret", &S::JWTSecret));
    // The last view sits here, away from the others, because its published place comes after
    // JWTSecret.
    p.push_back(std::move(views[6]));  // AzureTenants
    p.push_back(props::DateTime<S>("LastModified", &S::LastModified));
    p.push_back(props::Boolean<S>("UseAzureTokens", &S::UseAzureTokens, true));
    return TClassInfo("TKVLServerSettingsStorage", &TComponent::StaticClassInfo(), std::move(p));
  }();
  return info;
}

namespace {

// The key of the REST API's tokens: 32 random bytes, kept as Base64 text.
std::string NewJWTSecret() {
  std::array<Byte, 32> bytes{};
  // RAND_bytes gives 1 on success only. On anything else the constructor fails, rather than going
  // on with a key of known bytes.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw kx::Exception("The random generator failed.");
  }
  // 32 bytes are ten groups of three and a padded rest, so the text has 11 * 4 = 44 characters.
  std::string secret = Base64Encode(bytes);
  SecureZero(bytes.data(), bytes.size());
  return secret;
}

}  // namespace

// The SMTP view is tied to its member for the storage's whole life, unlike the collection views,
// which are bound per save. That pointer stays valid because the storage can be neither copied nor
// moved. The fresh secret remains in use unless a loaded stream carries another one.
TKVLServerSettingsStorage::TKVLServerSettingsStorage()
    : stream_smtp_(&SMTPSettings), backup_client_(std::make_shared<TKVLUserObject>()) {
  JWTSecret = NewJWTSecret();
}

// These are plain strings, whose own destructors release the buffer without overwriting it.
TKVLServerSettingsStorage::~TKVLServerSettingsStorage() {
  WipeString(AdminHash);
  WipeString(AdminPassword);
  WipeString(JWTSecret);
}

// Does not take the monitor itself, so the caller holds it while the user list is walked.
std::int32_t TKVLServerSettingsStorage::ConnectedCount() const {
  std::int32_t count = 0;
  for (const auto& user : Users) {
    // A local copy of the session, so that both flags are tested on the same state.
    const TKVLUserSession session = user.Session();
    if (session.Connected && !session.ControlPanel) ++count;
  }
  return count;
}

// An empty field means that there is no password, and it is not passed to UnprotectString.
SecureString TKVLServerSettingsStorage::GetAdminPassword() const {
  return AdminPassword.empty() ? SecureString() : SecureString(UnprotectString(AdminPassword));
}

void TKVLServerSettingsStorage::SetAdminPassword(const SecureString& value) {
  // The old text is wiped first, since assigning a new value may free or reuse the buffer with old
  // bytes still in it.
  WipeString(AdminPassword);
  AdminPassword = value.empty() ? std::string() : ProtectString(value);
}

void TKVLServerSettingsStorage::Report(const std::string& message) const {
  if (report_) report_(message);
}

// ---- reading --------------------------------------------------------------------------------

void TKVLServerSettingsStorage::DecryptStream(Stream& source, Stream& plain) {
  // Remembered because looking for a header consumes bytes; the headerless branch must decipher
  // from the very first one.
  const std::int64_t start = source.Position();
  if (auto header = ReadEncryptHeader(source)) {
    // Unknown kinds and iteration counts outside the accepted range are refused here. The key
    // is adopted only with a body that deciphered; on failure it wipes itself.
    const TKey256 key = DeriveHeaderKey(*header, Deployment().empty_password_key);
    // The two assignments below come after this call on purpose: if it throws, header_ and
    // file_key_ still belong together and describe the earlier state.
    CryptHeaderBody(*header, key, source, plain, false);
    header_ = *header;
    file_key_ = key;
    return;
  }
  // The older layout without a header: the whole file in ECB framing under the legacy key. The
  // zero header makes the next save write a new one.
  source.SetPosition(start);
  header_ = TEncryptHeader{};
  file_key_.Wipe();
  const TKey128& legacy = Deployment().settings_legacy_key;
  EncryptStreamECB(source, plain, legacy.data(), legacy.size(), false);
}

TStreamViewsGuard TKVLServerSettingsStorage::GuardStreamViews() {
  // stream_smtp_ is not listed: it refers to SMTPSettings itself and must stay tied to it after
  // the save or load.
  return TStreamViewsGuard(
      {&stream_files_, &stream_users_, &stream_groups_, &stream_policies_, &stream_alerts_, &stream_tenants_});
}

bool TKVLServerSettingsStorage::StreamViewsEmpty() const {
  return stream_files_.Count() == 0 && stream_users_.Count() == 0 && stream_groups_.Count() == 0 &&
         stream_policies_.Count() == 0 && stream_alerts_.Count() == 0 && stream_tenants_.Count() == 0;
}

void TKVLServerSettingsStorage::LoadFromStream(Stream& stream) {
  MonitorGuard guard(monitor_);
  // Declared before the work starts, so the views are emptied on a normal return and on an
  // exception alike.
  const TStreamViewsGuard views = GuardStreamViews();
  MemoryStream plain;
  // The plain body is as long as the cipher text at most: one block, not one per doubling.
  plain.SetCapacity(static_cast<std::size_t>(stream.Remaining()));
  try {
    // The whole body is deciphered before any property is read, so a failure in the cipher leaves
    // the properties untouched.
    DecryptStream(stream, plain);
    plain.SetPosition(0);
    ReadComponentStream(plain, *this);
  } catch (...) {
    // The buffer holds passwords and keys in clear, so it is wiped on the failing path as well as
    // on the normal one.
    WipeStream(plain);
    throw;
  }
  WipeStream(plain);

  // Only collections the stream carried replace what the storage held.
  const auto take = [](auto& view, auto& model) {
    // An empty view looks the same whether the stream had no such collection or an empty one; in
    // both cases the model keeps its items.
    if (view.Count() == 0) return;
    // Completes the items that were read before the model gets them. The model then shares
    // ownership through the handles, so the items outlive the emptying of the views.
    view.FinishAll();
    model.Clear();
    for (std::size_t i = 0; i < view.Count(); ++i) model.Add(view.At(i).Shared());
  };
  take(stream_files_, FileObjects);
  take(stream_users_, Users);
  take(stream_groups_, Groups);
  take(stream_policies_, Policies);
  take(stream_alerts_, Alerts);
  take(stream_tenants_, AzureTenants);
}

// Moves content, header and key from a loaded storage into this one. AdminKey, AdminHash, the
// backup account, the port table and the report callback are not part of it and stay as they are.
void TKVLServerSettingsStorage::TakeOver(TKVLServerSettingsStorage& loaded) {
  // The casts restrict the assignment to the base with the scalar properties; the storage as a
  // whole is not assignable.
  static_cast<TKVLServerSettingsFields&>(*this) = static_cast<const TKVLServerSettingsFields&>(loaded);
  Name = loaded.Name;
  Tag = loaded.Tag;
  // An item belongs to one collection at a time: take them out of the loaded one first.
  const auto move_items = [](auto& from, auto& to) {
    std::vector<decltype(from.Shared(0))> items;
    for (std::size_t i = 0; i < from.Count(); ++i) items.push_back(from.Shared(i));
    // The handles in the local list keep the items alive between leaving one collection and
    // joining the other. The target is cleared even when nothing was loaded for it.
    from.Clear();
    to.Clear();
    for (auto& item : items) to.Add(std::move(item));
  };
  move_items(loaded.FileObjects, FileObjects);
  move_items(loaded.Users, Users);
  move_items(loaded.Groups, Groups);
  move_items(loaded.Policies, Policies);
  move_items(loaded.Alerts, Alerts);
  move_items(loaded.AzureTenants, AzureTenants);
  SMTPSettings = loaded.SMTPSettings;
  header_ = loaded.header_;
  file_key_ = loaded.file_key_;
}

bool TKVLServerSettingsStorage::LoadFromFile(const fs::path& file_name) {
  MonitorGuard guard(monitor_);
  // Set before the attempt, because SaveToFile names this file when it refuses to save.
  file_name_ = file_name;
  std::error_code ec;
  if (!fs::exists(file_name, ec)) return true;
  try {
    // A failure halfway through the stream spoils this temporary storage only. Its LoadFromStream
    // takes the temporary's own monitor, while ours is held by the guard above.
    TKVLServerSettingsStorage loaded;
    {
      // The inner block closes the file before its content is taken over.
      FileStream file(file_name, FileStream::Mode::OpenRead);
      loaded.LoadFromStream(file);
    }
    TakeOver(loaded);
    // A later load that succeeds lifts the refusal again.
    saves_refused_ = false;
    return true;
  } catch (const std::exception& error) {
    // Set before anything below can throw, so that saving is blocked also when the caller gets an
    // exception instead of false.
    saves_refused_ = true;
    // The copy is made while the message is put together, hence before the error is raised or
    // reported.
    const std::string message = DamagedFileMessage("settings", file_name, error.what(), CopyDamagedFileAside(file_name));
    if (!report_) throw EReadError(message);
    Report(message);
    return false;
  }
}

// ---- writing --------------------------------------------------------------------------------

void TKVLServerSettingsStorage::EncryptStream(Stream& plain, Stream& dest) {
  // True for a new storage and after a headerless file was loaded. Otherwise the existing header
  // and its derived key are used again, which keeps the salt the same from save to save.
  if (!header_.HasSignature()) {
    InitEncryptHeader(header_);
    file_key_ = DeriveHeaderKey(header_, Deployment().empty_password_key);
  }
  WriteEncryptHeader(dest, header_);
  CryptHeaderBody(header_, file_key_, plain, dest, true);
}

void TKVLServerSettingsStorage::SaveToStream(Stream& stream) {
  MonitorGuard guard(monitor_);
  LastModified = Now();
  // The guard must exist before the first BindAll, so that a failure between two bindings still
  // empties those already made.
  const TStreamViewsGuard views = GuardStreamViews();
  MemoryStream plain;
  try {
    // WriteComponentStream reaches the collections through the views alone: one that is not bound
    // here would be written as empty.
    stream_files_.BindAll(SharedItems(FileObjects));
    stream_users_.BindAll(SharedItems(Users));
    stream_groups_.BindAll(SharedItems(Groups));
    stream_policies_.BindAll(SharedItems(Policies));
    stream_alerts_.BindAll(SharedItems(Alerts));
    stream_tenants_.BindAll(SharedItems(AzureTenants));

    WriteComponentStream(plain, *this);
    // Writing left the position at the end; enciphering reads from the current position.
    plain.SetPosition(0);
    EncryptStream(plain, stream);
  } catch (...) {
    WipeStream(plain);
    throw;
  }
  WipeStream(plain);
}

void TKVLServerSettingsStorage::SaveToFile(const fs::path& file_name) {
  MonitorGuard guard(monitor_);
  // The refusal covers every target path, not just that of the file that failed to load.
  if (saves_refused_) {
    throw ESettingsSaveRefused("The settings are not saved: the settings file \"" + file_name_.string() +
                               "\" could not be loaded and is kept as it is");
  }
  const fs::path folder = file_name.parent_path();
  std::error_code ec;
  // Permissions are set for a newly created folder only; an existing one keeps its own.
  if (!folder.empty() && !fs::exists(folder, ec)) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  // SaveToStream enters the monitor that this method already holds, so the monitor has to admit
  // the same thread twice. An exception in the callback ends the write before the new content
  // replaces the file.
  AtomicWriteFile(file_name, [this](Stream& stream) { SaveToStream(stream); }, 0600);
}

// ---- devices and ports ----------------------------------------------------------------------

void TKVLServerSettingsStorage::DeleteOldTokens() {
  MonitorGuard guard(monitor_);
  const auto limit = std::chrono::hours(24) * TwoFactorTokenExpiry;
  // Both loops count down, because deleting an element shifts those behind it; the unsigned index
  // is tested before it is decremented, so an empty list ends at once.
  for (std::size_t u = Users.Count(); u-- > 0;) {
    auto& tokens = Users.Items(u).TwoFactorTokens;
    for (std::size_t t = tokens.Count(); t-- > 0;) {
      // A damaged date gives no age: such a token is dropped as an expired one.
      bool expired = true;
      try {
        // Strictly greater: with an expiry of 30 days, a token aged exactly 30 days is kept.
        expired = tokens.Items(t).Age() > limit;
      } catch (const EConvertError&) {
      }
      if (expired) tokens.Delete(t);
    }
  }
}

void TKVLServerSettingsStorage::LoadWebSocketPorts(std::int32_t default_port, std::int32_t default_mode) {
  try {
    MonitorGuard guard(monitor_);
    ports_.clear();
    // The server's own port is entered first, under an empty ID, so no user can become its owner.
    ports_[default_port] = std::string();
    // 64 bits wide, so that adding 1 to the largest 32-bit port cannot overflow.
    std::int64_t next_free = 25110;
    const auto unique = [default_mode](const TKVLUserObject& user) {
      return default_mode == 1 || user.WebSocketMode == 1;
    };
    for (const auto& user : Users) {
      if (default_mode == 1 || user.WebSocketMode == 1 || user.WebSocketMode == 2) {
        // try_emplace keeps an existing entry: of several users on one port the first in the list
        // owns it. Modes 1 and 2 both register here, but in the second pass only users that need a
        // unique port are moved.
        ports_.try_emplace(user.WebSocketPort, user.ID());
        if (user.WebSocketPort >= next_free) next_free = static_cast<std::int64_t>(user.WebSocketPort) + 1;
      }
    }
    for (auto& user : Users) {
      if (unique(user)) {
        const auto it = ports_.find(user.WebSocketPort);
        if (it != ports_.end() && it->second == user.ID()) continue;
        // Ports are only ever added, so every port below the candidate stays taken: the search
        // goes on from where the last one ended, and all users take one pass together.
        std::int64_t port = next_free;
        // Walks the ordered map alongside the candidate for as long as the taken ports follow each
        // other without a gap. The start is capped at 65536 before narrowing, since the candidate
        // may not fit 32 bits.
        for (auto taken = ports_.lower_bound(static_cast<std::int32_t>(std::min<std::int64_t>(port, 65536)));
             taken != ports_.end() && taken->first == port && port <= 65535; ++taken) {
          ++port;
        }
        next_free = port;
        if (port > 65535) {
          Report("No free WebSocket port is left for the user \"" + user.Name() + "\"");
          continue;
        }
        // With two mode 1 users on 25200, the first pass sets next_free to 25201; the first user
        // keeps 25200 and the second gets 25201 here.
        user.WebSocketPort = static_cast<std::int32_t>(port);
        ports_[user.WebSocketPort] = user.ID();
        next_free = port + 1;
      } else if (default_mode == 0 && user.WebSocketMode == 0) {
        user.WebSocketPort = default_port;
      }
    }
  } catch (const std::exception& error) {
    Report(std::string("WebSocket ports: ") + error.what());
  }
}

}  // namespace kx
