/*
 * Sends queued mail over SMTP with libcurl from one worker thread. AddMessage builds the MIME text
 * on the caller's thread and queues it; the worker wakes once per pass period and SendQueue sends
 * what is waiting through one Session. A connection that cannot be made fails the whole pass and,
 * after enough failures in a row, leads to growing pauses, while a refused message counts only
 * against itself until it is dropped. Settings given to SetModified take effect at the start of
 * the next pass. The queue, the settings and the log each have their own mutex.
 */
#include "server/core/email_sender.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/base/wipe.h"
#include "platform/os_error_text.h"
#include "server/core/mime_message.h"
#include "server/core/server_event_log.h"
#include "server/core/server_texts.h"
#include "server/core/text_format.h"

namespace kx {

namespace {

constexpr std::string_view kLogFileName = "email.log";
constexpr std::string_view kInitializationLine = "Email sender initialization.";
constexpr std::string_view kGivingUpLine = "Email server failed 10 times and will be terminated.";

// libcurl's global state is set up once, before the first handle, whatever thread asks first.
void InitCurlOnce() {
  // A local static is initialised once even when several threads arrive together. The result is
  // kept, so after a failed start each later call throws again.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) throw Exception(std::string("libcurl cannot start: ") + curl_easy_strerror(result));
}

// libcurl takes the lowest and highest version in one number, combined with OR. Whatever is not
// TLS 1.3 is mapped to 1.2, so no older version can be agreed on.
long CurlSSLVersion(std::int32_t ssl_version) {
  const TSMTPTLSVersions versions = SMTPTLSVersions(ssl_version);
  const long min = versions.Min == TTLSProtocolVersion::TLSv1_3 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2;
  const long max =
      versions.Max == TTLSProtocolVersion::TLSv1_3 ? CURL_SSLVERSION_MAX_TLSv1_3 : CURL_SSLVERSION_MAX_TLSv1_2;
  return min | max;
}

// A host name or address literal that can stand in the URL as it is: nothing that would start a
// user part, a path, a query or a second host.
bool IsHostText(std::string_view host) {
  // 253 characters is the longest host name that DNS allows in text form. The colon and the
  // percent sign are let through below for IPv6 literals with a zone, such as fe80::1%eth0.
  if (host.empty() || host.size() > 253) return false;
  for (const unsigned char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == ':' || c == '%';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// The content is the complete mail text, so it is overwritten before its memory is freed, whether
// the message was sent or dropped.
TQueuedEmail::~TQueuedEmail() { WipeString(content); }

// The connection parameters of the passes, from the SMTP settings.
struct TEmailSenderThread::Setup {
  std::string url;  // empty: no usable server (error says why)
  std::string error;
  long use_ssl = CURLUSESSL_NONE;
  long ssl_version = CURL_SSLVERSION_DEFAULT;
  // True when use_ssl is anything but NONE; Session then applies ssl_version and the certificate
  // checks.
  bool tls = false;
  bool authenticate = false;
  std::string account;
  SecureString password;
};

// One pass's connection: one easy handle, reused for every message of the pass, so that
// libcurl keeps the SMTP session open between them. Its destructor ends the session (QUIT).
class TEmailSenderThread::Session {
public:
  struct Outcome {
    bool sent = false;
    // The session was ready (greeting, TLS and log-in done) when the message was started: a
    // failure then belongs to the message, otherwise to the pass.
    bool session_ready = false;
    std::string error;
  };

  // Sets the options that hold for the whole pass; Send adds only those that change with each
  // message.
  Session(const Setup& setup, const TEmailSenderTuning& tuning, const std::atomic<bool>& stopping)
      : stopping_(stopping), handle_(curl_easy_init()) {
    if (!handle_) throw Exception("libcurl cannot create a handle.");
    Set(CURLOPT_URL, setup.url.c_str());
    // Ties the handle to the mail schemes, so no URL or redirect can switch it to another
    // protocol.
    Set(CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Without this libcurl may use signals for its timeouts, which does not work in a process with
    // several threads.
    Set(CURLOPT_NOSIGNAL, 1L);
    // The trace would show the log-in; it stays off.
    Set(CURLOPT_VERBOSE, 0L);
    Set(CURLOPT_ERRORBUFFER, error_);
    Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(tuning.connect_timeout.count()));
    // A count below 1 is raised to 1, because 0 would not give libcurl a limit of its own.
    Set(CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(std::max<std::int64_t>(1, tuning.response_timeout.count())));
    Set(CURLOPT_USE_SSL, setup.use_ssl);
    if (setup.tls) {
      Set(CURLOPT_SSLVERSION, setup.ssl_version);
      // The certificate chain and the host name in the certificate are both checked. A configured
      // ca_file takes the place of libcurl's default authorities.
      Set(CURLOPT_SSL_VERIFYPEER, 1L);
      Set(CURLOPT_SSL_VERIFYHOST, 2L);
      if (!tuning.ca_file.empty()) Set(CURLOPT_CAINFO, tuning.ca_file.c_str());
    }
    if (setup.authenticate) {
      Set(CURLOPT_USERNAME, setup.account.c_str());
      Set(CURLOPT_PASSWORD, setup.password.c_str());
    }
    // libcurl calls this for a reused connection too, so ready_ is set again for each message
    // after Send has cleared it.
    Set(CURLOPT_PREREQFUNCTION, &Session::Ready);
    Set(CURLOPT_PREREQDATA, this);
    // The progress callback runs only while this is 0, and it is the way a stop reaches a transfer
    // already under way.
    Set(CURLOPT_NOPROGRESS, 0L);
    Set(CURLOPT_XFERINFOFUNCTION, &Session::Progress);
    Set(CURLOPT_XFERINFODATA, this);
    Set(CURLOPT_UPLOAD, 1L);
    Set(CURLOPT_READFUNCTION, &Session::Read);
    Set(CURLOPT_READDATA, this);
  }
  ~Session() { curl_easy_cleanup(handle_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Outcome Send(const TQueuedEmail& message) {
    // Clears what the previous message left on the shared object. content_ only views the
    // message's text, so the message must outlive the transfer; the view is emptied before Send
    // returns.
    ready_ = false;
    error_[0] = '\0';
    content_ = message.content;
    position_ = 0;
    const std::string from = "<" + message.sender_address + ">";
    curl_slist* recipients = nullptr;
    Outcome outcome;
    try {
      for (const auto& recipient : message.recipients) {
        // On failure the append returns null and leaves the old list as it was, so recipients
        // keeps the old pointer and the list is still freed below.
        curl_slist* extended = curl_slist_append(recipients, ("<" + recipient + ">").c_str());
        if (!extended) throw Exception("Out of memory.");
        recipients = extended;
      }
      Set(CURLOPT_MAIL_FROM, from.c_str());
      Set(CURLOPT_MAIL_RCPT, recipients);
      Set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(content_.size()));
      const CURLcode code = curl_easy_perform(handle_);
      outcome.sent = code == CURLE_OK;
      // A refused recipient gives sent false with session_ready true; a server that cannot be
      // reached leaves both false. SendQueue relies on this difference.
      outcome.session_ready = ready_;
      // libcurl does not fill the buffer for every failure; the general text of the code then
      // stands in.
      if (!outcome.sent) outcome.error = error_[0] != '\0' ? std::string(error_) : curl_easy_strerror(code);
    } catch (const std::exception& e) {
      outcome.error = e.what();
      outcome.session_ready = true;  // a failure of this message alone
    }
    // libcurl keeps the pointer to this list and makes no copy, so the option is cleared before
    // the list is freed. Otherwise the reused handle would point to freed memory.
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
    static_cast<Session*>(self)->ready_ = true;
    return CURL_PREREQFUNC_OK;
  }
  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A value other than 0 makes curl_easy_perform give up, so the destructor need not wait for a
    // slow server.
    return static_cast<Session*>(self)->stopping_.load() ? 1 : 0;
  }
  static std::size_t Read(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* session = static_cast<Session*>(self);
    // Copies the smaller of the buffer and the rest. With 100,000 bytes of content and a buffer of
    // 65,536, the calls give 65,536, then 34,464, then 0, which libcurl reads as the end.
    const std::size_t n = std::min(size * count, session->content_.size() - session->position_);
    std::memcpy(buffer, session->content_.data() + session->position_, n);
    session->position_ += n;
    return n;
  }

  const std::atomic<bool>& stopping_;
  CURL* handle_;
  char error_[CURL_ERROR_SIZE] = {};
  bool ready_ = false;
  std::string_view content_;
  std::size_t position_ = 0;
};

// The thread is started last, when the log is open and the first setup exists, because the worker
// uses both without checking. If the log cannot be opened the constructor throws and no thread has
// been started.
TEmailSenderThread::TEmailSenderThread(const std::filesystem::path& log_folder, const TSMTPSettings& settings,
                                       ServerEventLog& event_log, const ServerTranslator& translator,
                                       TEmailSenderTuning tuning)
    : event_log_(event_log),
      translator_(translator),
      tuning_(std::move(tuning)),
      log_path_(log_folder / kLogFileName),
      settings_(std::make_shared<const TSMTPSettings>(settings)),
      modified_(true) {
  InitCurlOnce();
  const int fd = ::open(log_path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) throw Exception("Cannot open \"" + log_path_.string() + "\": " + ErrnoText(errno));
  // From here the stream owns the descriptor, so it is closed directly only when fdopen fails.
  log_ = ::fdopen(fd, "a");
  if (!log_) {
    ::close(fd);
    throw Exception("Cannot open \"" + log_path_.string() + "\".");
  }
  SetupSender();
  thread_ = std::thread([this] { Execute(); });
}

TEmailSenderThread::~TEmailSenderThread() {
  {
    // stop_ is set under the mutex the worker waits with, so the change cannot slip in between its
    // check and its sleep and be missed. stopping_ is the copy that a running transfer reads
    // without the lock. Messages still queued are not sent.
    std::lock_guard lock(queue_mutex_);
    stop_ = true;
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(log_mutex_);
  if (log_) std::fclose(log_);
  log_ = nullptr;
}

void TEmailSenderThread::AddMessage(std::string_view address, std::string_view subject, std::string_view body) {
  try {
    const auto settings = LatestSettings();
    if (settings->SMTPServer.empty()) throw Exception("No mail server is configured.");
    // Over the limit new mail is refused, but messages already held keep the passes going. The
    // first session that stands resets the counter, and mail is accepted again.
    const int failed = failed_passes_;
    if (failed > tuning_.failed_passes_limit) {
      throw Exception("The mail server failed " + IntToText(failed) + " times in a row; no e-mail is accepted until " +
                      "it answers again.");
    }
    TMailMessageParts parts;
    parts.sender_name = settings->SenderName;
    parts.sender_address = settings->SenderEMail;
    parts.recipients = ParseRecipientList(address);
    parts.subject = std::string(subject);
    parts.body = std::string(body);
    auto message = std::make_unique<TQueuedEmail>();
    message->address = std::string(address);
    message->sender_address = parts.sender_address;
    // The build can throw, so the plain copy of the body is wiped on both ways out.
    try {
      message->content =
          BuildMimeMessage(parts, CurrentClock().SystemNow(), NewMessageID(parts.sender_address));
    } catch (...) {
      WipeString(parts.body);
      throw;
    }
    WipeString(parts.body);
    message->recipients = std::move(parts.recipients);
    std::lock_guard lock(queue_mutex_);
    // held_ also counts messages that a running pass has taken out of the queue, so putting them
    // back cannot push the queue past its limit.
    if (held_ >= tuning_.queue_limit) throw Exception("The e-mail queue is full.");
    queue_.push_back(std::move(message));
    ++held_;
  } catch (const std::exception& e) {
    event_log_.Debug().Write(std::string("TEmailSenderThread.AddMessage: ") + e.what());
    throw;
  }
}

void TEmailSenderThread::SetModified(const TSMTPSettings& settings) {
  auto copy = std::make_shared<const TSMTPSettings>(settings);
  {
    std::lock_guard lock(settings_mutex_);
    settings_ = std::move(copy);
  }
  // Set after the new settings are in place, so a worker that sees the flag also finds them.
  modified_ = true;
}

// The caller shares ownership of one unchanging settings object, so SetModified can replace it
// while the caller is still reading.
std::shared_ptr<const TSMTPSettings> TEmailSenderThread::LatestSettings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

// Counts only waiting messages; those taken by the running pass are missing here, although held_
// includes them.
std::size_t TEmailSenderThread::Queued() const {
  std::lock_guard lock(queue_mutex_);
  return queue_.size();
}

// Fills a new Setup and puts it in place at the end. A bad host or port is stored in it, not
// thrown, so the constructor still succeeds and SendQueue reports it as a failed pass.
void TEmailSenderThread::SetupSender() {
  WriteLog(kInitializationLine);
  // Cleared first: a change handed over while this runs sets it again for the next pass.
  modified_ = false;
  const auto settings = LatestSettings();
  auto setup = std::make_unique<Setup>();
  // Implicit TLS speaks TLS from the first byte and needs the smtps scheme; the other modes begin
  // in plain SMTP and switch with STARTTLS. With UseSSL off, UseTLS has no effect.
  const bool implicit_tls = settings->UseSSL && settings->UseTLS == utUseImplicitTLS;
  if (settings->UseSSL) {
    switch (settings->UseTLS) {
      case utUseImplicitTLS: setup->use_ssl = CURLUSESSL_ALL; break;
      case utUseRequireTLS: setup->use_ssl = CURLUSESSL_ALL; break;
      // TRY goes on without TLS when the server does not offer it, whereas ALL fails the
      // connection.
      case utUseExplicitTLS: setup->use_ssl = CURLUSESSL_TRY; break;
      default: setup->use_ssl = CURLUSESSL_NONE; break;
    }
    setup->tls = setup->use_ssl != CURLUSESSL_NONE;
    setup->ssl_version = CurlSSLVersion(settings->SSLVersion);
  }
  std::string host = settings->SMTPServer;
  if (!IsHostText(host)) {
    setup->error = "The mail server's name \"" + host.substr(0, 100) + "\" is not valid.";
  } else if (settings->SMTPPort < 1 || settings->SMTPPort > 65535) {
    setup->error = "The mail server's port " + IntToText(settings->SMTPPort) + " is not valid.";
  } else {
    if (host.find(':') != std::string::npos) host = "[" + host + "]";  // an IPv6 address
    setup->url = std::string(implicit_tls ? "smtps://" : "smtp://") + host + ":" + IntToText(settings->SMTPPort);
  }
  if (settings->AuthenticationType != 0) {
    setup->authenticate = true;
    setup->account = settings->SMTPAccount;
    setup->password = settings->SMTPPassword;
  }
  setup_ = std::move(setup);
}

void TEmailSenderThread::Execute() {
  for (;;) {
    {
      std::unique_lock lock(queue_mutex_);
      // AddMessage does not signal wake_, so new mail waits for the end of the current period.
      // Only the destructor ends the wait early.
      wake_.wait_for(lock, tuning_.pass_period, [this] { return stop_; });
      if (stop_) return;
    }
    // During a pause the thread still wakes every period and merely skips the pass.
    if (pause_.count() > 0 && std::chrono::steady_clock::now() < next_try_) continue;
    try {
      SendQueue();
    } catch (const std::exception& e) {
      // A pass broken off by the stop is not a fault of the server, so it is neither logged nor
      // counted.
      if (stopping_) return;
      PassFailed(e.what());
    }
  }
}

// With a limit of 10, a first pause of 1 minute and a longest of 10, failures 1 to 10 are retried
// every period. The 11th writes the giving-up line and pauses 1 minute, and the next ones pause 2,
// 4, 8 and then 10 minutes. Only the worker thread uses pause_ and next_try_, so they need no
// lock.
void TEmailSenderThread::PassFailed(const std::string& error) {
  WriteLog(error);
  const int failed = ++failed_passes_;
  if (failed <= tuning_.failed_passes_limit) return;
  if (failed == tuning_.failed_passes_limit + 1) {
    WriteLog(kGivingUpLine);
    pause_ = tuning_.first_pause;
  } else {
    pause_ = std::min(pause_ * 2, tuning_.longest_pause);
  }
  next_try_ = std::chrono::steady_clock::now() + pause_;
}

// Called as soon as a session stood, even when the server then refused the message, because the
// counter measures the server and not the mail.
void TEmailSenderThread::ConnectSucceeded() {
  failed_passes_ = 0;
  pause_ = std::chrono::milliseconds(0);
}

void TEmailSenderThread::SendQueue() {
  std::size_t count = 0;
  {
    std::lock_guard lock(queue_mutex_);
    count = queue_.size();
  }
  if (busy_ || count == 0) return;
  busy_ = true;
  // Resets the flag on every way out, exceptions included; a flag left set would make all later
  // passes return at once.
  struct ClearBusy {
    std::atomic<bool>& flag;
    ~ClearBusy() { flag = false; }
  } clear_busy{busy_};
  if (modified_) SetupSender();
  // Thrown before a message is taken, so the queue stays as it is. The stored error fails each
  // pass until new settings arrive.
  if (!setup_->error.empty()) throw Exception(setup_->error);

  std::deque<std::unique_ptr<TQueuedEmail>> retry;
  try {
    Session session(*setup_, tuning_, stopping_);
    // Only the messages queued when the pass began: those put back for another pass, and those
    // added meanwhile, wait for the next one.
    for (; count > 0 && !stopping_; --count) {
      // From here the message belongs to the pass and must end up sent, dropped or in retry. held_
      // goes down only in the first two cases.
      std::unique_ptr<TQueuedEmail> message = TakeFirst();
      if (!message) break;
      const Session::Outcome outcome = session.Send(*message);
      if (outcome.session_ready) {
        ConnectSucceeded();
        // libcurl connects inside the first send: the line follows a connection that stands.
        WriteLog("Sending to: " + message->address);
      }
      if (outcome.sent) {
        ++sent_;
        std::lock_guard lock(queue_mutex_);
        --held_;
        continue;
      }
      if (!outcome.session_ready) {
        // Not this message's fault: it goes back first, and the pass fails.
        retry.push_front(std::move(message));
        throw Exception(outcome.error);
      }
      WriteLog("Failed to send to " + message->address + ": " + outcome.error);
      // With message_passes at 3, the third refusal drops the message.
      if (++message->failed_passes >= tuning_.message_passes) {
        DropMessage(*message, outcome.error);
        std::lock_guard lock(queue_mutex_);
        --held_;
        continue;
      }
      retry.push_back(std::move(message));
    }
  } catch (...) {
    // Without this the messages in retry would be destroyed along with it, while held_ went on
    // counting them.
    PutBack(retry);
    throw;
  }
  PutBack(retry);
}

std::unique_ptr<TQueuedEmail> TEmailSenderThread::TakeFirst() {
  std::lock_guard lock(queue_mutex_);
  if (queue_.empty()) return nullptr;
  auto message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

void TEmailSenderThread::PutBack(std::deque<std::unique_ptr<TQueuedEmail>>& messages) {
  std::lock_guard lock(queue_mutex_);
  // Ahead of what was added during the pass, in their own order.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) queue_.push_front(std::move(*it));
  messages.clear();
}

// Leaves held_ to the caller. The e-mail log gets a fixed English line, and the event log gets the
// text in the server's current language with the last error.
void TEmailSenderThread::DropMessage(const TQueuedEmail& message, const std::string& error) {
  ++dropped_;
  WriteLog("The e-mail to " + message.address + " was not sent in " + IntToText(message.failed_passes) +
           " attempts and is dropped.");
  const auto texts = translator_.Current();
  event_log_.Error(FormatText(texts->Text("IDS_129"), {message.address, error}), kCategoryEmail);
}

void TEmailSenderThread::WriteLog(std::string_view text) noexcept {
  try {
    std::string line = DateTimeToText(Now());
    line += ' ';
    // Control characters become spaces, so a server reply that contains line breaks stays on one
    // log line.
    for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      line += (u < 0x20 || u == 0x7F) ? ' ' : c;
    }
    line += '\n';
    std::lock_guard lock(log_mutex_);
    if (!log_) return;
    std::fwrite(line.data(), 1, line.size(), log_);
    std::fflush(log_);
  } catch (...) {
    // The e-mail log is a diagnostic aid: a line that cannot be written is lost.
  }
}

}  // namespace kx
