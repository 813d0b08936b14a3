#pragma once
// The REST API (TdmREST): the HTTP/JSON way in beside the binary protocol. It owns the HTTP
// listener (rest_http_listener.h) and answers every request through one router:
//
//   OPTIONS, any path              200, the CORS preflight headers (web client on or off)
//   another method but GET, POST,  200 with the default body (HEAD: none)
//     PUT or DELETE
//   SupportWebClient off           501 "Web clients not supported."
//   a raw path with "/file/" or    the icon or QR file, without authorization
//     "/temp/"
//   /v1.0/login, /v1.0/logout      not authorized first
//   /v1.0/<command>                authorized first (bearer token or client_id/access_token)
//
// Every answer has the CORS headers; errors carry {"error","code"} in the reason phrase. The
// module reaches the stores only through the server (TdmServer) and holds them shared for each
// request.
//
// A user's REST state (AccessToken, LastActivity) is changed under the settings storage's lock;
// CurrentIP and Connected under the user's own. The idle limit of the authorization counts on
// the monotonic clock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/core/rest_module.h"
#include "server/rest/rest_http_listener.h"
#include "server/rest/rest_wire.h"

namespace kx {

class TdmServer;
class TKXContext;
class TKVLUserObject;

// The module's texts (IDS_1 ...), English or German; empty for an unknown identifier.
std::string RestText(std::string_view id, int language);

// The per-request state: the user the request acts as and the name its log lines carry.
struct TRestContext {
  TKXContext& context;  // carries the caller's address for the server's log-in checks
  std::shared_ptr<TKVLUserObject> Client;
  std::string UserName;
};

class RestModule final : public TdmREST {
public:
  // The entry commands (list, search, ...) run after a successful authorization; True when the
  // command was theirs.
  using EntryCommands = std::function<bool(std::string_view command, TRestContext&, RestRequest&, RestResponse&)>;

  // Creation: exports the icons and empties the temporary folder; the QR clean-up joins the
  // server's timers.
  explicit RestModule(TdmServer& server, RestListenerLimits limits = {});
  // Stops the listener and empties the temporary folder.
  ~RestModule() override;

  void StartServer() noexcept override;
  void StopServer() noexcept override;
  void UpdateLocalCertificate() override;

  void SetEntryCommands(EntryCommands commands);

  // Tests: the bound port (0 when stopped) and the router without a socket.
  std::uint16_t Port() const;
  bool Active() const;
  RestResponse HandleCommand(RestRequest& request);

  const std::filesystem::path& IconsDir() const { return icons_dir_; }
  const std::filesystem::path& TempDir() const { return temp_dir_; }
  // Deletes the files directly in the temporary folder older than minutes (0: all).
  void CleanTempFolder(int minutes) noexcept;
  // The QR clean-up: files older than 3 minutes go; the timer stays on while PNG files remain.
  void QRTimerTimer() noexcept;
  // Writes the user's provisioning QR image into the temporary folder and returns its path
  // ("/v1.0/temp/<64 hex digits>.png"); "" on any failure.
  std::string CreateTwoFactorQRCode(const TKVLUserObject& user) noexcept;

private:
  RestResponse Refuse(int status, std::string_view message);
  // The listener's authorizer: true for a request (headers only) to an authorized command that
  // presents a valid token; the log-in, the log-out and the files carry no body.
  bool MayCarryBody(const RestRequest& head) noexcept;
  void HandleRequest(TRestContext& context, RestRequest& request, RestResponse& response);
  void SendFile(const RestRequest& request, RestResponse& response);
  void HandleLogin(TRestContext& context, RestRequest& request, RestResponse& response);
  void HandleLogout(TRestContext& context, RestRequest& request) noexcept;
  void Authorize(TRestContext& context, RestRequest& request);
  void AuthorizeJWT(TRestContext& context, RestRequest& request);
  std::optional<RestTlsSettings> InitTLS();
  std::string Text(std::string_view id) const;
  // The user of an identifier (letter case ignored), nullptr when none.
  std::shared_ptr<TKVLUserObject> FindUserByID(std::string_view id);
  // Raises "Authentication required." ... when the user's last REST activity lies more than
  // ten minutes back (or there was none since the start).
  void CheckIdle(const TKVLUserObject& user);
  void Touch(const TKVLUserObject& user);

  TdmServer& server_;
  std::filesystem::path data_dir_;
  std::filesystem::path icons_dir_;
  std::filesystem::path temp_dir_;
  RestHttpListener listener_;
  std::mutex control_mutex_;  // start and stop one at a time

  mutable std::mutex state_mutex_;
  EntryCommands entry_commands_;
  // The monotonic time of each user's last successful REST request, by folded identifier.
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> activity_;
  struct QRHook {
    std::mutex mutex;
    RestModule* module = nullptr;
  };
  std::shared_ptr<QRHook> qr_hook_ = std::make_shared<QRHook>();
};

// Hands the programs' server a RestModule and marks the REST API available.
struct NeighbourServices;
void AttachRestModule(NeighbourServices& services, TdmServer& server);

}  // namespace kx
