#include "console/session/session_client.h"

#include <openssl/crypto.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <nlohmann/json.hpp>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "console/base/console_utilities.h"
#include "console/base/machine_identity.h"
#include "console/base/program_options.h"
#include "console/base/ui.h"
#include "console/session/answer_limits.h"
#include "console/session/connection_errors.h"
#include "console/session/console_state.h"
#include "console/session/database_requests.h"
#include "console/session/gui_wait.h"
#include "console/session/server_loaders.h"
#include "console/session/server_options.h"
#include "console/session/session_host.h"
#include "console/session/two_factor_prompts.h"
#include "core/base/number_text.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

namespace {

// A text's bytes wiped before it goes.
struct WipedText {
  std::string text;
  explicit WipedText(const QString& value) : text(value.toStdString()) {}
  ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
};

// Overwrites the characters of a text in place, then empties it.
void WipeString(QString& text) {
  if (!text.isEmpty()) std::fill(text.begin(), text.end(), QChar(0));
  text.clear();
}

void WipeBytes(QByteArray& bytes) {
  if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
  bytes.clear();
}

// The status-21 answer's Data: may the code dialog offer "Trust this computer"? "0" and "false"
// say no, other numbers yes; a text that is not a Boolean allows it.
bool TrustAllowedFrom(const std::string& data) {
  const QString text = QString::fromStdString(data).trimmed();
  if (text.compare("false", Qt::CaseInsensitive) == 0) return false;
  bool number = false;
  const long long value = text.toLongLong(&number);
  return !number || value != 0;
}

// An integer of the mirror settings, sent as a number or as its decimal text. A number beyond
// int is refused, never cut down to another port or role; a text that is no number is passed by.
void ReadInt(const nlohmann::json& object, const char* key, int& target) {
  const auto it = object.find(key);
  if (it == object.end()) return;
  std::optional<std::int64_t> value;
  if (it->is_number_unsigned()) {
    const std::uint64_t number = it->get<std::uint64_t>();
    value = number > std::uint64_t{std::numeric_limits<std::int64_t>::max()} ? std::numeric_limits<std::int64_t>::max()
                                                                              : static_cast<std::int64_t>(number);
  } else if (it->is_number_integer()) {
    value = it->get<std::int64_t>();
  } else if (it->is_string()) {
    bool ok = false;
    const qlonglong number = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
    if (ok) value = number;
  }
  if (!value) return;
  if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
    throw Exception(SessionClient::tr("The server sent a number out of range for %1.")
                        .arg(QString::fromLatin1(key))
                        .toStdString());
  }
  target = static_cast<int>(*value);
}

void ReadText(const nlohmann::json& object, const char* key, QString& target) {
  const auto it = object.find(key);
  if (it != object.end() && it->is_string()) target = QString::fromStdString(it->get<std::string>());
}

// Changes whose effect the dashboard shows: the number of users and databases, and the warning
// about the built-in administrator's password.
bool ChangesServerFigures(std::uint32_t code) {
  switch (code) {
    case kRequestAddUser:
    case kRequestModifyUser:
    case kRequestDeleteUser:
    case kRequestCreateDatabase:
    case kRequestCreatePrivateDatabase:
    case kRequestInstallDatabase:
    case kRequestDeleteDatabase:
      return true;
    default:
      return false;
  }
}

// Runs a loader; its failure reaches the caller as the list's error text, a line break and the
// loader's own message.
template <class Loader>
void Guarded(const QString& error_text, Loader loader) {
  try {
    loader();
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    throw Exception((error_text + "\r\n" + QString::fromStdString(e.what())).toStdString());
  }
}

// FBusy for the length of a call, restored to what it was (a request inside a request's
// processing keeps it set until the outer one ends).
class BusyScope {
public:
  explicit BusyScope(bool& busy) : busy_(busy), previous_(busy) { busy_ = true; }
  ~BusyScope() { busy_ = previous_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

private:
  bool& busy_;
  bool previous_;
};

}  // namespace

SessionClient::SessionClient(ConsoleState& state, SessionHost& host, QObject* parent, QTimer* timer)
    : QObject(parent), TimerConnection(timer ? timer : new QTimer(this)), state_(state), host_(host) {
  link_ = std::make_unique<SessionLink>([this](std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
  });
  // A close between requests ends a logged-in session; a close that a failed log-in left behind
  // must not end the dialogs that follow it.
  link_->OnClosed = [this] {
    if (!wait_ && state_.LoggedIn) ClearSession();
  };
  link_->OnUnsolicited = [this](TCSDataPacket packet) { Unsolicited(packet); };
  TimerConnection->setObjectName("TimerConnection");
  TimerConnection->setInterval(1000);
  connect(TimerConnection, &QTimer::timeout, this, &SessionClient::TimerConnectionTimer);
}

SessionClient::~SessionClient() {
  link_->OnClosed = nullptr;
  link_->OnUnsolicited = nullptr;
  link_.reset();
}

bool SessionClient::Connected() const { return link_->IsOpen(); }

SessionLink::Result SessionClient::Await(const std::function<void(SessionLink::Done)>& start) {
  std::optional<SessionLink::Result> result;
  GuiWait wait(host_.SessionWindow());
  // The link posts its result to this thread's queue, so it arrives inside the wait's loop.
  auto finished = std::make_shared<bool>(false);
  start([&result, &wait, finished](SessionLink::Result r) {
    if (*finished) return;
    *finished = true;
    result = std::move(r);
    wait.Finish();
  });
  wait_ = &wait;
  const unsigned generation = generation_;
  try {
    wait.Run();
  } catch (...) {
    wait_ = nullptr;
    *finished = true;
    throw;
  }
  wait_ = nullptr;
  *finished = true;
  // Ended meanwhile (Log Out, the card's Cancel): whatever the link had delivered is void.
  if (!result || generation != generation_) throw EAbort();
  return std::move(*result);
}

void SessionClient::SendDataPacket(TCSDataPacket& AData) {
  if (wait_ || pending_) {
    AData.Finalize();
    throw EAbort();
  }
  if (!link_->IsOpen()) {
    AData.Finalize();
    ConnectionGone();
  }
  BusyScope busy(FBusy);
  const std::uint32_t code = AData.dwRequestType;
  pending_.emplace(std::move(AData));
  AData.Finalize();
  FWaitingServerResponse = true;
  if (OnPacketSent) OnPacketSent(*pending_);
  if (OnRequestSent) OnRequestSent(code);
}

void SessionClient::GetServerResponse() {
  BusyScope busy(FBusy);
  if (!pending_ || wait_) throw EAbort();
  if (QCoreApplication::closingDown()) {
    pending_.reset();
    throw EAbort();
  }
  if (!link_->IsOpen()) {
    pending_.reset();
    ConnectionGone();
  }
  const std::uint32_t code = pending_->dwRequestType & kRequestCodeMask;
  TCSDataPacket request = std::move(*pending_);
  pending_.reset();
  SessionLink::Result result = Await([&](SessionLink::Done done) { link_->Request(std::move(request), done); });
  switch (result.outcome) {
    case SessionLink::Outcome::Answer:
      break;
    case SessionLink::Outcome::Cancelled:
      throw EAbort();
    case SessionLink::Outcome::Closed:
    case SessionLink::Outcome::Failed:
      // A dropped connection or a frame out of the protocol: the session is over, silently
      // (the log-in tells the user what to check).
      EndSession();
      if (logging_in_) throw ESessionClosed(result.error);
      throw EAbort();
  }
  if ((result.packet.dwRequestType & kRequestCodeMask) != code) {
    // Not the answer to this request: the two sides no longer agree on what is going on.
    EndSession();
    throw EAbort();
  }
  ProcessDataPacket(result.packet);
}

void SessionClient::ConnectionGone() {
  // The server ended the connection: during a log-in that is what a TLS set-up that does not
  // match looks like.
  if (logging_in_) throw ESessionClosed("");
  throw EAbort();
}

void SessionClient::LoadDocument(const TCSDataPacket& packet) {
  xml_doc_.Clear();
  const std::string_view document(reinterpret_cast<const char*>(packet.lpData.data()), packet.lpData.size());
  // Before the parse: neither the document nor the objects of its elements may outgrow the caps.
  CheckAnswerDocument(packet.dwRequestType, document);
  xml_doc_.LoadFromString(document);
}

void SessionClient::ProcessDataPacket(TCSDataPacket& AData) {
  struct Finalizer {
    TCSDataPacket& packet;
    ~Finalizer() { packet.Finalize(); }
  } finalizer{AData};

  host_.UpdateActions();
  FWaitingServerResponse = false;
  FServerResult = AData.dwResult == kStatusOK;
  FLastServerResponse = QString::fromStdString(AData.GetText());
  FLastServerResult = AData.dwResult;
  if (AData.dwResult == kStatusTwoFactorCode) state_.TrustAllowed = TrustAllowedFrom(AData.GetData());
  if (AData.dwResult == kStatusTwoFactorSetup) {
    WipeBytes(FLastServerData);
    FLastServerData = QByteArray(reinterpret_cast<const char*>(AData.lpData.data()),
                                 static_cast<qsizetype>(AData.lpData.size()));
    FLastServerResponse = QString::fromStdString(AData.GetData2());
  }
  if (AData.dwResult != kStatusOK) throw Exception(FLastServerResponse.toStdString());

  const bool refresh_lists = host_.RefreshTag() == 0;
  const std::uint32_t code = AData.dwRequestType & kRequestCodeMask;
  if (ChangesServerFigures(code)) server_info_stale_ = true;
  switch (code) {
    case kRequestDeleteUser:
    case kRequestAddUser:
      if (refresh_lists) SendRefresh(1);
      break;
    case kRequestGetClients:
      Guarded(tr("Error generating clients list."), [&] {
        LoadDocument(AData);
        LoadClientsList(xml_doc_.DocumentElement(), state_, host_);
        RebuildGroupMembers(state_);
      });
      break;
    case kRequestPauseServer:
      state_.FPaused = true;
      break;
    case kRequestContinueServer:
      state_.FPaused = false;
      break;
    case kRequestGetServerInfo:
      server_info_stale_ = false;
      LoadDocument(AData);
      LoadServerInfo(xml_doc_.DocumentElement(), state_);
      host_.UpdateDashboardStatus();
      break;
    case kRequestGetServerConfig: {
      server_info_stale_ = false;
      LoadDocument(AData);
      const XmlNode root = xml_doc_.DocumentElement();
      LoadServerInfo(root, state_);
      LoadServerOptions(root, state_.Options);
      LoadPasswordFilesList(root, state_, host_);
      LoadClientsList(root, state_, host_);
      LoadGroupsList(root, state_, host_);
      LoadAlertsList(root, state_, host_);
      LoadAzureTenants(root, state_);
      LoadPoliciesList(root, state_);
      host_.PopulatePageList(SessionHost::pgLog);
      host_.StartUpdateTimer();
      break;
    }
    case kRequestServerManagerLogin:
      state_.LoggedIn = true;
      state_.FMyID = QString::fromStdString(AData.GetText());
      break;
    case kRequestGetLogFileName:
      state_.LogFileName = QString::fromStdString(AData.GetText());
      host_.PopulatePageList(SessionHost::pgLog);
      break;
    case kRequestGetGroups:
      Guarded(tr("Error generating groups list."), [&] {
        LoadDocument(AData);
        LoadGroupsList(xml_doc_.DocumentElement(), state_, host_);
      });
      break;
    case kRequestDeleteGroup:
    case kRequestAddGroup:
      if (refresh_lists) SendRefresh(2);
      break;
    case kRequestGetDatabases:
      Guarded(tr("Error generating databases list."), [&] {
        LoadDocument(AData);
        LoadPasswordFilesList(xml_doc_.DocumentElement(), state_, host_);
      });
      break;
    case kRequestGetDatabaseXML:
      LoadDatabaseAnswer(AData, state_, host_, true);
      break;
    case kRequestGetAlerts:
      Guarded(tr("Error creating the notification list"), [&] {
        LoadDocument(AData);
        LoadAlertsList(xml_doc_.DocumentElement(), state_, host_);
      });
      break;
    case kRequestDeleteAlert:
    case kRequestAddAlert:
      if (refresh_lists) SendRefresh(4);
      break;
    case kRequestGetMirrorSettings:
    case kRequestSetMirrorSettings: {
      const nlohmann::json object = nlohmann::json::parse(AData.GetData(), nullptr, false);
      // Read whole before anything is taken: a refused value leaves the settings as they were.
      int role = state_.MirrorRole;
      QString principal_address = state_.PrincipalAddress;
      int principal_port = state_.PrincipalPort;
      QString mirror_address = state_.MirrorAddress;
      int mirror_port = state_.MirrorPort;
      if (object.is_object()) {
        ReadInt(object, "mirror_role", role);
        ReadText(object, "principal_address", principal_address);
        ReadInt(object, "principal_port", principal_port);
        ReadText(object, "mirror_address", mirror_address);
        ReadInt(object, "mirror_port", mirror_port);
      }
      state_.MirrorStatus = QString::fromStdString(AData.GetText());
      state_.MirrorRole = role;
      state_.PrincipalAddress = principal_address;
      state_.PrincipalPort = principal_port;
      state_.MirrorAddress = mirror_address;
      state_.MirrorPort = mirror_port;
      break;
    }
    case kRequestGetPolicies:
      Guarded(tr("Error generating policy tree."), [&] {
        LoadDocument(AData);
        LoadPoliciesList(xml_doc_.DocumentElement(), state_);
      });
      break;
    case kRequestGetDatabaseXML2:
      LoadDatabaseAnswer(AData, state_, host_, false);
      break;
    case kRequestCreateServerCertificate:
    case kRequestCreateCACertificate:
      FLastServerResponse = QString::fromStdString(AData.GetData());
      break;
    case kRequestInstallDatabase:
      SendRefresh(0);
      break;
    case kRequestGetLocalPolicy2:
      if (!AData.lpData.empty()) LoadClientPolicy(AData.GetData(), state_);
      break;
    case kRequestTransportMode:
      Guarded(tr("Error generating shared key:"), [&] {
        FECDH = TECDH();
        FECDH.SetNID(static_cast<int>(TextToInt(AData.GetText()).value_or(0)));
        FECDH.Initialize();
        FECDH.SetPeerKey(AData.GetData());
      });
      break;
    case kRequestKeyExchange:
      Guarded(tr("Error generating shared key:"), [&] { link_->SetKey(TransportKeyFromSecret(FECDH.GetCommonSecret())); });
      break;
    default:
      break;
  }
  host_.RefreshStatus();
}

void SessionClient::Send(std::uint32_t code, std::string_view text, std::string_view data) {
  TCSDataPacket packet;
  packet.dwRequestType = code;
  if (!text.empty()) packet.SetText(text);
  if (!data.empty()) packet.SetData(data);
  SendDataPacket(packet);
  GetServerResponse();
}

void SessionClient::SendRefresh(int AMode) {
  if (QCoreApplication::closingDown()) throw EAbort();
  switch (AMode) {
    case 0:
      Send(kRequestGetDatabases);
      break;
    case 1:
      Send(kRequestGetClients);
      break;
    case 2:
      // Users first, so that the groups can name their members.
      Send(kRequestGetClients);
      QCoreApplication::processEvents();
      Send(kRequestGetGroups);
      break;
    case 3:
      Send(kRequestGetLogFileName);
      break;
    case 4:
      Send(kRequestGetAlerts);
      break;
    case 6: {
      const QString id = host_.SelectedDatabaseID();
      const WipedText key(state_.OpenDatabaseKey(id));
      Send(kRequestGetDatabaseXML, id.toStdString(), key.text);
      break;
    }
    default:
      Send(kRequestGetServerInfo);
      return;
  }
  // The lists a change of the console's own is followed by: the dashboard's figures and warnings
  // come with the server information, asked for once the run of changes is over.
  const bool list_of_users_or_databases = AMode == 0 || AMode == 1 || AMode == 2;
  if (server_info_stale_ && list_of_users_or_databases && host_.RefreshTag() == 0) Send(kRequestGetServerInfo);
}

void SessionClient::GetAllInfo() {
  Send(kRequestGetServerConfig);
  host_.BuildNavigation();
  TimerConnection->start();
}

void SessionClient::CheckConnection() {
  if (state_.LoggedIn && !link_->IsOpen()) {
    ClearSession();
    throw EAbort();
  }
}

void SessionClient::TimerConnectionTimer() {
  if (FBusy || wait_) return;
  try {
    CheckConnection();
  } catch (const std::exception&) {
  }
}

void SessionClient::EndSession() noexcept {
  try {
    link_->Close();
  } catch (...) {
  }
  ClearSession();
}

void SessionClient::ForceDisconnect() noexcept {
  ++generation_;
  try {
    pending_.reset();
    link_->Close();
  } catch (...) {
  }
  // A request that waits (the user logged out or closed the window meanwhile) ends now, without
  // its answer: the wait raises the silent abort, and nothing half-sent is taken for done.
  if (wait_) wait_->Finish();
  ClearSession();
}

void SessionClient::ClearSession() noexcept {
  try {
    TimerConnection->stop();
    state_.LoggedIn = false;
    // Open dialogs belong to the session that ended.
    try {
      const QWidgetList windows = QApplication::topLevelWidgets();
      for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        auto* dialog = qobject_cast<QDialog*>(*it);
        if (dialog && dialog->isVisible() && dialog->isModal()) dialog->reject();
      }
    } catch (...) {
    }
    for (const int page : {SessionHost::pgDatabases, SessionHost::pgUsers, SessionHost::pgGroups,
                           SessionHost::pgNotifications, SessionHost::pgLog, SessionHost::pgPermissions,
                           SessionHost::pgDashboard}) {
      host_.ClearPageList(page);
    }
    state_.ClearSession();
    xml_doc_.Clear();
    FServerResult = false;
    FLastServerResult = 0;
    WipeString(FLastServerResponse);
    WipeBytes(FLastServerData);
    FWaitingServerResponse = false;
    server_info_stale_ = false;
    host_.BuildNavigation();
    host_.RefreshStatus();
    state_.NotifyChanged();
  } catch (...) {
  }
}

void SessionClient::Unsolicited(const TCSDataPacket& packet) {
  // The server's notice that it is about to drop this session (another administrator's
  // disconnect, or the same user logging in again elsewhere).
  if ((packet.dwRequestType & kRequestCodeMask) == kRequestDisconnectUser && state_.LoggedIn) EndSession();
}

void SessionClient::Connect(const QString& server, const QString& port) {
  SessionLinkSettings settings;
  settings.host = server.toStdString();
  bool number = false;
  const int value = port.trimmed().toInt(&number);
  settings.port = static_cast<std::uint16_t>(number && value > 0 && value <= 0xFFFF ? value : kFallbackPort);
  settings.tls = g_UseSSL;
  settings.verify_peer = g_SSLVerifyPeer;
  settings.verify = VerifyPeer;
  // The certificate must name what the user typed, so a valid certificate of another host is
  // not taken for this one.
  if (settings.tls && settings.verify_peer) settings.verify_host = settings.host;
  settings.local_address = LocalAddress.toStdString();
  SessionLink::Result result = Await([&](SessionLink::Done done) { link_->Connect(settings, done); });
  switch (result.outcome) {
    case SessionLink::Outcome::Answer:
      return;
    case SessionLink::Outcome::Cancelled:
      throw EAbort();
    case SessionLink::Outcome::Closed:
      throw ESessionClosed(result.error);
    case SessionLink::Outcome::Failed:
      // A TLS handshake that the server broke off is a server without TLS (or with other
      // settings); a refused or timed-out connection tells its own reason.
      if (settings.tls && QString::fromStdString(result.error).contains("TLS")) throw ESessionClosed(result.error);
      throw Exception(ConnectionErrorText(result.error).toStdString());
  }
}

void SessionClient::LoginSequence(const QString& AServer, const QString& APort, const QString& AUser,
                                  const QString& APassword, const QString& ACode, bool ATrustDevice) {
  Connect(AServer, APort);
  Send(kRequestTransportMode, kDefaultTransportMode);
  Send(kRequestKeyExchange, {}, FECDH.GetPublicKey());

  nlohmann::ordered_json text;
  text["token"] = GetMachineToken().toStdString();
  text["code"] = ACode.toStdString();
  text["trust"] = ATrustDevice ? "-1" : "0";
  text["description"] = GetComputerNameStr().toStdString();
  TCSDataPacket login;
  login.dwRequestType = kRequestServerManagerLogin;
  login.SetText(text.dump());
  {
    const WipedText user(AUser);
    const WipedText password(APassword);
    login.SetData(user.text);
    login.SetData2(password.text);
  }
  state_.SetMyName(AUser);
  SendDataPacket(login);
  GetServerResponse();
  GetAllInfo();
}

QString SessionClient::BadSSLText() {
  return tr("Please make sure that your firewall allows the connection to Kelvane Enterprise Server. Both the "
            "client and server should use the same SSL/TLS settings.");
}

void SessionClient::ProcessLogin(const QString& AServer, const QString& APort, const QString& AUser,
                                 QString& APassword, const QString& ACode, bool ATrustDevice) {
  if (wait_) {
    // A request of this session waits: its window is gated, so nothing should start a log-in now.
    WipeString(APassword);
    return;
  }
  host_.UpdateActions();
  ForceDisconnect();
  state_.LoggedIn = false;
  try {
    logging_in_ = true;
    LoginSequence(AServer, APort, AUser, APassword, ACode, ATrustDevice);
    logging_in_ = false;
  } catch (const EAbort&) {
    // Cancelled, or the connection ended without a word: nothing to say.
    logging_in_ = false;
    ForceDisconnect();
  } catch (const ESessionClosed&) {
    logging_in_ = false;
    ForceDisconnect();
    CurrentUi().warning(BadSSLText());
  } catch (const std::exception& e) {
    logging_in_ = false;
    state_.LoggedIn = false;
    // What the failed answer said, before the session's end forgets it.
    const std::uint32_t status = FLastServerResult;
    const bool trust_allowed = state_.TrustAllowed;
    QByteArray picture = FLastServerData;
    QString secret = FLastServerResponse;
    QString message = QString::fromUtf8(e.what());
    ForceDisconnect();
    QWidget* window = host_.SessionWindow();
    if (status == kStatusTwoFactorSetup) {
      QString code;
      const bool entered = ShowTwoFactorActivate(window, picture, secret, code);
      WipeBytes(picture);
      WipeString(secret);
      WipeString(message);  // the activation's message is its secret
      if (entered) ProcessLogin(AServer, APort, AUser, APassword, code, false);
    } else if (status == kStatusTwoFactorCode) {
      QString code;
      bool trust = true;
      if (ShowTwoFactorCode(window, message, trust_allowed, code, trust)) {
        ProcessLogin(AServer, APort, AUser, APassword, code, trust);
      }
    } else {
      CurrentUi().warning(!message.isEmpty() ? message : BadSSLText());
    }
  }
  WipeString(APassword);
  host_.UpdateActions();
  host_.RefreshStatus();
}

}  // namespace kx
