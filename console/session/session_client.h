#pragma once
// The console's session with its server: log-in (connect, key agreement, log-in request, the
// two-factor retries, the full fetch), one request at a time with its answer, the dispatcher that
// files each answer into the console's state and pages, list refreshes, and the session's end.
//
// The connection runs on the session link's thread; the GUI thread waits for an answer in a
// gated local event loop, so timers and the Log Out button still run meanwhile. A request made
// while another waits is refused with the silent abort, and an answer must carry the code of its
// request, else the session ends. Every answer with a status other than 0 becomes an exception
// carrying the server's text.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <openssl/x509_vfy.h>

#include "core/base/exceptions.h"
#include "core/base/key_types.h"
#include "core/base/xml_node.h"
#include "core/client/session_link.h"
#include "core/storage/crypto/ecdh.h"
#include "core/storage/protocol/packet.h"

class QTimer;

namespace kx {

class ConsoleState;
class GuiWait;
class SessionHost;

// The server ended the connection while the log-in ran (a TLS set-up that does not match, or
// something that is not the protocol): the log-in shows its firewall and TLS hint.
class ESessionClosed : public Exception {
public:
  using Exception::Exception;
};

class SessionClient : public QObject {
  Q_OBJECT

public:
  // The port tried when the log-in card's port is not a number.
  static constexpr int kFallbackPort = 25015;

  // The connection timer is the main window's when it hands one over, else the client's own.
  SessionClient(ConsoleState& state, SessionHost& host, QObject* parent = nullptr, QTimer* timer = nullptr);
  ~SessionClient() override;

  // Connects, agrees the key, logs in and fetches everything; shows its own failures and asks
  // for a two-factor code or activation when the server wants one. Overwrites the password
  // before it returns, and leaves the session logged out on any failure.
  void ProcessLogin(const QString& AServer, const QString& APort, const QString& AUser, QString& APassword,
                    const QString& ACode = QString(), bool ATrustDevice = true);
  // Hands one request to the connection; the record is empty afterwards. While another request
  // waits, or without a connection: the silent abort.
  void SendDataPacket(TCSDataPacket& AData);
  // Waits for the answer of the request sent and processes it. Raises the server's text for a
  // status other than 0, the silent abort when the wait was cancelled or the connection broke
  // (the session is then over).
  void GetServerResponse();
  // The dispatcher: files an answer by its request code. The packet's parts are freed.
  void ProcessDataPacket(TCSDataPacket& AData);
  // Requests one list again: 0 databases, 1 users, 2 users then groups, 3 the log file name,
  // 4 notifications, 6 the selected database's entries, any other the server information. After
  // a change of users, databases or a password (outside a run that refreshes by itself), a list's
  // refresh asks for the server information too, so that the dashboard shows the new figures.
  void SendRefresh(int AMode);
  // The full fetch, then the navigation and the connection timer.
  void GetAllInfo();
  // A logged-in session whose connection is gone ends here, with the silent abort.
  void CheckConnection();
  // Closes any connection and ends the session; never fails.
  void ForceDisconnect() noexcept;
  // Ends the session: open dialogs cancelled, every page emptied, all session state reset.
  void ClearSession() noexcept;

  bool Connected() const;
  // The state the answers are filed into, and the main window they go to.
  ConsoleState& State() const { return state_; }
  SessionHost& Host() const { return host_; }
  // The hint a log-in gives when the server ended the connection.
  static QString BadSSLText();
  // A request's answer is awaited now.
  bool Waiting() const { return wait_ != nullptr; }

  // The answer last processed.
  bool FServerResult = false;
  std::uint32_t FLastServerResult = 0;
  QString FLastServerResponse;
  QByteArray FLastServerData;  // the picture of the last status-22 answer
  bool FWaitingServerResponse = false;
  bool FBusy = false;
  QTimer* TimerConnection;

  // The document of the last answer that carried one.
  const XmlDocument& XMLDoc() const { return xml_doc_; }
  // Decides on the server's certificate when its verification is on; empty: openssl's verdict.
  std::function<bool(bool preverified, X509_STORE_CTX* context)> VerifyPeer;
  // The address the connection's own end binds to; empty: the system's choice.
  QString LocalAddress;
  // Every request code handed to the connection, in order (the session's request log).
  std::function<void(std::uint32_t code)> OnRequestSent;
  // Every request handed to the connection, whole (tests record its parts).
  std::function<void(const TCSDataPacket& packet)> OnPacketSent;

private:
  SessionLink::Result Await(const std::function<void(SessionLink::Done)>& start);
  void Send(std::uint32_t code, std::string_view text = {}, std::string_view data = {});
  void Connect(const QString& server, const QString& port);
  void LoginSequence(const QString& AServer, const QString& APort, const QString& AUser, const QString& APassword,
                     const QString& ACode, bool ATrustDevice);
  void LoadDocument(const TCSDataPacket& packet);
  void EndSession() noexcept;
  [[noreturn]] void ConnectionGone();
  void Unsolicited(const TCSDataPacket& packet);
  void TimerConnectionTimer();

  ConsoleState& state_;
  SessionHost& host_;
  std::unique_ptr<SessionLink> link_;
  std::optional<TCSDataPacket> pending_;
  GuiWait* wait_ = nullptr;
  bool logging_in_ = false;
  unsigned generation_ = 0;  // counts the forced ends, so that a wait knows it was cut off
  // A change of users, databases or a password was taken since the last server information: the
  // next refresh of a list asks for it again.
  bool server_info_stale_ = false;
  TECDH FECDH;
  XmlDocument xml_doc_;
};

}  // namespace kx
