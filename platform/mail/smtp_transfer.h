#pragma once
// The SMTP transfer of the server's e-mails on libcurl, under the rules of the SMTP settings:
// UseSSL with UseTLS 0 to 3 (none, TLS from the start, STARTTLS required, STARTTLS when the
// server offers it), SSLVersion as the lowest TLS version allowed, and AUTH when
// AuthenticationType is set. The peer's certificate is always verified. No trace is written: it
// would show the log-in.
//
// The server's sender thread keeps one SmtpSession open for a whole sending pass and adds its
// queue, retries and log around it; the console sends one test message with SendMailMessage.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/secure_string.h"
#include "core/model/smtp_settings.h"

namespace kx {

// What the settings do not say: the certificates that verify the mail server (empty: the
// system's trusted roots) and how long the transfer waits.
struct SmtpTransferOptions {
  std::filesystem::path ca_file;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::seconds response_timeout{60};
};

// The connection parameters made from the SMTP settings.
struct SmtpSetup {
  std::string url;  // empty: no usable server (error says why)
  std::string error;
  long use_ssl = 0;      // a curl_usessl
  long ssl_version = 0;  // CURLOPT_SSLVERSION's value
  bool tls = false;
  bool authenticate = false;
  std::string account;
  SecureString password;
};

SmtpSetup MakeSmtpSetup(const TSMTPSettings& settings);

// One message as it goes on the wire.
struct SmtpMessage {
  std::string_view sender_address;  // the envelope sender
  const std::vector<std::string>& recipients;
  std::string_view content;  // the whole MIME message (BuildMimeMessage)
};

// One connection: one easy handle, reused for every message sent through it, so that libcurl
// keeps the SMTP session open between them. Its destructor ends the session (QUIT). Not for use
// by two threads at once.
class SmtpSession {
public:
  struct Outcome {
    bool sent = false;
    // The session was ready (greeting, TLS and log-in done) when the message was started: a
    // failure then belongs to the message, otherwise to the connection.
    bool session_ready = false;
    std::string error;
  };

  // stopping, when set, aborts a transfer under way. Raises kx::Exception when libcurl cannot
  // make a handle or refuses an option.
  SmtpSession(const SmtpSetup& setup, const SmtpTransferOptions& options,
              const std::atomic<bool>* stopping = nullptr);
  ~SmtpSession();
  SmtpSession(const SmtpSession&) = delete;
  SmtpSession& operator=(const SmtpSession&) = delete;

  Outcome Send(const SmtpMessage& message);

private:
  class Connection;
  std::unique_ptr<Connection> connection_;
};

// Sends one message on a connection of its own: "" when the mail server accepted it, otherwise
// the error text (an unusable server name or port, the connection, TLS, the log-in, or the
// server's refusal).
std::string SendMailMessage(const TSMTPSettings& settings, const SmtpMessage& message,
                            const SmtpTransferOptions& options = {});

}  // namespace kx
