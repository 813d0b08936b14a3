#pragma once
// TlsSetup: the TLS the server speaks. For the listener it prepares the certificate files from
// what the options name (converting or copying them into K and C when one is missing), names them
// in the options and makes the listener's TLS context from them, falling back to plain TCP when
// OpenSSL refuses them; for the mirror link it makes the client settings (TLS 1.3, the chain
// verified against A or the system's roots).
//
// Owns: the listener's files of the current run and the mirror link's settings, each under
// mutex_, which is never held while a file is prepared or a context is made. The key's pass
// phrase is read from the certificate store under the stores' read lock and the certificate
// storage's lock, and held only as long as a preparation or a context needs it.
//
// Threads. InitSSL and ActivateTls run on the start (the control loop, one start at a time);
// UpdateLocalCertificate also on the options request's thread; InitMirrorSSL on whichever
// thread initialises the mirror link.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "core/base/secure_string.h"
#include "core/client/protocol_client.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/net/tls_files.h"
#include "server/core/stores/stores.h"

namespace kx {

class TlsServerContext;

class TlsSetup {
public:
  TlsSetup(std::filesystem::path home, ServerOptionsStore& options, ServerStores& stores,
           const ServerTranslator& translator, ServerEventLog& log);

  // Prepares the listener's TLS files (converting or copying the configured ones into K and C
  // when one of them is missing) and names them in the options; off when UseServerSSL is off.
  // Failures go to the event log ("Initializing SSL:"); the files stay those of K and C.
  void InitSSL();
  // The TLS context of the listener from the files InitSSL prepared, or nullptr: plain TCP
  // (UseServerSSL off, or the fallback when OpenSSL refuses the files, written to the event log).
  std::shared_ptr<TlsServerContext> ActivateTls();
  // Converts or copies the configured key and certificate files into K and C and names them
  // in the options; K's pass phrase joins the certificate store's ServerCerts. Raises.
  void UpdateLocalCertificate();
  // The mirror link's TLS: off when UseServerSSL is off; else TLS 1.3 verifying the mirror's
  // certificate chain against A when present, else the system's trusted roots, without a host-
  // name check. A failure goes to the event log ("Initializing SSL:"); TLS stays on, so that the
  // link fails rather than sends in the clear.
  ClientTlsSettings InitMirrorSSL() noexcept;
  ClientTlsSettings MirrorTls() const;

private:
  SecureString KeyPassPhrase();
  std::string Text(std::string_view id) const;

  const std::filesystem::path home_;
  ServerOptionsStore& options_;
  ServerStores& stores_;
  const ServerTranslator& translator_;
  ServerEventLog& log_;

  mutable std::mutex mutex_;
  std::optional<TlsServerFiles> files_;  // guarded by mutex_
  ClientTlsSettings mirror_tls_;         // guarded by mutex_
};

}  // namespace kx
