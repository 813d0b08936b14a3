#pragma once
// What the request handlers and the dispatcher use of the server: the reply path, dropping a
// session, the session guards, the log-in services, the translated texts, the logs, the
// notifications, the options and the stores. TdmServer implements it; a handler group includes
// only this header and so can be tested against a fake (tests/support).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/exceptions.h"
#include "core/base/key_types.h"
#include "core/base/secure_string.h"
#include "core/base/stream.h"
#include "core/model/alert_type.h"
#include "core/model/effective_rights.h"
#include "core/model/mirror_settings.h"
#include "core/storage/document/database_types.h"
#include "server/core/base/session_log_event.h"
#include "server/core/databases/reencryption_failed.h"
#include "server/core/login/login_completion.h"
#include "server/core/login/login_name.h"

namespace kx {

class DirectoryResync;
class ServerEventLog;
class ServerStores;
class TInfo2Item;
class TKVLFileObject;
class TKVLUserObject;
class TKXContext;
class TKXGraphConnector;
class TSSPIAuthenticator;
struct ServerOptions;
struct TCSDataPacket;

class HandlerServices {
public:
  virtual ~HandlerServices() = default;

  // The reply sender: encodes the packet under the session's key (flags 4, or 6 above 1 MiB of
  // data), finalizes it and queues the frame. Raises when the connection is closed.
  virtual void SendDataPacket(TKXContext& context, TCSDataPacket& packet) = 0;
  // Ends one session, with the close-database notice first when close_db is set and the
  // session has a user. Never raises.
  virtual void DropConnection(TKXContext& context, bool close_db) noexcept = 0;

  // True when the session has a usable user; otherwise answers status 1 (5 while paused),
  // closes the session and returns False. Never raises.
  virtual bool CheckSession(TKXContext* context, TCSDataPacket& packet) noexcept = 0;
  // Raises the message of code 1765 unless the session's key was agreed.
  virtual void CheckTransportKey(TKXContext& context) const = 0;
  // Raises the message of code 5 unless the session's user logged in through the console or
  // holds a server role.
  virtual void CheckServerManagerAccess(TKXContext& context) = 0;

  // ---- log-ins --------------------------------------------------------------------------------
  // Each of these takes the settings storage's lock itself where it reads or changes users; the
  // caller holds the stores (the dispatcher does). Nothing of the user or of other sessions
  // changes before CompleteLogin, except what a wrong password does.
  //
  // Finds the user of a log-in name and checks block, disabled flag and credentials; a wrong
  // password is counted and after FailedLogins attempts disables the user or blocks the address
  // (the super administrator's). Returns the user, never nullptr; raises otherwise.
  virtual std::shared_ptr<TKVLUserObject> AuthenticateUser(TKXContext& context, std::string_view user_name,
                                                           const SecureString& password) = 0;
  virtual TLoginName SplitLoginName(std::string_view login) = 0;
  // Raises strRSP_PASSWORD_ERROR_IP unless the user may log in from the session's peer.
  virtual void CheckClientAddress(TKXContext& context, const TKVLUserObject& user) = 0;
  // The duplicate-log-in rule: raises where it refuses; otherwise gives the user's sessions it
  // displaces, which CompleteLogin drops.
  virtual std::vector<std::shared_ptr<TKXContext>> CheckDuplicateLogin(TKXContext& context,
                                                                       const TKVLUserObject& user,
                                                                       bool control_panel) = 0;
  // The second factor from the packet's text part (ETwoFactorBadCode, ETwoFactorNotActivated).
  virtual void CheckTwoFARequest(TKXContext& context, TKVLUserObject& user, const TCSDataPacket& packet) = 0;
  // After every check passed: the user's FailedAttempts 0, the super administrator's block on
  // this address lifted, the displaced sessions dropped, the user's session state (ControlPanel,
  // CurrentIP), AuthType and Key, then the session's user and client type. The one place where a
  // session's user is set by a log-in.
  virtual void CompleteLogin(TKXContext& context, const std::shared_ptr<TKVLUserObject>& user,
                             TLoginCompletion completion) = 0;
  // A fresh Negotiate authenticator and a fresh Graph connector (one per log-in).
  virtual std::unique_ptr<TSSPIAuthenticator> NewSSPIAuthenticator() = 0;
  virtual std::unique_ptr<TKXGraphConnector> NewGraphConnector() = 0;

  // Every session listed now (those that open or close meanwhile may or may not be in it).
  virtual std::vector<std::shared_ptr<TKXContext>> SessionSnapshot() const = 0;

  // ---- logs, notifications, texts, options, stores ------------------------------------------
  virtual void SysLog(const SessionLogEvent& event) noexcept = 0;
  // Raises the notifications of a type (client: the user concerned or nullptr).
  virtual void EnumAlerts(const TKVLUserObject* client, TAlertType type, std::string_view message,
                          const TKVLFileObject* file, std::string_view entry_id, std::string_view params) noexcept = 0;
  // Hands one e-mail to the sender's queue; False (and an event-log entry) when it cannot.
  virtual bool QueueEmail(std::string_view address, std::string_view subject, std::string_view body) noexcept = 0;
  // The options request changed the SMTP settings: the e-mail sender sets itself up again.
  virtual void SMTPSettingsChanged() noexcept = 0;

  // A translated text in the active language, and that language (for system messages).
  virtual std::string Text(std::string_view id) const = 0;
  virtual int Language() const = 0;

  virtual ServerEventLog& Log() = 0;
  // The options in force (an immutable snapshot).
  virtual std::shared_ptr<const ServerOptions> CurrentOptions() const = 0;

  // The settings storage, certificate store, default policy and synchronisation list; their
  // objects stay valid while a StoresReadLock is held (the dispatcher holds one per request).
  virtual ServerStores& Stores() = 0;
  // The settings storage changed: the next auto-save writes it.
  virtual void SetModified() noexcept = 0;

  // ---- databases ------------------------------------------------------------------------------
  // Lock order: settings storage, then a database. None of these may be called by a thread that
  // holds a database's lock without the settings storage's: they take the latter themselves.
  //
  // The databases folder in force (absolute, from the options).
  virtual std::filesystem::path StorageDir() const = 0;
  // Makes sure the database's document is in memory (loaded once, however many ask at once) and
  // tidies its permissions. Raises on failure (after syslog event 203).
  virtual void OpenFileObject(TKVLFileObject& file) = 0;
  // Writes the open document back (atomically); nothing when it is not open. Raises.
  virtual void SaveFileObject(TKVLFileObject& file) = 0;
  // The user's rights bits on the database (entry nullptr) or on one entry or folder of it; 0 for
  // nullptr or a disabled user. Raises only when the locks cannot be taken.
  virtual std::uint32_t GetEffectiveRights(const TKVLUserObject* user, const TKVLFileObject& file,
                                           const TInfo2Item* entry) = 0;
  // What those rights depend on, copied, so that a caller that then holds the database's lock
  // alone can compute the rights of entries (TRightsInputs::EntryRights).
  virtual TRightsInputs CopyRightsInputs(const TKVLUserObject& user, const TKVLFileObject& file) = 0;
  // The database as the session's user may see it: the document with that user's rights, every
  // item the user may not see left out, the body not enciphered (the packet is). Opens the
  // database first; raises on failure.
  virtual MemoryStream GetPasswordFile(TKXContext& context, TKVLFileObject& file) = 0;
  // The folder and, when it has none, an empty document of a new database. Raises.
  virtual void CreateDatabaseFile(TKVLFileObject& file) = 0;
  // The private database of a new user (when AutoCreatePrivateDB is on). Raises.
  virtual void CreatePrivateDB(TKVLUserObject& user) = 0;
  // Deletes the private database of a deleted user (when AutoDeletePrivateDB is on). Failures go
  // to the server log (event 609).
  virtual void DeletePrivateDB(TKVLUserObject& user) noexcept = 0;
  // Puts a database under a new key, all or nothing (it is opened first): its attachments and
  // its document are enciphered anew into a staging folder inside the database folder and
  // renamed in; only then Key, KeyType and the descriptor's key change, the document counts as
  // saved and the settings storage is written at once. Takes the settings storage's lock, then
  // the database's. EReencryptionFailed (or another exception) when it failed: every file is
  // under the old key, the object unchanged, its unsaved changes still unsaved.
  virtual void ChangeDatabaseKey(TKVLFileObject& file, const TKey256& new_key, std::int32_t key_type) = 0;
  // The administrator's key changed: every database that uses it (KeyType 0) is put under
  // new_key the same way, last first, while the save pass is held off. Each failure is logged
  // (event 605) and the next database goes on; old_key is not needed (each database's descriptor
  // knows its key). The log lines carry client_name and client_ip. Never raises.
  virtual void ChangeAdminPassword(std::string_view client_name, std::string_view client_ip, const TKey256& old_key,
                                   const TKey256& new_key) noexcept = 0;

  // The stop and restart requests: the server's stop closes every connection and waits for the
  // requests still running, so it cannot run on a request's thread. These post it to the
  // server's control loop and return at once; the caller's connection is closed by the stop.
  virtual void PostStopServer() = 0;
  virtual void PostRestartServer() = 0;

  // ---- mirroring --------------------------------------------------------------------------------
  // The home (program) folder: Data, Cert and CA lie in it.
  virtual const std::filesystem::path& Home() const = 0;
  // The mirror link's status text (role, last step, and the message of a failure).
  virtual std::string MirrorStatusText() const = 0;
  // Takes the settings that differ from those in force and, when any did, sets the mirror link up
  // again (waiting for a pass under way); writes kxserver.ini in either case. Raises when the
  // file cannot be written.
  virtual void SetMirrorSettings(const TMirrorSettings& settings) = 0;

  // The health warnings as they are now ("title=text" lines) for the server information.
  virtual std::vector<std::string> UpdateWarnings() noexcept = 0;

  // ---- server control and options -------------------------------------------------------------
  // The pause flag; SwapPaused sets it and gives the value it had.
  virtual bool Paused() const = 0;
  virtual bool SwapPaused(bool paused) noexcept = 0;
  // The full path of the server log file in use.
  virtual std::filesystem::path LogFilePath() const = 0;
  // What the server information shows of the running server.
  struct ServerStatus {
    double started_at = 0;  // TDateTime of the last start
    int port = 0;           // the TCP listener's bound port (0 when it is not listening)
    std::string address;    // the machine's local address
  };
  virtual ServerStatus GetServerStatus() const = 0;
  // The folder test of the options (creates the folder; IDS_255 to the event log on failure).
  virtual bool IsFolderWritable(std::string_view folder) noexcept = 0;
  // Which certificate files an options change converts or copies anew after it took effect.
  struct CertificateUpdates {
    bool server = false;  // the listener's (the SSL section came)
    bool rest = false;    // the REST module's (the REST section came)
  };
  // Publishes options whole and applies them: the certificate updates asked for, language and
  // syslog target, timers, the users' WebSocket ports, the e-mail sender's SMTP set-up; writes
  // kxserver.ini and marks the settings storage modified. The caller has already stored the
  // storage, SMTP and certificate store values. A failed certificate update is raised after
  // everything else ran (the options stay in force); so is a kxserver.ini that cannot be written.
  virtual void CommitServerOptions(ServerOptions options, CertificateUpdates certificates) = 0;

  // ---- users and groups -----------------------------------------------------------------------
  // The synchronise-now steps of the two directory synchronisations and their running flags.
  virtual DirectoryResync& Resync() = 0;

protected:
  HandlerServices() = default;
  HandlerServices(const HandlerServices&) = default;
  HandlerServices& operator=(const HandlerServices&) = default;
};

}  // namespace kx
