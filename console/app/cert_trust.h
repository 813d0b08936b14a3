#pragma once
// Trust in the server's certificate when the console connects with TLS and verification on.
// OpenSSL's verdict comes first; for the server's own certificate then the system's roots plus
// the certificates the user installed in the pin folder; then the one certificate the user
// accepted in this run (its SHA-256 thumbprint, in memory only); last the user's answer.
//
// The session's link calls the hook on its own thread during the handshake; the decision runs
// on the GUI thread (it may ask the user) while the handshake waits.

#include <openssl/x509_vfy.h>

#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class QWidget;

namespace kx {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// The SHA-256 thumbprint of the certificate's DER form in upper-case hex; empty on error.
QString CertificateThumbprint(X509* certificate);
// The certificate in PEM form; empty on error.
QString CertificatePem(X509* certificate);

class CertTrust : public QObject {
  Q_OBJECT

public:
  // pin_folder: the certificates the user installed (made 0700 when one is installed); empty
  // for none.
  explicit CertTrust(QString pin_folder, QObject* parent = nullptr);
  ~CertTrust() override;

  // The pin folder of the console: "certs" in the data folder.
  static QString DefaultPinFolder();
  const QString& PinFolder() const { return pin_folder_; }

  // The verify hook (any thread). preverified is openssl's verdict on the certificate at the
  // context's depth; the result replaces it.
  bool ServerSSLVerify(bool preverified, X509_STORE_CTX* context);

  // True when the certificate verifies for host (a name or an address; empty: any) against the
  // system's roots and the pinned certificates, or is itself pinned (DER identical). untrusted:
  // the other certificates the peer sent. chain_result: openssl's error (0 when the chain
  // verified; 0xFFFFFFFF until it ran). Keeps the certificate as the one under decision.
  bool VerifyCert(X509* certificate, std::uint32_t& chain_result, const std::string& host = {},
                  STACK_OF(X509)* untrusted = nullptr);

  // Shows the certificate under decision; install offered when enable_add_to_store. False
  // without one or when it cannot be shown.
  bool ViewCertLastVerified(QWidget* parent, bool enable_add_to_store, const QString& title);
  X509* LastVerified() const { return current_.get(); }

  QString TrustedFingerPrint() const;
  void SetTrustedFingerPrint(const QString& thumbprint);

  // Refuses what waits for a decision and every later call (the window goes).
  void Abandon();

private:
  struct Question;
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
  };

  static Question Take(bool preverified, X509_STORE_CTX* context);
  bool Decide(const Question& question);
  // The thumbprint accepted before, or the user's answer; sets the certificate under decision.
  bool AskUser(X509* certificate);

  QString pin_folder_;
  X509Ptr current_;
  mutable std::mutex thumbprint_mutex_;
  QString trusted_thumbprint_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace kx
