#include "console/server/sign_in_window.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <exception>
#include <memory>
#include <vector>

#include "console/base/ui.h"
#include "core/base/wipe.h"
#include "platform/graph/graph_http_connector.h"

#if defined(__SANITIZE_ADDRESS__)
// The web engine's own code frees some of its objects through a base of another size, which
// AddressSanitizer reports as a new/delete mismatch and aborts on. Sanitizer builds of the
// programs that hold this window leave that one check off; every other check stays.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

namespace kx {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 800;

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct ContextFree {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct StackFree {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};

// The sign-in's page: the identity platform's scripts say nothing on the console's output (their
// messages can name the page's address, which carries the code).
class SignInPage final : public QWebEnginePage {
public:
  SignInPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

}  // namespace

bool ChainVerifiesWithCAFile(const QList<QByteArray>& der_chain, const QString& host, const QString& ca_file) {
  if (ca_file.isEmpty() || der_chain.isEmpty()) return false;
  const std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  const QByteArray path = QFile::encodeName(ca_file);
  if (!store || X509_STORE_load_locations(store.get(), path.constData(), nullptr) != 1) return false;
  std::vector<std::unique_ptr<X509, X509Free>> certificates;
  for (const QByteArray& der : der_chain) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<X509, X509Free> certificate(d2i_X509(nullptr, &bytes, der.size()));
    if (!certificate) return false;
    certificates.push_back(std::move(certificate));
  }
  const std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
  if (!untrusted) return false;
  for (std::size_t i = 1; i < certificates.size(); ++i) sk_X509_push(untrusted.get(), certificates[i].get());
  const std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
  if (!context || X509_STORE_CTX_init(context.get(), store.get(), certificates.front().get(), untrusted.get()) != 1) {
    return false;
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  const QByteArray name = host.toUtf8();
  // The certificate must name the page's host: an address as an IP entry, else a DNS name.
  if (name.isEmpty()) return false;
  const bool address = !QHostAddress(host).isNull();
  const int named = address
                        ? X509_VERIFY_PARAM_set1_ip_asc(param, name.constData())
                        : X509_VERIFY_PARAM_set1_host(param, name.constData(), static_cast<std::size_t>(name.size()));
  if (named != 1) return false;
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  return X509_verify_cert(context.get()) == 1;
}

TfrmSignIn::TfrmSignIn(GraphHttpConnector& connector, QString ca_file, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      connector_(connector),
      ca_file_(std::move(ca_file)) {
  setObjectName(QStringLiteral("frmSignIn"));
  setWindowTitle(QApplication::applicationDisplayName());
  setModal(true);
  // An off-the-record profile: the sign-in's cookies and cache never reach the disk.
  profile_ = new QWebEngineProfile(this);
  page_ = new SignInPage(profile_, this);
  browser_ = new QWebEngineView(this);
  browser_->setObjectName(QStringLiteral("WebBrowser"));
  browser_->setPage(page_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  resize(kWidth, kHeight);

  QWidget* main_window = owner != nullptr ? owner->window() : nullptr;
  while (main_window != nullptr && main_window->parentWidget() != nullptr) {
    main_window = main_window->parentWidget()->window();
  }
  if (main_window != nullptr) {
    const QRect frame = main_window->frameGeometry();
    move(frame.center() - QPoint(kWidth / 2, kHeight / 2));
  }

  connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
      PageLoaded(info.url().toString(QUrl::FullyEncoded));
    } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
      PageFailed(info.errorCode(), info.url().toString(QUrl::FullyEncoded));
    }
  });
  connect(page_, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
    QList<QByteArray> chain;
    for (const QSslCertificate& certificate : error.certificateChain()) chain << certificate.toDer();
    QWebEngineCertificateError decision = error;
    if (ChainVerifiesWithCAFile(chain, error.url().host(), ca_file_)) {
      decision.acceptCertificate();
    } else {
      decision.rejectCertificate();
    }
  });
}

TfrmSignIn::~TfrmSignIn() {
  // The page goes before its profile.
  delete browser_;
  delete page_;
}

void TfrmSignIn::Navigate(const std::string& url) {
  browser_->setUrl(QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode));
}

bool TfrmSignIn::ShowModal() {
  if (!closed_) exec();
  return closed_ok_;
}

void TfrmSignIn::Close(bool ok) {
  if (closed_) return;
  closed_ = true;
  closed_ok_ = ok;
  done(ok ? QDialog::Accepted : QDialog::Rejected);
}

void TfrmSignIn::PageLoaded(const QString& url) {
  std::string text = url.toStdString();
  try {
    connector_.OnNavigationComplete(text);
  } catch (const std::exception& error) {
    // A refused token request: the user may try again on the page, or close the window.
    CurrentUi().warning(QString::fromStdString(error.what()));
  }
  WipeString(text);
}

void TfrmSignIn::PageFailed(int code, const QString& url) {
  page_->triggerAction(QWebEnginePage::Stop);
  connector_.OnNavigationError(static_cast<std::uint32_t>(code), url.toStdString());
}

}  // namespace kx
