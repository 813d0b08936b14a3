/*
 * Turns the SMTP settings into connection parameters and sends finished messages through a libcurl
 * easy handle. MakeSmtpSetup checks server and port and reports a problem in its error field; a
 * session then puts the parameters that stay the same on the handle once. Each Send adds the
 * sender, recipients and size and runs the transfer, during which libcurl calls back for
 * readiness, for a stop request and for the content. The callbacks share state with Send through
 * the Connection object, so one transfer at a time may use it.
 */
#include "platform/mail/smtp_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/base/exceptions.h"
#include "core/base/number_text.h"

namespace kx {

namespace {

// libcurl's global state is set up once, before the first handle, whatever thread asks first.
void InitCurlOnce() {
  // The result is kept along with the static: after a failure no second attempt is made, and each
  // later call throws again.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) throw Exception(std::string("libcurl cannot start: ") + curl_easy_strerror(result));
}

long CurlSSLVersion(std::int32_t ssl_version) {
  // libcurl takes both limits in one long, the lowest version in the low 16 bits and the highest
  // above them. With 1.2 as Min and 1.3 as Max this is 6 | (7 << 16) = 458758.
  const TSMTPTLSVersions versions = SMTPTLSVersions(ssl_version);
  const long min = versions.Min == TTLSProtocolVersion::TLSv1_3 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2;
  const long max =
      versions.Max == TTLSProtocolVersion::TLSv1_3 ? CURL_SSLVERSION_MAX_TLSv1_3 : CURL_SSLVERSION_MAX_TLSv1_2;
  return min | max;
}

// A host name or address literal that can stand in the URL as it is: nothing that would start a
// user part, a path, a query or a second host.
bool IsHostText(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (const unsigned char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == ':' || c == '%';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// UseTLS counts only when UseSSL is set. Implicit and required TLS both map to CURLUSESSL_ALL and
// differ in the scheme: smtps starts with TLS, smtp has to upgrade by STARTTLS. On a bad server or
// port url stays empty, so callers must look at error first.
SmtpSetup MakeSmtpSetup(const TSMTPSettings& settings) {
  SmtpSetup setup;
  setup.use_ssl = CURLUSESSL_NONE;
  setup.ssl_version = CURL_SSLVERSION_DEFAULT;
  const bool implicit_tls = settings.UseSSL && settings.UseTLS == utUseImplicitTLS;
  if (settings.UseSSL) {
    switch (settings.UseTLS) {
      case utUseImplicitTLS: setup.use_ssl = CURLUSESSL_ALL; break;
      case utUseRequireTLS: setup.use_ssl = CURLUSESSL_ALL; break;
      case utUseExplicitTLS: setup.use_ssl = CURLUSESSL_TRY; break;
      default: setup.use_ssl = CURLUSESSL_NONE; break;
    }
    setup.tls = setup.use_ssl != CURLUSESSL_NONE;
    setup.ssl_version = CurlSSLVersion(settings.SSLVersion);
  }
  std::string host = settings.SMTPServer;
  if (!IsHostText(host)) {
    setup.error = "The mail server's name \"" + host.substr(0, 100) + "\" is not valid.";
  } else if (settings.SMTPPort < 1 || settings.SMTPPort > 65535) {
    setup.error = "The mail server's port " + IntToText(settings.SMTPPort) + " is not valid.";
  } else {
    if (host.find(':') != std::string::npos) host = "[" + host + "]";  // an IPv6 address
    setup.url = std::string(implicit_tls ? "smtps://" : "smtp://") + host + ":" + IntToText(settings.SMTPPort);
  }
  if (settings.AuthenticationType != 0) {
    setup.authenticate = true;
    setup.account = settings.SMTPAccount;
    setup.password = settings.SMTPPassword;
  }
  return setup;
}

class SmtpSession::Connection {
public:
  Connection(const SmtpSetup& setup, const SmtpTransferOptions& options, const std::atomic<bool>* stopping)
      : stopping_(stopping), handle_(curl_easy_init()) {
    if (!handle_) throw Exception("libcurl cannot create a handle.");
    Set(CURLOPT_URL, setup.url.c_str());
    Set(CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    Set(CURLOPT_NOSIGNAL, 1L);
    // The trace would show the log-in; it stays off.
    Set(CURLOPT_VERBOSE, 0L);
    // libcurl keeps this pointer, as it does the "this" given to the callbacks below, so the
    // object must neither move nor be copied while the handle lives.
    Set(CURLOPT_ERRORBUFFER, error_);
    Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    // The option counts whole seconds, and the lower bound turns 0 or a negative timeout into 1.
    Set(CURLOPT_SERVER_RESPONSE_TIMEOUT,
        static_cast<long>(std::max<std::int64_t>(1, options.response_timeout.count())));
    Set(CURLOPT_USE_SSL, setup.use_ssl);
    if (setup.tls) {
      Set(CURLOPT_SSLVERSION, setup.ssl_version);
      Set(CURLOPT_SSL_VERIFYPEER, 1L);
      Set(CURLOPT_SSL_VERIFYHOST, 2L);
      if (!options.ca_file.empty()) Set(CURLOPT_CAINFO, options.ca_file.c_str());
    }
    if (setup.authenticate) {
      Set(CURLOPT_USERNAME, setup.account.c_str());
      Set(CURLOPT_PASSWORD, setup.password.c_str());
    }
    Set(CURLOPT_PREREQFUNCTION, &Connection::Ready);
    Set(CURLOPT_PREREQDATA, this);
    // libcurl calls the progress function only when progress is switched on; without this line a
    // stop request would go unseen.
    Set(CURLOPT_NOPROGRESS, 0L);
    Set(CURLOPT_XFERINFOFUNCTION, &Connection::Progress);
    Set(CURLOPT_XFERINFODATA, this);
    Set(CURLOPT_UPLOAD, 1L);
    Set(CURLOPT_READFUNCTION, &Connection::Read);
    Set(CURLOPT_READDATA, this);
  }
  ~Connection() { curl_easy_cleanup(handle_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Outcome Send(const SmtpMessage& message) {
    // A reused handle still carries the last message's results, so they are reset here; otherwise
    // an old ready_ could blame the message for a lost connection.
    ready_ = false;
    error_[0] = '\0';
    content_ = message.content;
    position_ = 0;
    std::string from = "<";
    from += message.sender_address;
    from += '>';
    curl_slist* recipients = nullptr;
    Outcome outcome;
    try {
      for (const auto& recipient : message.recipients) {
        // On failure the append returns null and leaves the old list as it was. Keeping the result
        // apart until it is checked lets the cleanup below free that list.
        curl_slist* extended = curl_slist_append(recipients, ("<" + recipient + ">").c_str());
        if (!extended) throw Exception("Out of memory.");
        recipients = extended;
      }
      Set(CURLOPT_MAIL_FROM, from.c_str());
      Set(CURLOPT_MAIL_RCPT, recipients);
      Set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(content_.size()));
      const CURLcode code = curl_easy_perform(handle_);
      outcome.sent = code == CURLE_OK;
      outcome.session_ready = ready_;
      if (!outcome.sent) outcome.error = error_[0] != '\0' ? std::string(error_) : curl_easy_strerror(code);
    } catch (const std::exception& e) {
      outcome.error = e.what();
      outcome.session_ready = true;  // a failure of this message alone
    }
    // libcurl does not copy the recipient list, so the handle must let go of it before it is
    // freed. Both the normal and the exception path come through here.
    curl_easy_setopt(handle_, CURLOPT_MAIL_RCPT, static_cast<curl_slist*>(nullptr));
    curl_slist_free_all(recipients);
    content_ = {};
    return outcome;
  }

private:
  template <class Value>
  void Set(CURLoption option, Value value) {
    const CURLcode code = curl_easy_setopt(handle_, option, value);
    if (code != CURLE_OK) throw Exception(std::string("libcurl refused an option: ") + curl_easy_strerror(code));
  }

  static int Ready(void* self, char*, char*, int, int) {
    static_cast<Connection*>(self)->ready_ = true;
    return CURL_PREREQFUNC_OK;
  }
  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const std::atomic<bool>* stopping = static_cast<Connection*>(self)->stopping_;
    // A result other than 0 makes libcurl abort the transfer, which Send then reports as not sent.
    return stopping != nullptr && stopping->load() ? 1 : 0;
  }
  static std::size_t Read(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* connection = static_cast<Connection*>(self);
    // Hands out at most what is left: 10 bytes with a 4-byte buffer go as 4, 4 and 2. The next
    // call returns 0, which tells libcurl that the content has ended.
    const std::size_t n = std::min(size * count, connection->content_.size() - connection->position_);
    std::memcpy(buffer, connection->content_.data() + connection->position_, n);
    connection->position_ += n;
    return n;
  }

  const std::atomic<bool>* stopping_;
  CURL* handle_;
  char error_[CURL_ERROR_SIZE] = {};
  bool ready_ = false;
  std::string_view content_;
  std::size_t position_ = 0;
};

SmtpSession::SmtpSession(const SmtpSetup& setup, const SmtpTransferOptions& options,
                         const std::atomic<bool>* stopping) {
  InitCurlOnce();
  connection_ = std::make_unique<Connection>(setup, options, stopping);
}

// Defined here because the unique_ptr needs the complete Connection type to delete it.
SmtpSession::~SmtpSession() = default;

SmtpSession::Outcome SmtpSession::Send(const SmtpMessage& message) { return connection_->Send(message); }

std::string SendMailMessage(const TSMTPSettings& settings, const SmtpMessage& message,
                            const SmtpTransferOptions& options) {
  const SmtpSetup setup = MakeSmtpSetup(settings);
  if (!setup.error.empty()) return setup.error;
  try {
    SmtpSession session(setup, options);
    const SmtpSession::Outcome outcome = session.Send(message);
    return outcome.sent ? std::string() : outcome.error;
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace kx
