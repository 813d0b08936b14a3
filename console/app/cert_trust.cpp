/*
 * Decides whether a TLS handshake may go on with the certificate the server presents.
 * ServerSSLVerify copies what it needs out of OpenSSL's context into a Question, hands that to the
 * object's own thread and blocks the handshake until Decide has answered or Abandon has closed the
 * gate. Decide combines OpenSSL's verdict, a second verification in VerifyCert and the user's
 * answer from AskUser. A ChainState attached to the context links the separate callbacks of one
 * verification. The gate and the answer are shared pointers, because either side may finish first.
 */
#include "console/app/cert_trust.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <filesystem>
#include <vector>

#include "console/app/certificate_viewer.h"
#include "console/base/console_utilities.h"
#include "console/base/ui.h"

namespace kx {

namespace {

// OpenSSL's codes that an issuer is refused for on its own (the rest only make the server's
// certificate checked).
constexpr int kCertificateRevoked = X509_V_ERR_CERT_REVOKED;                   // 23
constexpr int kSignatureFailure = X509_V_ERR_CERT_SIGNATURE_FAILURE;          // 7
// Ties the names to the numbers, so a header with other values stops the build instead of changing
// which issuers Decide refuses.
static_assert(kCertificateRevoked == 23 && kSignatureFailure == 7);

// The results by which AskUser tells the dialog's buttons apart; of these, kConnect alone accepts
// the certificate.
constexpr int kViewCertificate = 10;
constexpr int kConnect = 6;
constexpr int kDisconnect = 2;

struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreContextFree {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
// Drops one reference on each certificate and frees the stack, the counterpart of
// X509_chain_up_ref in Take.
struct ChainFree {
  void operator()(STACK_OF(X509) * chain) const { sk_X509_pop_free(chain, X509_free); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using ChainPtr = std::unique_ptr<STACK_OF(X509), ChainFree>;

// Encodes in two passes: the first call measures, the second writes. An empty result means
// failure, so callers must test for it before comparing two encodings.
std::string Der(X509* certificate) {
  const int length = i2d_X509(certificate, nullptr);
  if (length <= 0) return {};
  std::string der(static_cast<std::size_t>(length), '\0');
  // i2d_X509 moves the pointer it is given past the written bytes, hence a separate variable.
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (i2d_X509(certificate, &out) != length) return {};
  return der;
}

bool IsAddress(const std::string& host) {
  // Sixteen bytes hold an IPv6 address, the larger of the two forms; an IPv4 address fills four of
  // them.
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Every certificate of the PEM files in the folder; files that hold none are passed over.
std::vector<X509Ptr> PinnedCertificates(const QString& folder) {
  std::vector<X509Ptr> pinned;
  if (folder.isEmpty()) return pinned;
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
  for (const QFileInfo& file : files) {
    const std::unique_ptr<BIO, BioFree> bio(BIO_new_file(QFile::encodeName(file.filePath()).constData(), "r"));
    if (!bio) continue;
    // One file may hold several certificates. The reader returns null at the end as well as on
    // unreadable data, so a damaged block ends its file but keeps what was read before it.
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      pinned.emplace_back(certificate);
    }
  }
  // The last read of each file leaves an error in the thread's OpenSSL queue, where a later call
  // could take it for its own.
  ERR_clear_error();
  return pinned;
}

// What openssl's verification of one handshake has seen so far: kept with its context, so that
// it lasts exactly one verification.
struct ChainState {
  // Set for good by the first failure, because after an override OpenSSL reports the certificates
  // below as verified.
  bool error_seen = false;  // some certificate of the chain had an error (overridden or not)
  // OpenSSL can call the hook several times for the server's certificate; the first decision is
  // kept for the later calls.
  bool leaf_decided = false;
  bool leaf_accepted = false;
};

}  // namespace

// A SHA-256 digest of 32 bytes gives 64 hex digits without separators.
QString CertificateThumbprint(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex().toUpper());
}

QString CertificatePem(X509* certificate) {
  const std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || certificate == nullptr || PEM_write_bio_X509(bio.get(), certificate) != 1) return {};
  char* data = nullptr;
  // The pointer refers to memory owned by the BIO, so the text is copied into the QString before
  // the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return QString::fromLatin1(data, static_cast<qsizetype>(size));
}

// One call of the hook, taken out of openssl's context on the calling thread, so that the
// decision never touches the context (whose handshake may have ended meanwhile).
struct CertTrust::Question {
  bool preverified = false;
  int error = 0;
  int depth = 0;
  // Holds its own reference, so the certificate outlives the context it came from.
  X509Ptr certificate;
  ChainPtr untrusted;
  std::string host;
  std::shared_ptr<ChainState> state;
};

namespace {

// OpenSSL calls this when the context is freed. It deletes the context's shared pointer, not the
// state itself, which lives on while a waiting Question still holds it.
void FreeChainState(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<std::shared_ptr<ChainState>*>(pointer);
}

int ChainStateIndex() {
  // The index is valid for the whole process and must be requested once; a local static does that
  // even when two handshakes arrive together.
  static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeChainState);
  return index;
}

}  // namespace

CertTrust::CertTrust(QString pin_folder, QObject* parent) : QObject(parent), pin_folder_(std::move(pin_folder)) {}

CertTrust::~CertTrust() { Abandon(); }

QString CertTrust::DefaultPinFolder() {
  return g_AppDataFolder.isEmpty() ? QString() : QDir(g_AppDataFolder).filePath(QStringLiteral("certs"));
}

// closed is never reset. The flag changes under the mutex, so a waiting handshake cannot miss it
// between testing its condition and going to sleep.
void CertTrust::Abandon() {
  std::lock_guard lock(gate_->mutex);
  gate_->closed = true;
  gate_->changed.notify_all();
}

QString CertTrust::TrustedFingerPrint() const {
  // The text is copied out under the lock, since a setter on another thread could replace it
  // meanwhile.
  std::lock_guard lock(thumbprint_mutex_);
  return trusted_thumbprint_;
}

void CertTrust::SetTrustedFingerPrint(const QString& thumbprint) {
  std::lock_guard lock(thumbprint_mutex_);
  trusted_thumbprint_ = thumbprint;
}

// Must run inside OpenSSL's callback, while the context is valid. What is kept is either copied or
// given its own reference.
CertTrust::Question CertTrust::Take(bool preverified, X509_STORE_CTX* context) {
  Question question;
  question.preverified = preverified;
  question.error = X509_STORE_CTX_get_error(context);
  question.depth = X509_STORE_CTX_get_error_depth(context);
  X509* certificate = X509_STORE_CTX_get_current_cert(context);
  if (certificate != nullptr && X509_up_ref(certificate) == 1) question.certificate.reset(certificate);
  if (STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(context)) {
    question.untrusted.reset(X509_chain_up_ref(untrusted));
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
  // An expected address takes precedence over a name. The address text is allocated for the caller
  // and must be freed; the name is borrowed from the parameters and just copied. With neither,
  // host stays empty and VerifyCert checks no name.
  if (char* ip = X509_VERIFY_PARAM_get1_ip_asc(param)) {
    question.host = ip;
    OPENSSL_free(ip);
  } else if (const char* host = X509_VERIFY_PARAM_get0_host(param, 0)) {
    question.host = host;
  }
  const int index = ChainStateIndex();
  auto* state = static_cast<std::shared_ptr<ChainState>*>(X509_STORE_CTX_get_ex_data(context, index));
  if (state == nullptr) {
    auto owned = std::make_unique<std::shared_ptr<ChainState>>(std::make_shared<ChainState>());
    // The context owns the state from here only if it was stored; otherwise the unique_ptr deletes
    // it, and the fallback below gives this call a state of its own.
    if (X509_STORE_CTX_set_ex_data(context, index, owned.get()) == 1) state = owned.release();
  }
  question.state = state != nullptr ? *state : std::make_shared<ChainState>();
  return question;
}

bool CertTrust::ServerSSLVerify(bool preverified, X509_STORE_CTX* context) {
  if (context == nullptr) return false;
  auto question = std::make_shared<Question>(Take(preverified, context));
  // On the object's own thread the queued call could never run while this function waits for it,
  // so the decision is made directly.
  if (QThread::currentThread() == thread()) return Decide(*question);

  struct Answer {
    bool done = false;
    bool accepted = false;
  };
  // Shared with the queued call, because the waiting side may leave on a closed gate before that
  // call has run.
  auto answer = std::make_shared<Answer>();
  const std::shared_ptr<Gate> gate = gate_;
  {
    std::lock_guard lock(gate->mutex);
    if (gate->closed) return false;
  }
  QMetaObject::invokeMethod(
      this,
      [this, question, answer, gate] {
        bool accepted = false;
        // An exception counts as a refusal. It must not skip the lines below, or the handshake
        // would wait until Abandon.
        try {
          accepted = Decide(*question);
        } catch (...) {
        }
        std::lock_guard lock(gate->mutex);
        answer->accepted = accepted;
        answer->done = true;
        gate->changed.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(gate->mutex);
  // The condition is tested again after every wake-up, since one gate serves all waiting
  // handshakes and a notification may concern another. An answer already given counts even if the
  // gate has closed since.
  gate->changed.wait(lock, [&] { return answer->done || gate->closed; });
  return answer->done && answer->accepted;
}

// OpenSSL works from the issuers down to the server's certificate at depth 0. For example, error
// 19 at depth 1 is passed over but sets error_seen; depth 0 then arrives as preverified and still
// goes through VerifyCert.
bool CertTrust::Decide(const Question& question) {
  ChainState& state = *question.state;
  if (!question.preverified) state.error_seen = true;
  if (question.certificate == nullptr) return question.preverified;
  if (question.depth > 0) {
    if (question.preverified) return true;
    // A revoked issuer or one whose signature fails is not passed over; any other error of an
    // issuer is, and makes the server's certificate checked in full below.
    if (question.error != kCertificateRevoked && question.error != kSignatureFailure) return true;
    return AskUser(question.certificate.get());
  }
  // The server's certificate. Openssl's verdict stands only when nothing in the chain failed:
  // after an overridden error above, openssl calls it verified without a trusted root.
  if (question.preverified && !state.error_seen) return true;
  // If the server's certificate fails with error 20 and, once that is overridden, again with 21,
  // the user is asked once and the second call repeats the answer.
  if (state.leaf_decided) return state.leaf_accepted;
  std::uint32_t chain_result = 0;
  bool accepted = VerifyCert(question.certificate.get(), chain_result, question.host, question.untrusted.get());
  if (!accepted) accepted = AskUser(question.certificate.get());
  state.leaf_decided = true;
  state.leaf_accepted = accepted;
  return accepted;
}

bool CertTrust::AskUser(X509* certificate) {
  // The certificate under decision is the one the viewer shows and "Connect" remembers.
  if (X509_up_ref(certificate) == 1) current_.reset(certificate);
  const QString thumbprint = CertificateThumbprint(certificate);
  // Has to come before the comparison: until something is accepted the remembered thumbprint is
  // empty as well, and two empty texts would match.
  if (thumbprint.isEmpty()) return false;
  if (thumbprint.compare(TrustedFingerPrint(), Qt::CaseInsensitive) == 0) return true;

  TaskDialogRequest request;
  request.title = tr("Invalid Server Certificate");
  request.instruction = tr("Cannot verify the peer certificate.");
  request.content = tr("Do you still want to connect to the Server?");
  request.icon = TaskDialogIcon::Warning;
  request.buttons = {{tr("View Certificate"), kViewCertificate, true},
                     {tr("Connect"), kConnect, false},
                     {tr("Disconnect"), kDisconnect, false}};
  request.default_result = kViewCertificate;
  request.on_keep_open = [this](int result) {
    if (result == kViewCertificate) ViewCertLastVerified(QApplication::activeWindow(), true, QString());
  };
  // Any other result, such as a dialog closed without a choice, refuses the connection.
  if (CurrentUi().taskDialog(request) != kConnect) return false;
  // There is room for one thumbprint, so accepting a certificate forgets the one accepted before.
  SetTrustedFingerPrint(thumbprint);
  return true;
}

bool CertTrust::VerifyCert(X509* certificate, std::uint32_t& chain_result, const std::string& host,
                           STACK_OF(X509) * untrusted) {
  // Set first, so that every early return below leaves the value that means no verification ran.
  chain_result = 0xFFFFFFFF;
  try {
    // The reference is taken before current_ is replaced, so passing the certificate that current_
    // already holds works too.
    if (certificate == nullptr || X509_up_ref(certificate) != 1) return false;
    current_.reset(certificate);
    const std::vector<X509Ptr> pinned = PinnedCertificates(pin_folder_);
    const std::string der = Der(certificate);
    if (der.empty()) return false;

    const std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store || X509_STORE_set_default_paths(store.get()) != 1) return false;
    bool is_pinned = false;
    for (const X509Ptr& pin : pinned) {
      // The store takes its own reference, so a pinned root can also vouch for certificates it has
      // issued.
      X509_STORE_add_cert(store.get(), pin.get());
      if (Der(pin.get()) == der) is_pinned = true;
    }
    ERR_clear_error();
    const std::unique_ptr<X509_STORE_CTX, StoreContextFree> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), certificate, untrusted) != 1) return false;
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    if (!host.empty()) {
      X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
      if (IsAddress(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return false;
      } else {
        // Refuses wildcards that cover part of a label, such as "www*.example.com"; a whole-label
        // "*.example.com" can still match.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1) return false;
      }
    }
    // Runs for a pinned certificate too, so chain_result still reports the chain. It can be
    // non-zero while the function returns true, so callers must take the verdict from the return
    // value.
    const int verified = X509_verify_cert(context.get());
    chain_result = static_cast<std::uint32_t>(X509_STORE_CTX_get_error(context.get()));
    ERR_clear_error();
    // Installing a certificate is the user's own act: it is trusted whatever its chain says.
    if (is_pinned) return true;
    return verified == 1 && chain_result == 0;
  } catch (...) {
    ERR_clear_error();
    return false;
  }
}

// Shows whatever VerifyCert or AskUser looked at last, so one of them must have run before; the
// viewer borrows the pointer and current_ keeps ownership.
bool CertTrust::ViewCertLastVerified(QWidget* parent, bool enable_add_to_store, const QString& title) {
  if (!current_) return false;
  try {
    CertificateViewer viewer(current_.get(), pin_folder_, enable_add_to_store, parent);
    if (!title.isEmpty()) viewer.setWindowTitle(title);
    viewer.exec();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace kx
