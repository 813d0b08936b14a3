#include "server/core/upkeep/tls_setup.h"

#include "server/core/net/tls_server_context.h"
#include "server/core/upkeep/server_certificates.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace

TlsSetup::TlsSetup(fs::path home, ServerOptionsStore& options, ServerStores& stores,
                   const ServerTranslator& translator, ServerEventLog& log)
    : home_(std::move(home)), options_(options), stores_(stores), translator_(translator), log_(log) {}

std::string TlsSetup::Text(std::string_view id) const { return std::string(translator_.Current()->Text(id)); }

SecureString TlsSetup::KeyPassPhrase() {
  StoresReadLock stores(stores_);
  std::lock_guard lock(stores_.CertStorageLock());
  return stores_.CertStorageContainer().SSLKeyFilePassword;
}

void TlsSetup::InitSSL() {
  const auto options = options_.Current();
  if (!options->UseServerSSL) {
    std::lock_guard lock(mutex_);
    files_.reset();
    return;
  }
  const TCertificatePaths paths = DerivedCertificatePaths(*options, home_);
  // Whatever happens below, the listener's TLS is made from K and C: when they could not be
  // prepared, OpenSSL refuses them at activation and the start falls back to plain TCP.
  TlsServerFiles files{paths.certificate, paths.key, {}};
  try {
    // Only when one is missing: a changed PKCS#12 file under the same name is converted by the
    // certificate requests, not by a restart.
    if (!IsFile(paths.certificate) || !IsFile(paths.key)) UpdateLocalCertificate();
    const bool has_key = IsFile(paths.key), has_certificate = IsFile(paths.certificate), has_ca = IsFile(paths.ca);
    options_.Update([&](ServerOptions& o) {
      if (has_key) o.SSLKeyFile = paths.key.string();
      if (has_certificate) o.SSLCertFile = paths.certificate.string();
      if (has_ca) o.SSLCAFile = paths.ca.string();
    });
    // A is the verification CA; clients are not asked for a certificate.
    if (has_ca) files.ca = paths.ca;
  } catch (const std::exception& e) {
    log_.Error(Text("IDS_532") + " " + e.what(), kCategoryLinks);
  }
  std::lock_guard lock(mutex_);
  files_ = std::move(files);
}

std::shared_ptr<TlsServerContext> TlsSetup::ActivateTls() {
  std::optional<TlsServerFiles> files;
  {
    std::lock_guard lock(mutex_);
    files = files_;
  }
  if (!files) return nullptr;
  try {
    return std::make_shared<TlsServerContext>(*files, KeyPassPhrase());
  } catch (const std::exception& e) {
    // Plain TCP for this run only: UseServerSSL stays on, so the next start tries TLS again
    // (after the administrator fixed the files), and clients are told what is in use.
    log_.Error(Text("IDS_159") + " " + e.what(), kCategoryLinks);
    log_.Warning(Text("IDS_160"), kCategoryLinks);
    return nullptr;
  }
}

void TlsSetup::UpdateLocalCertificate() {
  const auto options = options_.Current();
  if (!options->UseServerSSL) return;
  const TCertificatePaths paths = DerivedCertificatePaths(*options, home_);
  const SecureString pass_phrase = KeyPassPhrase();
  const CertificateTool tool{options->OpenSSLTool, std::chrono::milliseconds(3000), translator_.ActiveLanguage()};
  const fs::path key_source = options->SSLKeyFile;
  if (IsFile(key_source)) {
    PrepareCertificateFile(key_source, paths.key, CertificatePart::Key, pass_phrase, tool);
    options_.Update([&](ServerOptions& o) { o.SSLKeyFile = paths.key.string(); });
    RememberKeyPassPhrase(stores_, paths.key, pass_phrase);
    stores_.SetModified();
  }
  const fs::path certificate_source = options->SSLCertFile;
  if (IsFile(certificate_source)) {
    PrepareCertificateFile(certificate_source, paths.certificate, CertificatePart::Certificate, pass_phrase, tool);
    options_.Update([&](ServerOptions& o) { o.SSLCertFile = paths.certificate.string(); });
  }
}

ClientTlsSettings TlsSetup::InitMirrorSSL() noexcept {
  ClientTlsSettings tls;
  try {
    const auto options = options_.Current();
    if (options->UseServerSSL) {
      tls.enabled = true;
      const fs::path ca = DerivedCertificatePaths(*options, home_).ca;
      if (IsFile(ca)) tls.ca_file = ca.string();
      // No host-name check: how a mirror is named in its certificate is not settled yet. The
      // chain is verified.
      ProtocolClient probe;
      probe.SetTls(tls);  // refuses a CA file that OpenSSL cannot read
    }
  } catch (const std::exception& e) {
    // TLS stays on: the link then fails to connect rather than send the stores in the clear.
    log_.Error(Text("IDS_532") + " " + e.what(), kCategoryLinks);
  }
  std::lock_guard lock(mutex_);
  mirror_tls_ = tls;
  return tls;
}

ClientTlsSettings TlsSetup::MirrorTls() const {
  std::lock_guard lock(mutex_);
  return mirror_tls_;
}

}  // namespace kx
