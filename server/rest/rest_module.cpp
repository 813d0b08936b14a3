/*
 * Answers the HTTP requests that the listener hands over: HandleCommand turns a request into a
 * response, and exceptions raised on the way become error responses there. A data request passes
 * the web-client switch, then goes to SendFile for a static path or to HandleRequest, which logs
 * in, logs out, or authorizes and runs an entry command. Log-in stores a token on the user,
 * Authorize checks it later, and Touch and CheckIdle share the activity table that decides when a
 * user counts as idle. The rest prepares key and certificate files for TLS before the listener
 * starts, and keeps short-lived QR images that a server timer removes.
 */
#include "server/rest/rest_module.h"

#include <openssl/rand.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.h"
#include "core/base/date_time.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/model/settings_storage.h"
#include "platform/os_error_text.h"
#include "server/core/base/text_format.h"
#include "server/core/dm_server.h"
#include "server/core/login/qr_code.h"
#include "server/core/login/two_factor.h"
#include "server/core/net/kx_context.h"
#include "server/core/unavailable_services.h"
#include "server/core/upkeep/server_certificates.h"
#include "server/rest/entry_icons.h"
#include "server/rest/rest_entry_commands.h"
#include "server/rest/rest_errors.h"
#include "server/rest/rest_token.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// CheckIdle compares with "greater than": a pause of exactly ten minutes still passes.
constexpr auto kIdleLimit = std::chrono::minutes(10);
// The clean-up timer ticks every ten seconds, so an image may outlive this age by about one
// interval.
constexpr int kQRImageMinutes = 3;

struct RestTextRow {
  std::string_view id, english, german;
};

// The texts are found by a linear search over the identifier, so the order is free. A %s is filled
// by the caller through FormatText and must stand in both languages.
constexpr RestTextRow kRestTexts[] = {
    {"IDS_1", "Authentication required.", "Anmeldung erforderlich."},
    {"IDS_4", "Invalid access token.", "Ungültiges Zugriffstoken."},
    {"IDS_5", "Invalid Peer Address.", "Ungültige Gegenstellenadresse."},
    {"IDS_8", "Access token expired.", "Zugriffstoken abgelaufen."},
    {"IDS_12", "Web clients not supported.", "Web-Clients werden nicht unterstützt."},
    {"IDS_27", "Invalid second password", "Ungültiges zweites Kennwort"},
    {"IDS_118", "Unknown API version", "Unbekannte API-Version"},
    {"IDS_126", "Not found", "Nicht gefunden"},
    {"IDS_129", "Unknown API command", "Unbekannter API-Befehl"},
    {"IDS_131", "No reason to delete specified", "Kein Grund für das Löschen angegeben"},
    {"IDS_136", "Search results", "Suchergebnisse"},
    {"IDS_168", "Web Client logged in (IP: %s)", "Web-Client angemeldet (IP: %s)"},
};

// A REST connection is no session of the binary protocol: nothing is ever pushed to it.
class RestConnection final : public SessionConnection {
public:
  // False tells the caller that nothing was delivered; the answer to a REST request travels in its
  // RestResponse instead.
  bool Send(MemoryStream) override { return false; }
  void Disconnect() override {}
  void CloseNow() override {}
  bool Connected() const override { return true; }
};

// A cause of a refused authorization.
class EAuthorizationCause : public Exception {
public:
  using Exception::Exception;
};

// Wall-clock time, because a token's "exp" is an absolute moment. Idle times use MonotonicNow,
// which a change of the system clock does not move.
std::int64_t UnixSecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(CurrentClock().SystemNow().time_since_epoch()).count();
}

// The error_code overload makes a missing or unreachable path give false instead of an exception.
// A folder gives false too.
bool IsFile(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// The high four bits come first: byte 0xA7 gives index 10, then 7, so "a7". The result is twice as
// long as the input.
std::string HexLower(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// The comparison is exact, so callers pass the method through AsciiUpper first.
bool IsDataMethod(std::string_view method) {
  return method == "GET" || method == "POST" || method == "PUT" || method == "DELETE";
}

}  // namespace

// Any language number other than German gets the English text.
std::string RestText(std::string_view id, int language) {
  for (const auto& row : kRestTexts) {
    if (row.id == id) return std::string(language == kLanguageGerman ? row.german : row.english);
  }
  return {};
}

// The three callbacks capture this, but the listener is not started here, so no request runs
// before construction is over. The folder members are declared in the order they build on each
// other: data_dir_ must come before icons_dir_ and temp_dir_.
RestModule::RestModule(TdmServer& server, RestListenerLimits limits)
    : server_(server),
      data_dir_(server.Home() / "Data"),
      icons_dir_(data_dir_ / "v1.0" / "file"),
      temp_dir_(data_dir_ / "v1.0" / "temp"),
      listener_([this](RestRequest& request) { return HandleCommand(request); },
                [this](int status, std::string_view message) { return Refuse(status, message); }, limits,
                [this](const RestRequest& head) { return MayCarryBody(head); }) {
  ExportEntryIcons(icons_dir_);
  std::error_code ec;
  // A failure is ignored so that the server still gets its module; CreateTwoFactorQRCode tries
  // again to create the folder before it writes.
  fs::create_directories(temp_dir_, ec);
  CleanTempFolder(0);
  qr_hook_->module = this;
  server_.Timers().SetInterval(ServerTimer::QRCleanup, std::chrono::milliseconds(10000));
  // The handler holds its own share of the hook, so the mutex outlives the module. It keeps that
  // mutex locked during the clean-up, which makes the destructor wait for a tick in progress.
  server_.Timers().SetHandler(ServerTimer::QRCleanup, [hook = qr_hook_] {
    std::lock_guard lock(hook->mutex);
    if (hook->module != nullptr) hook->module->QRTimerTimer();
  });
}

RestModule::~RestModule() {
  {
    // The server's timers may outlive the module (and the module the timers): the handler
    // finds no module from now on.
    std::lock_guard lock(qr_hook_->mutex);
    qr_hook_->module = nullptr;
  }
  // Requests use this module's members, so they must have ended before those go. Emptying the
  // folder comes after, since a request still running could write another QR image.
  StopServer();
  CleanTempFolder(0);
}

std::string RestModule::Text(std::string_view id) const { return RestText(id, server_.Language()); }

void RestModule::SetEntryCommands(EntryCommands commands) {
  // HandleRequest copies the function under the same mutex; a request already running keeps the
  // commands it started with.
  std::lock_guard lock(state_mutex_);
  entry_commands_ = std::move(commands);
}

std::uint16_t RestModule::Port() const { return listener_.Port(); }
bool RestModule::Active() const { return listener_.Active(); }

// ---- life cycle ----------------------------------------------------------------------------

void RestModule::StartServer() noexcept {
  std::lock_guard lock(control_mutex_);
  try {
    // Stopping first lets a second call act as a restart with the current port and certificates.
    // If a later step fails, the API stays off.
    listener_.Stop();
    const auto options = server_.CurrentOptions();
    // Must come before Start, which is when the listener takes the value over.
    listener_.SetConnectionsPerAddress(static_cast<std::size_t>(options->MaxConnectionsPerAddress));
    std::optional<RestTlsSettings> tls;
    try {
      tls = InitTLS();
    } catch (const std::exception& e) {
      server_.Log().Error(server_.Text("IDS_532") + " " + e.what(), kCategoryLinks);
      // A TLS failure ends the start here: the listener never falls back to plain HTTP when TLS
      // was asked for.
      return;
    }
    try {
      // A null settings pointer means plain HTTP.
      listener_.Start(static_cast<std::uint16_t>(options->PortREST), tls ? &*tls : nullptr);
    } catch (const std::exception& e) {
      if (tls) server_.Log().Error(server_.Text("IDS_532") + " " + e.what(), kCategoryLinks);
      else server_.Log().Error(std::string("REST API: ") + e.what(), kCategoryLinks);
    }
  } catch (...) {
  }
}

void RestModule::StopServer() noexcept {
  std::lock_guard lock(control_mutex_);
  listener_.Stop();
}

// An empty result means that TLS is switched off. Problems with the files may surface as
// exceptions from UpdateLocalCertificate, which StartServer logs.
std::optional<RestTlsSettings> RestModule::InitTLS() {
  const auto options = server_.CurrentOptions();
  if (!options->UseSSLforREST) return std::nullopt;
  RestTlsSettings tls;
  int min_setting = options->SSLMinVersionREST;
  // Settings count as in OpenSSLProtocolVersion, where 4 is TLS 1.2. Zero, meaning no limit, is
  // raised as well.
  if (min_setting < 4) {
    server_.Log().Warning("REST API: SSLMinVersionREST " + std::to_string(min_setting) +
                              " allows protocols that are no longer safe; TLS 1.2 is the minimum.",
                          kCategoryLinks);
    min_setting = 4;
  }
  int max_setting = options->SSLMaxVersionREST;
  // Keeps the range from being empty: with a minimum raised from 2 to 4, a maximum of 3 becomes 4.
  // Zero stays and leaves the top open.
  if (max_setting != 0 && max_setting < min_setting) max_setting = min_setting;
  tls.min_version = OpenSSLProtocolVersion(min_setting);
  tls.max_version = OpenSSLProtocolVersion(max_setting);

  const TCertificatePaths paths = DerivedRestCertificatePaths(*options, server_.Home());
  if (!IsFile(paths.key) || !IsFile(paths.certificate)) UpdateLocalCertificate();
  // Looked up after UpdateLocalCertificate, which may just have written the files.
  const bool has_key = IsFile(paths.key), has_certificate = IsFile(paths.certificate), has_ca = IsFile(paths.ca);
  // Only files that exist replace a configured path, so a source path is not lost when its
  // prepared copy is absent.
  server_.Options().Update([&](ServerOptions& o) {
    if (has_key) o.SSLKeyFileREST = paths.key.string();
    if (has_certificate) o.SSLCertFileREST = paths.certificate.string();
    if (has_ca) o.SSLCAFileREST = paths.ca.string();
  });
  tls.key = paths.key;
  tls.certificate = paths.certificate;
  // Left empty without a CA file, which means that clients are not asked for certificates.
  if (has_ca) tls.ca = paths.ca;
  {
    // The stores are locked shared before the certificate storage's own lock;
    // UpdateLocalCertificate takes the two in the same order, and new code must keep to it.
    StoresReadLock stores(server_.Stores());
    std::lock_guard lock(server_.Stores().CertStorageLock());
    tls.pass_phrase = server_.Stores().CertStorageContainer().SSLKeyFilePasswordREST;
  }
  return tls;
}

void RestModule::UpdateLocalCertificate() {
  const auto options = server_.CurrentOptions();
  if (!options->UseSSLforREST) return;
  const TCertificatePaths paths = DerivedRestCertificatePaths(*options, server_.Home());
  SecureString pass_phrase;
  {
    StoresReadLock stores(server_.Stores());
    std::lock_guard lock(server_.Stores().CertStorageLock());
    pass_phrase = server_.Stores().CertStorageContainer().SSLKeyFilePasswordREST;
  }
  const CertificateTool tool{options->OpenSSLTool, std::chrono::milliseconds(3000), server_.Language()};
  const fs::path key_source = options->SSLKeyFileREST;
  // A source that is not there is no error; the step is skipped and whatever lies at the derived
  // path stays.
  if (IsFile(key_source)) {
    PrepareCertificateFile(key_source, paths.key, CertificatePart::Key, pass_phrase, tool);
    // Checked before the option changes, so that the option is not pointed at a file that was
    // never written.
    if (!IsFile(paths.key)) throw kx::Exception("The REST key file was not written: " + paths.key.string());
    server_.Options().Update([&](ServerOptions& o) { o.SSLKeyFileREST = paths.key.string(); });
    RememberKeyPassPhrase(server_.Stores(), paths.key, pass_phrase);
    server_.SetModified();
  }
  // The key has been dealt with by now: an exception from here on leaves the key option already
  // changed.
  const fs::path certificate_source = options->SSLCertFileREST;
  if (IsFile(certificate_source)) {
    PrepareCertificateFile(certificate_source, paths.certificate, CertificatePart::Certificate, pass_phrase, tool);
    if (!IsFile(paths.certificate)) {
      throw kx::Exception("The REST certificate file was not written: " + paths.certificate.string());
    }
    server_.Options().Update([&](ServerOptions& o) { o.SSLCertFileREST = paths.certificate.string(); });
  }
}

// ---- temporary folder and QR images ----------------------------------------------------------

void RestModule::CleanTempFolder(int minutes) noexcept {
  // The iterator raises when the folder is missing, which ends the clean-up quietly.
  try {
    const auto now = fs::file_time_type::clock::now();
    for (const auto& entry : fs::directory_iterator(temp_dir_)) {
      // Errors on a single file, such as one deleted in the meantime, skip that file and let the
      // loop go on.
      std::error_code ec;
      if (!entry.is_regular_file(ec)) continue;
      const auto written = entry.last_write_time(ec);
      if (ec) continue;
      // With minutes at 3, a file 2:59 old stays and one 3:01 old goes. Zero needs its own test: a
      // file written this instant, or stamped in the future, has no positive age.
      if (minutes == 0 || now - written > std::chrono::minutes(minutes)) fs::remove(entry.path(), ec);
    }
  } catch (...) {
  }
}

void RestModule::QRTimerTimer() noexcept {
  // Switched off before the scan, not after it. CreateTwoFactorQRCode writes its file and then
  // enables the timer, so an image arriving meanwhile is either seen by the scan or enables the
  // timer after this line. Disabling at the end could leave such an image without a clean-up.
  server_.Timers().Disable(ServerTimer::QRCleanup);
  CleanTempFolder(kQRImageMinutes);
  try {
    for (const auto& entry : fs::directory_iterator(temp_dir_)) {
      if (SameTextAscii(entry.path().extension().string(), ".png")) {
        server_.Timers().Enable(ServerTimer::QRCleanup);
        return;
      }
    }
  } catch (...) {
  }
}

std::string RestModule::CreateTwoFactorQRCode(const TKVLUserObject& user) noexcept {
  try {
    std::string name, secret;
    {
      // Name and secret are copied under the locks; drawing the image and writing it to disk
      // happen without the locks taken here.
      StoresReadLock stores(server_.Stores());
      MonitorGuard guard(server_.Stores().ServerSettingsStorage().Monitor());
      name = user.Name();
      secret = user.TwoFactorSecret;
    }
    std::string uri = "otpauth://totp/Kelvane:" + name + "?secret=" + secret + "&issuer=Kelvane";
    // Each string that holds the secret is wiped as soon as the next form of it exists.
    WipeString(secret);
    std::string escaped;
    for (const char c : uri) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
    WipeString(uri);
    const std::vector<Byte> png = GenerateQRCode(escaped);
    WipeString(escaped);
    // The image is served without authorization, so its name is drawn from 32 random bytes,
    // written as 64 hex digits. Without random bytes no file is made.
    unsigned char random[32];
    if (RAND_bytes(random, sizeof random) != 1) return {};
    const std::string file_name = HexLower(random, sizeof random) + ".png";
    fs::create_directories(temp_dir_);
    // The file appears under its name only when complete, so a client cannot fetch half an image.
    AtomicWriteFile(temp_dir_ / file_name, std::span<const Byte>(png));
    server_.Timers().Enable(ServerTimer::QRCleanup);
    return "/v1.0/temp/" + file_name;
  } catch (...) {
    return {};
  }
}

// ---- requests --------------------------------------------------------------------------------

RestResponse RestModule::Refuse(int status, std::string_view message) {
  // The listener calls this for requests that never reach HandleCommand, so the CORS headers have
  // to be set here too; without them a browser would hide the answer from a script of another
  // origin.
  RestResponse response;
  SetCorsHeaders(response, server_.CurrentOptions()->AccessOrigin);
  SetErrorResponse(response, status, message);
  return response;
}

bool RestModule::MayCarryBody(const RestRequest& head) noexcept {
  try {
    // False does not refuse the request, it only leaves it with the small body limit of the
    // listener.
    if (!IsDataMethod(AsciiUpper(head.method)) || IsStaticFilePath(head.RawPath())) return false;
    // For "/v1.0/list" the version is expected at index 1 and the command at index 2; index 0 is
    // what precedes the first slash.
    const std::vector<std::string> parts = SplitPath(head.RawPath());
    if (parts.size() < 3 || !SameTextAscii(parts[1], "v1.0")) return false;
    const std::string command = AsciiLower(parts[2]);
    if (command == "login" || command == "logout" || command == "file") return false;
    // Authorize takes a changeable request, while the listener's head is const, hence the copy.
    RestRequest request = head;
    auto kx_context = std::make_shared<TKXContext>(0, request.remote_address, 0, std::make_shared<RestConnection>());
    TRestContext context{*kx_context, nullptr, {}};
    // The user found here is thrown away, and HandleRequest authorizes again once the body is in,
    // as the token may have been withdrawn by then. Touch is not called, so headers alone do not
    // prolong a user's activity.
    Authorize(context, request);
    return context.Client != nullptr;
  } catch (...) {
    return false;
  }
}

RestResponse RestModule::HandleCommand(RestRequest& request) {
  RestResponse response;
  auto kx_context = std::make_shared<TKXContext>(0, request.remote_address, 0, std::make_shared<RestConnection>());
  TRestContext context{*kx_context, nullptr, {}};
  try {
    // Set before anything that depends on the request, so that error answers carry the headers as
    // well.
    SetCorsHeaders(response, server_.CurrentOptions()->AccessOrigin);
    const std::string method = AsciiUpper(request.method);
    if (IsDataMethod(method)) {
      // Held for the whole data request. The methods called below take a StoresReadLock of their
      // own on the same thread, so this lock must allow nesting.
      StoresReadLock stores(server_.Stores());
      bool web_clients = false;
      {
        TKVLServerSettingsStorage& storage = server_.Stores().ServerSettingsStorage();
        // The monitor is released before the request is handled; only the flag is read under it.
        MonitorGuard guard(storage.Monitor());
        web_clients = storage.SupportWebClient;
      }
      if (!web_clients) throw EKXNotImplemented(Text("IDS_12"));
      if (IsStaticFilePath(request.RawPath())) {
        SendFile(request, response);
      } else {
        HandleRequest(context, request, response);
      }
    } else if (method == "OPTIONS") {
      SetPreflightHeaders(response);
    } else if (method == "HEAD") {
      // Neither the path nor the web-client switch is looked at for HEAD.
      response.head_only = true;
    }
  } catch (const EKXRestError& e) {
    // Must stand before the general handler, which would turn every refusal into status 500.
    SetErrorResponse(response, e.Status(), e.what());
  } catch (const std::exception& e) {
    SetErrorResponse(response, 500, e.what());
  }
  return response;
}

void RestModule::HandleRequest(TRestContext& context, RestRequest& request, RestResponse& response) {
  const std::vector<std::string> parts = SplitPath(request.RawPath());
  // "/v2.0/list" ends here. "/v1.0" alone passes with an empty command, is authorized, and is then
  // refused as an unknown command.
  if (parts.size() < 2 || !SameTextAscii(parts[1], "v1.0")) throw EKXBadRequest(Text("IDS_118"));
  const std::string command = parts.size() > 2 ? AsciiLower(parts[2]) : std::string();
  if (command == "login") {
    HandleLogin(context, request, response);
  } else if (command == "logout") {
    HandleLogout(context, request);
  } else {
    // Raises on failure, so the entry commands run only with context.Client set.
    Authorize(context, request);
    if (command == "file") {
      SendFile(request, response);
    } else {
      EntryCommands commands;
      {
        // Copied under the mutex and called outside it: Touch and CheckIdle need the same mutex,
        // and a long command would hold up the other requests.
        std::lock_guard lock(state_mutex_);
        commands = entry_commands_;
      }
      if (!commands || !commands(command, context, request, response)) throw EKXBadRequest(Text("IDS_129"));
    }
  }
  // Reached only when nothing was raised, so failed requests do not count as activity. After a
  // log-out Client is null and nothing is recorded.
  if (context.Client) Touch(*context.Client);
}

void RestModule::SendFile(const RestRequest& request, RestResponse& response) {
  // The icon and temporary folders are passed as the ones to serve from. An unresolved path and a
  // missing file get the same answer.
  const auto file = ResolveStaticFile(data_dir_, request.RawPath(), {icons_dir_, temp_dir_});
  if (!file || !IsFile(*file)) throw EKXNotFound(Text("IDS_126"));
  std::ifstream in(*file, std::ios::binary);
  if (!in) throw EKXNotFound(Text("IDS_126"));
  // The whole file is read into memory, in binary mode so that its bytes stay unchanged.
  response.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  response.content_type = ContentTypeOf(*file);
  response.has_content = true;
  response.status = 200;
  response.reason = "OK";
}

// ---- log-in, log-out and authorization ------------------------------------------------------

std::shared_ptr<TKVLUserObject> RestModule::FindUserByID(std::string_view id) {
  if (id.empty()) return nullptr;
  StoresReadLock stores(server_.Stores());
  TKVLServerSettingsStorage& storage = server_.Stores().ServerSettingsStorage();
  MonitorGuard guard(storage.Monitor());
  // The shared pointer is taken while the monitor is held; the user object then stays alive for
  // the caller even if it is removed from the list.
  return storage.Users.SharedOf(storage.Users.FindByID(id));
}

void RestModule::Touch(const TKVLUserObject& user) {
  // Folded to lower case as in CheckIdle; both must build the same key or an active user would
  // look idle.
  const std::string id = AsciiLower(user.ID());
  {
    std::lock_guard lock(state_mutex_);
    activity_[id] = MonotonicNow();
  }
  // state_mutex_ is already released here, so it is never held while this method waits for the
  // stores or the monitor.
  StoresReadLock stores(server_.Stores());
  MonitorGuard guard(server_.Stores().ServerSettingsStorage().Monitor());
  const_cast<TKVLUserObject&>(user).LastActivity = Now();
}

void RestModule::CheckIdle(const TKVLUserObject& user) {
  std::lock_guard lock(state_mutex_);
  const auto it = activity_.find(AsciiLower(user.ID()));
  // The table lives in memory only: after a restart a user has no entry and is refused until the
  // next log-in. With a last request at 12:00:00, one at 12:10:00 passes and one at 12:10:01 does
  // not.
  if (it == activity_.end() || MonotonicNow() - it->second > kIdleLimit) throw EAuthorizationCause(Text("IDS_8"));
}

// Checks run from the account to the password, the address and the second factor, and a token is
// issued only after all of them. Failures end in one handler that logs and raises an alert, except
// the two second-factor cases, which have answers of their own.
void RestModule::HandleLogin(TRestContext& context, RestRequest& request, RestResponse& response) {
  const std::string user_header = request.Header("user");
  const std::string remote = request.remote_address;
  std::shared_ptr<TKVLUserObject> user;
  try {
    StoresReadLock stores(server_.Stores());
    TKVLServerSettingsStorage& storage = server_.Stores().ServerSettingsStorage();
    {
      // The super administrator never logs in here: refused before its password is looked at,
      // so the answer says nothing about the password and no counter moves.
      const TLoginName login = server_.SplitLoginName(user_header);
      MonitorGuard guard(storage.Monitor());
      TKVLUserObject* found = nullptr;
      // A name with "@" is tried as a UPN first; if that finds nobody, the user part of the split
      // name is looked up.
      if (user_header.find('@') != std::string::npos) found = storage.Users.FindByUPN(user_header);
      if (found == nullptr) found = storage.Users.FindByName(login.user);
      if (found != nullptr && found->IsSuperAdmin()) {
        // Set only so that the handler below can raise the alert for this user; it resets the
        // field afterwards.
        context.Client = storage.Users.SharedOf(found);
        throw kx::Exception(server_.Text("strRSP_NO_ADMIN"));
      }
    }
    const SecureString password(request.Header("pass"));
    user = server_.AuthenticateUser(context.context, user_header, password);
    // Set before the address and second-factor checks, so a failure there raises an alert for the
    // known user. A wrong password leaves it null, and no alert is raised here.
    context.Client = user;
    context.UserName = user_header;
    server_.CheckClientAddress(context.context, *user);
    server_.Login().CheckTwoFA(*user, "", request.Header("tfacode"), "", false);

    std::string token;
    {
      MonitorGuard guard(storage.Monitor());
      // Issued under the monitor because the signing secret is read from the storage.
      token = IssueRestToken(storage.JWTSecret, user->ID(), UnixSecondsNow());
      user->FailedAttempts = 0;
      user->AuthType = atPasswordOnly;
      // Replaces the token of an earlier log-in: a client still presenting the old one with its
      // client_id is refused by Authorize.
      user->AccessToken = token;
      user->SetControlPanel(false);
      user->SetCurrentIP(remote);
      user->SetConnected(true);
    }
    Touch(*user);
    nlohmann::ordered_json answer;
    answer["value"] = token;
    answer["access_token"] = token;
    answer["client_id"] = user->ID();
    // The replace mode swaps invalid UTF-8 for a substitute character; the default mode would
    // raise.
    response.SetJson(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    response.SetHeader("access_token", token);
    response.SetHeader("client_id", user->ID());
    server_.SysLog({kEventLogin, kFacilitySecurity, kSeverityInformational, user_header, remote, ""});
    server_.EnumAlerts(user.get(), taConnectUser, FormatText(Text("IDS_168"), {remote}), nullptr, "", "");
  } catch (const ETwoFactorBadCode& e) {
    // The second-factor cases are caught before the general handler, which would turn them into a
    // plain refusal and hide from the client what it has to do next.
    throw EKXTwoFactorCodeRequired(e.what());
  } catch (const ETwoFactorNotActivated&) {
    // The exception carries the path of the new QR image, or an empty text when none could be
    // made.
    throw EKXTwoFactorNotActivated(CreateTwoFactorQRCode(*user));
  } catch (const std::exception& e) {
    const std::string message = e.what();
    server_.SysLog({kEventLogin, kFacilitySecurity, kSeverityError, user_header, remote, message});
    if (context.Client) server_.EnumAlerts(context.Client.get(), taFailedConnectClient, message, nullptr, "", "");
    context.Client.reset();
    throw EKXNotAuthorized(message);
  }
}

void RestModule::HandleLogout(TRestContext& context, RestRequest& request) noexcept {
  server_.SysLog({kEventDisconnect, kFacilityUser, kSeverityInformational, context.UserName, request.remote_address, ""});
  try {
    // A bearer token is tried first. If it fails, the error is dropped and the client_id with its
    // access_token may still identify the user.
    if (!request.Header("authorization").empty()) {
      try {
        AuthorizeJWT(context, request);
      } catch (...) {
        context.Client.reset();
      }
    }
    const std::string client_id = request.Header("client_id");
    // Skipped when the bearer token already belongs to the named user. When client_id names
    // somebody else, that user is logged out only if the access_token matches, and otherwise the
    // bearer's user is.
    if (!client_id.empty() && (!context.Client || !SameIdentifier(context.Client->ID(), client_id))) {
      if (auto user = FindUserByID(client_id)) {
        const std::string presented = request.Header("access_token");
        StoresReadLock stores(server_.Stores());
        MonitorGuard guard(server_.Stores().ServerSettingsStorage().Monitor());
        // The test for an empty token matters: a user who is logged out has an empty AccessToken,
        // which an absent header would otherwise match.
        if (!presented.empty() && SameTextAscii(presented, user->AccessToken)) context.Client = user;
      }
    }
    if (context.Client) {
      {
        StoresReadLock stores(server_.Stores());
        MonitorGuard guard(server_.Stores().ServerSettingsStorage().Monitor());
        WipeString(context.Client->AccessToken);
        // Leaves the empty token that Authorize answers with "Authentication required."
        context.Client->AccessToken.clear();
        context.Client->SetConnected(false);
      }
      // The user's activity stays: a bearer token lives on while its user is active.
      context.Client.reset();
      // With Client gone HandleRequest skips Touch, so the log-out itself does not count as
      // activity.
      context.UserName.clear();
    }
  } catch (...) {
  }
}

// Sets Client and UserName or raises. A request with an "authorization" header is judged by that
// alone, even if it also carries a client_id and an access_token.
void RestModule::Authorize(TRestContext& context, RestRequest& request) {
  const std::string client_id = request.Header("client_id");
  try {
    // Called inside the try, so that its causes are also turned into the refusal below.
    if (!request.Header("authorization").empty()) return AuthorizeJWT(context, request);
    const std::string presented = request.Header("access_token");
    if (client_id.empty()) throw EAuthorizationCause("client_id required.");
    if (presented.empty()) throw EAuthorizationCause("access_token required.");
    auto user = FindUserByID(client_id);
    if (!user) throw EAuthorizationCause("Invalid client_id");
    {
      StoresReadLock stores(server_.Stores());
      MonitorGuard guard(server_.Stores().ServerSettingsStorage().Monitor());
      if (user->Disabled()) throw EAuthorizationCause(SysErrorMessage(ERROR_ACCOUNT_DISABLED, server_.Language()));
      if (user->AccessToken.empty()) throw EAuthorizationCause(Text("IDS_1"));
      if (!SameTextAscii(presented, user->AccessToken)) throw EAuthorizationCause(Text("IDS_4"));
    }
    // Ties an access_token to the address that logged in; a bearer token has no such check.
    // CurrentIP has the user's own lock, so the monitor is not needed.
    if (!SameTextAscii(request.remote_address, user->CurrentIP())) throw EAuthorizationCause(Text("IDS_5"));
    CheckIdle(*user);
    context.Client = user;
    context.UserName = user->Name();
  } catch (const EAuthorizationCause& e) {
    context.Client.reset();
    // The access_token field is deliberately filled with an empty text, which keeps the presented
    // token out of the message.
    throw EKXNotAuthorized(FormatText("Request authorization failed. client_id=%s; access_token=%s;", {client_id, ""}) +
                           " " + e.what());
  }
}

void RestModule::AuthorizeJWT(TRestContext& context, RestRequest& request) {
  const std::string header = request.Header("authorization");
  // Cuts off the first six characters and trims the rest: "Bearer abc" leaves " abc", then "abc".
  // A header of six characters or fewer gives an empty token.
  const std::string token = TrimBlanks(header.size() > 6 ? std::string_view(header).substr(6) : std::string_view());
  std::string secret;
  {
    StoresReadLock stores(server_.Stores());
    TKVLServerSettingsStorage& storage = server_.Stores().ServerSettingsStorage();
    MonitorGuard guard(storage.Monitor());
    secret = storage.JWTSecret;
  }
  const auto claims = VerifyRestToken(token, secret);
  // Wiped before the checks that may raise, so no way out of the method leaves the copy behind.
  WipeString(secret);
  // A token without "exp" is none of ours.
  if (!claims || !claims->exp) throw EAuthorizationCause(Text("IDS_4"));
  auto user = FindUserByID(claims->sub);
  if (!user) throw EAuthorizationCause("Invalid client_id");
  {
    StoresReadLock stores(server_.Stores());
    MonitorGuard guard(server_.Stores().ServerSettingsStorage().Monitor());
    if (user->Disabled()) throw EAuthorizationCause(SysErrorMessage(ERROR_ACCOUNT_DISABLED, server_.Language()));
  }
  // With autorefresh the "exp" value must exist but is not compared; the ten idle minutes decide
  // instead. Otherwise "exp" does: at 1000, second 1000 still passes and 1001 is refused.
  if (claims->autorefresh) {
    CheckIdle(*user);
  } else if (UnixSecondsNow() > *claims->exp) {
    throw EAuthorizationCause(Text("IDS_8"));
  }
  context.Client = user;
  context.UserName = user->Name();
}

void AttachRestModule(NeighbourServices& services, TdmServer& server) {
  auto module = std::make_shared<RestModule>(server);
  // Set before the module is handed to the services, so a server that starts it finds the entry
  // commands in place. Nothing listens until StartServer is called.
  module->SetEntryCommands(MakeRestEntryCommands(server));
  services.rest = std::move(module);
  std::erase(services.unavailable, std::string(kRestServiceName));
}

}  // namespace kx
