#pragma once
// The principal's side of mirroring: the link to the mirror server and the push of the
// synchronisation list. Once a minute (the BackupClient timer) a pass runs on a worker of its
// own: it connects when the link is down (transport mode, key exchange, the mirror log-in with
// the settings storage's AdminHash), asks for the mirror's role and list (0x16701) and sends every
// item of the own list that the mirror lacks or holds older (0x16702), deletions included.
//
// The push works on a copy of the own list taken under the list's lock and sends without it, so
// saves never wait for the link; after each acknowledged item the list is updated under its lock,
// and a deletion leaves the list only when it did not change meanwhile. Ten failed passes in a row
// stop the timer until InitMirror or the server's start.
//
// Threads: the timer's handler only starts the worker. InitMirror (creation, the mirror settings
// request) asks a running pass to stop after its current item and waits for it; the link itself
// is used by one of them at a time. The status text is read by the console's requests at any time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/client/protocol_client.h"
#include "core/storage/protocol/packet.h"

namespace kx {

class MaintenanceThread;
class ServerEventLog;
class ServerOptionsStore;
class ServerStores;
class ServerTranslator;
class TSyncFileContainer;

// What the link takes from its owner rather than the options (tests shorten the waits).
struct MirrorLinkTuning {
  std::chrono::milliseconds interval{60000};       // between passes
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds read_timeout{60000};   // for each reply of the mirror
};

// Passes that fail in a row before the timer stays off.
inline constexpr int kMirrorMaxFailedPasses = 10;

class TMirrorLink {
public:
  // tls: InitMirrorSSL, asked at every InitMirror.
  TMirrorLink(ServerOptionsStore& options, ServerStores& stores, ServerEventLog& log,
              const ServerTranslator& translator, MaintenanceThread& timers, std::function<ClientTlsSettings()> tls);
  ~TMirrorLink();
  TMirrorLink(const TMirrorLink&) = delete;
  TMirrorLink& operator=(const TMirrorLink&) = delete;

  void SetTuning(const MirrorLinkTuning& tuning);
  MirrorLinkTuning Tuning() const;

  // Registers the timer's handler and interval. Call once before the timers start.
  void Attach();
  // Resets the link and, on a principal, connects and asks for the mirror's status; the timer is
  // on exactly on a principal. Waits for a pass under way (which stops after its current item).
  // Never raises: a failure goes to the event log and the status text.
  void InitMirror() noexcept;
  // The timer's handler: starts a pass on the worker unless one runs.
  void TimerBackupClientTimer() noexcept;
  // Ends a pass under way (after its current item) and closes the link. Never raises.
  void Shutdown() noexcept;
  // Returns once no pass is under way.
  void WaitForPass();

  // The own role text, CR LF and the last step, plus CR LF and the message after a failure.
  std::string StatusText() const;
  std::string GetMirrorRoleText() const;
  // The role the mirror reported in its last status reply (0 before any, -1 for no number).
  int RemoteRole() const { return remote_role_; }
  bool Connected() const;
  // Passes that ended since the start (tests wait for them).
  std::uint64_t PassesDone() const { return passes_done_; }

private:
  void RunPass() noexcept;
  void ConnectMirror();
  void QueryMirrorStatus();
  void SyncWithMirror();
  void PushChangesToMirror();
  void RemoveOwnDeletion(const std::string& name, double modified);
  // Sends one request on the link and reads its reply (SendBackupPacket and ReadMirrorReply).
  TCSDataPacket SendBackupPacket(const TCSDataPacket& request);
  void HandleMirrorReply(TCSDataPacket& reply);
  void Disconnect() noexcept;
  void SetStatus(std::string_view step, std::string_view message = {});
  void AppendStatus(std::string_view line);
  std::string Text(std::string_view id) const;

  ServerOptionsStore& options_;
  ServerStores& stores_;
  ServerEventLog& log_;
  const ServerTranslator& translator_;
  MaintenanceThread& timers_;
  std::function<ClientTlsSettings()> tls_;

  mutable std::mutex tuning_mutex_;
  MirrorLinkTuning tuning_;

  // Held by a pass from start to end and by InitMirror: the link, the key and the mirror's
  // list are used under it only.
  std::mutex link_mutex_;
  std::unique_ptr<ProtocolClient> client_;
  std::unique_ptr<TSyncFileContainer> mirror_list_;
  std::atomic<int> remote_role_{0};
  std::atomic<bool> connected_{false};

  // A pass is asked to stop after its current item.
  std::atomic<bool> stop_{false};
  std::mutex worker_mutex_;
  std::thread worker_;  // guarded by worker_mutex_
  std::atomic<bool> pass_running_{false};
  std::atomic<std::uint64_t> passes_done_{0};

  mutable std::mutex status_mutex_;
  std::string status_;
};

}  // namespace kx
