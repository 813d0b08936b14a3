/*
 * Keeps a mirror server in step with the own synchronisation list. The timer starts a worker
 * thread whose pass connects if needed, logs in, fetches the mirror's role and list, and sends the
 * items the mirror lacks or holds older. Failures travel upwards as exceptions: each step writes
 * its status text and rethrows, and RunPass or InitMirror logs the result and drops the link. The
 * connection and the mirror's list belong to whoever holds link_mutex_, while worker_mutex_ and
 * status_mutex_ guard the thread handle and the status text.
 */
#include "server/core/mirror/mirror_link.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/base/stream.h"
#include "core/base/wipe.h"
#include "core/model/settings_storage.h"
#include "core/model/sync_list.h"
#include "core/model/timed_monitor.h"
#include "core/storage/protocol/request_codes.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/server_utils.h"
#include "server/core/stores/stores.h"
#include "server/core/upkeep/maintenance_thread.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLineBreak = "\r\n";
// An item goes when it is newer than the mirror's by more than this: the JSON form rounds the
// time, so an item sent once must not look newer for ever.
constexpr double kOneMillisecondInDays = 1.0 / 86400000.0;

// A copy of one item of the own list, taken under the list's lock.
struct ItemCopy {
  // The path is resolved while the list is locked and stays empty when the item's name gives none;
  // that matters only for items whose content must be read.
  std::string name;
  TDateTime modified = 0;
  std::uint8_t action = kSyncActionPresent;
  std::uint8_t type = kSyncTypeProgramFile;
  std::optional<fs::path> path;
};

// The size is checked against kMaxDataSize before memory is reserved for it. A file that shrinks
// between measuring and reading gives fewer bytes than expected and raises an exception, so a
// truncated content is not sent.
std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Cannot open \"" + path.string() + "\".");
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) throw Exception("Cannot read \"" + path.string() + "\".");
  if (static_cast<std::uint64_t>(size) > kMaxDataSize) {
    throw Exception("The file \"" + path.string() + "\" is too large to be sent to the mirror server.");
  }
  std::string content(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(content.data(), size);
  if (in.gcount() != size) throw Exception("Cannot read \"" + path.string() + "\".");
  return content;
}

// The range test keeps the narrowing cast from changing the value: "2" gives 2, while "abc" and
// "3000000000" give the fallback.
int NumberOr(const std::string& text, int fallback) {
  const auto value = TextToInt(text);
  return value && *value >= INT32_MIN && *value <= INT32_MAX ? static_cast<int>(*value) : fallback;
}

}  // namespace

TMirrorLink::TMirrorLink(ServerOptionsStore& options, ServerStores& stores, ServerEventLog& log,
                         const ServerTranslator& translator, MaintenanceThread& timers,
                         std::function<ClientTlsSettings()> tls)
    : options_(options),
      stores_(stores),
      log_(log),
      translator_(translator),
      timers_(timers),
      tls_(std::move(tls)),
      mirror_list_(std::make_unique<TSyncFileContainer>()) {
  // Set in the body because the role text needs options_ and translator_, which are initialised by
  // then.
  status_ = GetMirrorRoleText();
}

// The worker must be joined before its std::thread member is destroyed, since destroying a
// joinable thread ends the process.
TMirrorLink::~TMirrorLink() { Shutdown(); }

void TMirrorLink::SetTuning(const MirrorLinkTuning& tuning) {
  {
    std::lock_guard lock(tuning_mutex_);
    tuning_ = tuning;
  }
  // Called after tuning_mutex_ is released, so that no call into the timers happens under that
  // lock.
  timers_.SetInterval(ServerTimer::BackupClient, tuning.interval);
}

MirrorLinkTuning TMirrorLink::Tuning() const {
  std::lock_guard lock(tuning_mutex_);
  return tuning_;
}

void TMirrorLink::Attach() {
  timers_.SetInterval(ServerTimer::BackupClient, Tuning().interval);
  timers_.SetHandler(ServerTimer::BackupClient, [this] { TimerBackupClientTimer(); });
}

std::string TMirrorLink::Text(std::string_view id) const { return std::string(translator_.Current()->Text(id)); }

// Read from the current options at each call, so a changed role or language shows in the next
// status text.
std::string TMirrorLink::GetMirrorRoleText() const {
  switch (options_.Current()->MirrorRole) {
    case 0:
      return Text("IDS_825");
    case kMirrorRolePrincipal:
      return Text("IDS_826");
    case kMirrorRoleMirror:
      return Text("IDS_827");
    default:
      return Text("IDS_828");
  }
}

std::string TMirrorLink::StatusText() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

// Replaces the whole status, whereas AppendStatus adds a line to it. The text is put together
// before the lock is taken, which keeps a reader of StatusText from waiting for the option and
// translation lookups.
void TMirrorLink::SetStatus(std::string_view step, std::string_view message) {
  std::string text = GetMirrorRoleText();
  if (!step.empty()) text.append(kLineBreak).append(step);
  if (!message.empty()) text.append(kLineBreak).append(message);
  std::lock_guard lock(status_mutex_);
  status_ = std::move(text);
}

void TMirrorLink::AppendStatus(std::string_view line) {
  std::lock_guard lock(status_mutex_);
  status_.append(kLineBreak).append(line);
}

bool TMirrorLink::Connected() const { return connected_; }

// Works with no client as well, so error paths may call it at any stage. mirror_list_ and
// remote_role_ keep their last values until the next status reply.
void TMirrorLink::Disconnect() noexcept {
  connected_ = false;
  if (client_) client_->Close();
  client_.reset();
}

// ---- set-up --------------------------------------------------------------------------------

void TMirrorLink::InitMirror() noexcept {
  // No new pass starts, and one under way ends after its current item.
  timers_.Disable(ServerTimer::BackupClient);
  timers_.WaitIdle(ServerTimer::BackupClient);
  // The pass looks at stop_ between items, so the flag must stay set until the join is over;
  // cleared sooner, it could go unnoticed and the whole list would be sent first.
  stop_ = true;
  WaitForPass();
  stop_ = false;

  // Taken only after the pass has been joined: a pass holds this mutex for its whole run, so
  // joining while holding it could block both sides for ever.
  std::lock_guard link(link_mutex_);
  SetStatus({});
  Disconnect();
  // A failed first connection is logged but not counted. The counter restarts at 0 and the timer
  // is switched on either way, so the next pass tries again. In any other role the timer remains
  // off.
  const bool principal = options_.Current()->MirrorRole == kMirrorRolePrincipal;
  if (principal) {
    try {
      AppendStatus(Text("IDS_812"));
      ConnectMirror();
      QueryMirrorStatus();
    } catch (const std::exception& e) {
      Disconnect();
      log_.Error(Text("IDS_813") + " " + e.what(), kCategoryLinks);
    }
    timers_.Tag(ServerTimer::BackupClient) = 0;
    timers_.Enable(ServerTimer::BackupClient);
  }
}

// stop_ stays set afterwards, so a later timer call returns without starting a pass. The pass is
// joined before link_mutex_ is taken, for the same reason as in InitMirror.
void TMirrorLink::Shutdown() noexcept {
  stop_ = true;
  WaitForPass();
  std::lock_guard link(link_mutex_);
  Disconnect();
}

// The handle is moved out under the mutex and joined outside it, so worker_mutex_ is not held for
// the length of a pass.
void TMirrorLink::WaitForPass() {
  std::thread finished;
  {
    std::lock_guard lock(worker_mutex_);
    finished.swap(worker_);
  }
  if (finished.joinable()) finished.join();
}

// ---- the pass --------------------------------------------------------------------------------

void TMirrorLink::TimerBackupClientTimer() noexcept {
  // The timer is off while a pass runs; RunPass switches it on again at its end, so the interval
  // counts from the end of one pass to the start of the next.
  timers_.Disable(ServerTimer::BackupClient);
  std::lock_guard lock(worker_mutex_);
  if (pass_running_ || stop_) return;
  // The join is short, since pass_running_ is cleared as the last step of RunPass. It is needed
  // because assigning to a std::thread that is still joinable ends the process.
  if (worker_.joinable()) worker_.join();  // a pass that has ended
  // Set before the thread starts; set afterwards, it could overwrite the false that a very quick
  // pass has already stored, and no further pass would start.
  pass_running_ = true;
  try {
    worker_ = std::thread([this] { RunPass(); });
  } catch (const std::exception& e) {
    pass_running_ = false;
    log_.Error(Text("IDS_351") + " " + e.what(), kCategoryLinks);
    timers_.Enable(ServerTimer::BackupClient);
  }
}

void TMirrorLink::RunPass() noexcept {
  {
    std::lock_guard link(link_mutex_);
    auto& tag = timers_.Tag(ServerTimer::BackupClient);
    const bool principal = options_.Current()->MirrorRole == kMirrorRolePrincipal;
    try {
      if (principal) {
        // A link left open by InitMirror or by an earlier pass is used again without asking for
        // the status anew; mirror_list_ is then kept current by PushChangesToMirror, which also
        // checks the role.
        if (!connected_) {
          ConnectMirror();
          QueryMirrorStatus();
          if (remote_role_ != kMirrorRoleMirror) throw Exception("Mirror server has wrong role.");
        }
        SyncWithMirror();
        tag = 0;
      }
      if (principal && tag < kMirrorMaxFailedPasses && !stop_) timers_.Enable(ServerTimer::BackupClient);
    } catch (const std::exception& e) {
      // The link may be out of step with the mirror: the next pass starts afresh.
      Disconnect();
      // Steps that fail on their own (the role check) have not named the failure yet.
      if (StatusText().find(e.what()) == std::string::npos) AppendStatus(e.what());
      // Only failures in a row count, as a successful pass sets the tag back to 0. The ninth
      // failure still switches the timer on; the tenth brings the tag to 10 and leaves it off.
      const int failed = ++tag;
      if (failed >= kMirrorMaxFailedPasses) {
        AppendStatus("Too many errors. Synchronization with the mirror server has been stopped.");
      } else if (principal && !stop_) {
        timers_.Enable(ServerTimer::BackupClient);
      }
      log_.Error(StatusText(), kCategoryLinks);
    }
  }
  // Counted whether the pass succeeded, failed or had nothing to do because the role is not
  // principal.
  ++passes_done_;
  pass_running_ = false;
}

void TMirrorLink::ConnectMirror() {
  SetStatus(Text("IDS_587"));
  try {
    const auto options = options_.Current();
    // With the same port on a local address the server would be connecting to itself.
    if (IsLocalHost(options->MirrorAddress) && options->MirrorPort == options->PortNumber) {
      throw Exception("Mirror server has invalid address and port number.");
    }
    if (options->MirrorPort < 1 || options->MirrorPort > 65535) {
      throw Exception("Mirror server has invalid address and port number.");
    }
    Disconnect();
    const MirrorLinkTuning tuning = Tuning();
    // Held in a local until the connection stands, so a failed Connect leaves client_ empty rather
    // than half set up.
    auto client = std::make_unique<ProtocolClient>(tuning.connect_timeout);
    if (tls_) client->SetTls(tls_());
    // The address is taken as it is; the IP version follows from it (a name resolves to both).
    client->Connect(options->MirrorAddress, static_cast<std::uint16_t>(options->MirrorPort));
    client_ = std::move(client);
    // Transport mode "07", the mirror's curve and key, the key exchange, the derived key.
    try {
      client_->ExchangeKeys();
    } catch (const std::exception& e) {
      throw Exception(Text("IDS_343") + kLineBreak.data() + e.what());
    }
    std::string admin_hash;
    {
      // The hash is copied inside this block so that the stores' lock and the storage's monitor
      // are released before the log-in waits on the network.
      StoresReadLock stores(stores_);
      TKVLServerSettingsStorage& storage = stores_.ServerSettingsStorage();
      MonitorGuard guard(storage.Monitor());
      admin_hash = storage.AdminHash;
    }
    TCSDataPacket login = MakePacket(kRequestMirrorLogin, admin_hash);
    WipeString(admin_hash);
    SendBackupPacket(login);
    // Set only once the mirror has accepted the log-in, because SendBackupPacket throws on any
    // other answer. Until then SendBackupPacket relies on client_ being open, not on this flag.
    connected_ = true;
  } catch (const std::exception& e) {
    Disconnect();
    SetStatus(Text("IDS_589"), e.what());
    throw;
  }
}

void TMirrorLink::QueryMirrorStatus() {
  SetStatus(Text("IDS_823"));
  try {
    SendBackupPacket(MakePacket(kRequestMirrorStatus));
  } catch (const std::exception& e) {
    SetStatus(Text("IDS_824"), e.what());
    throw;
  }
}

// One request, one reply: the caller must hold link_mutex_, or replies could be matched with the
// wrong request. It returns only for kStatusOK; a refusal becomes an exception carrying the
// mirror's own text, as do a closed connection and a timeout.
TCSDataPacket TMirrorLink::SendBackupPacket(const TCSDataPacket& request) {
  if (!client_ || !client_->IsOpen()) throw EAbort();
  // Every request on the link goes enciphered under the link's key (flags 4): file contents and
  // names are no less private than the rest.
  client_->Send(request, kPacketFlagCBC);
  TCSDataPacket reply;
  const auto result = client_->Read(reply, Tuning().read_timeout);
  if (result == ProtocolClient::ReadResult::Closed) {
    connected_ = false;
    throw Exception("The mirror server closed the connection.");
  }
  if (result == ProtocolClient::ReadResult::TimedOut) {
    throw Exception("The mirror server did not answer in time.");
  }
  HandleMirrorReply(reply);
  if (reply.dwResult != kStatusOK) throw Exception(reply.GetText());
  return reply;
}

// Only a successful status reply changes anything here; answers to the log-in and to sent items
// pass through. A list that cannot be read is logged and not thrown.
void TMirrorLink::HandleMirrorReply(TCSDataPacket& reply) {
  if (reply.dwResult != kStatusOK) return;
  try {
    if ((reply.dwRequestType & kRequestCodeMask) == kRequestMirrorStatus) {
      // The role comes in the reply's text and the list in its data. A text that is no number
      // gives -1, which matches no role, so the push is refused.
      remote_role_ = NumberOr(reply.GetText(), -1);
      // Loaded into a new container and swapped in only when complete, so an error while reading
      // leaves the previous list whole. A reply without data gives an empty list, and every own
      // item then counts as missing on the mirror.
      auto list = std::make_unique<TSyncFileContainer>();
      MemoryStream stream(reply.GetData());
      stream.SetPosition(0);
      if (stream.Size() > 0) list->LoadFromStream(stream);
      mirror_list_ = std::move(list);
    }
  } catch (const std::exception& e) {
    log_.Error(Text("IDS_351") + " " + e.what(), kCategoryLinks);
  }
}

void TMirrorLink::SyncWithMirror() {
  SetStatus(Text("IDS_333"));
  try {
    PushChangesToMirror();
    SetStatus(Text("IDS_341"));
  } catch (const std::exception& e) {
    SetStatus(Text("IDS_339"), e.what());
    throw;
  }
}

// The time of the copied item is passed along so that a deletion changed since the copy was made
// is not taken for the one the mirror has acknowledged.
void TMirrorLink::RemoveOwnDeletion(const std::string& name, TDateTime modified) {
  StoresReadLock stores(stores_);
  stores_.SyncFileContainer().RemoveDeletion(name, modified);
}

void TMirrorLink::PushChangesToMirror() {
  try {
    // RunPass checks the role only after connecting itself; this check covers a link that
    // InitMirror opened to a server with another role.
    if (remote_role_ != kMirrorRoleMirror) throw Exception("The remote server is not configured as mirror.");
    // The own list as it is now; saves go on while the items travel.
    std::vector<ItemCopy> items;
    {
      StoresReadLock stores(stores_);
      TSyncFileContainer& own = stores_.SyncFileContainer();
      MonitorGuard guard(own.Monitor());
      const std::size_t count = own.SyncFileObjects.Count();
      items.reserve(count);
      // Copied from the last item to the first, and sent in that order.
      for (std::size_t i = count; i-- > 0;) {
        const TSyncFileObject& item = own.SyncFileObjects.Items(i);
        items.push_back({item.Name, item.Modified, item.Action, item.Type_, own.ResolvePath(item)});
      }
    }
    for (const ItemCopy& item : items) {
      if (stop_) return;
      TSyncFileObject* theirs = mirror_list_->SyncFileObjects.Find(item.name);
      // The test works on the difference in days: an item 2 ms newer than the mirror's is sent,
      // while one 0.4 ms newer, equal or older is skipped.
      if (theirs != nullptr && !(item.modified - theirs->Modified > kOneMillisecondInDays)) {
        // A deletion the mirror holds already (its answer was lost) need not wait any longer.
        if (item.action == kSyncActionDeleted && theirs->Action == kSyncActionDeleted) RemoveOwnDeletion(item.name, item.modified);
        continue;
      }
      TSyncFileObject sent;
      sent.Name = item.name;
      sent.Modified = item.modified;
      sent.Action = item.action;
      sent.Type_ = item.type;
      TCSDataPacket request = MakePacket(kRequestMirrorReceiveFile, sent.GetAsJSON());
      // Deletions and database folders travel as their JSON description alone; for the rest the
      // file is read only now, so its content may be newer than the copied time.
      if (item.action == kSyncActionPresent && item.type != kSyncTypeDatabaseFolder) {
        if (!item.path) throw Exception("The synchronisation item \"" + item.name + "\" has no valid name.");
        request.SetData(ReadWholeFile(*item.path));
      }
      SendBackupPacket(request);
      if (item.action == kSyncActionDeleted) RemoveOwnDeletion(item.name, item.modified);
      // The local picture of the mirror changes only after the acknowledgement, so an item whose
      // sending failed is not taken as delivered. Without this update the next pass over the same
      // link would send the item again.
      if (theirs == nullptr) theirs = &mirror_list_->SyncFileObjects.Add();
      sent.AssignTo(*theirs);
    }
  } catch (const std::exception& e) {
    throw Exception("Could not post changes to the mirror server. " + std::string(e.what()));
  }
}

}  // namespace kx
