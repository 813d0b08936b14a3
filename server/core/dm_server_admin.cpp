// TdmServer's side of the server information and options requests: what the information shows
// of the running server, and taking a changed set of options into force.

#include "server/core/dm_server.h"

#include <exception>

#include "core/base/exceptions.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "platform/local_address.h"
#include "server/core/base/apply_server_options.h"
#include "server/core/base/folder_writable.h"

namespace kx {

std::filesystem::path TdmServer::LogFilePath() const { return server_log_.CurrentFileName(); }

HandlerServices::ServerStatus TdmServer::GetServerStatus() const {
  ServerStatus status;
  status.started_at = FStartedAt;
  status.port = Active() ? Port() : 0;
  status.address = LocalIPAddress();
  return status;
}

bool TdmServer::IsFolderWritable(std::string_view folder) noexcept {
  return kx::IsFolderWritable(folder, home_, *translator_.Current(), log_);
}

void TdmServer::CommitServerOptions(ServerOptions options, CertificateUpdates certificates) {
  options_.Update([&options](ServerOptions& o) {
    // The mirror settings have their own request; a change of them meanwhile stays.
    options.MirrorRole = o.MirrorRole;
    options.PrincipalAddress = o.PrincipalAddress;
    options.PrincipalPort = o.PrincipalPort;
    options.MirrorAddress = o.MirrorAddress;
    options.MirrorPort = o.MirrorPort;
    o = options;
  });
  std::exception_ptr certificate_failure;
  try {
    if (certificates.server) tls_.UpdateLocalCertificate();
    if (certificates.rest && neighbours_.rest) neighbours_.rest->UpdateLocalCertificate();
  } catch (const std::exception&) {
    certificate_failure = std::current_exception();
  }
  ApplyOptions();
  ApplyTimerSettings();
  {
    const auto current = options_.Current();
    StoresReadLock stores(stores_);
    TKVLServerSettingsStorage& storage = stores_.ServerSettingsStorage();
    MonitorGuard guard(storage.Monitor());
    storage.LoadWebSocketPorts(current->WebSocketDefPort, current->WebSocketDefMode);
  }
  SMTPSettingsChanged();
  SetModified();
  if (!SaveOptions()) throw kx::Exception("kxserver.ini could not be written.");
  if (certificate_failure) std::rethrow_exception(certificate_failure);
}

}  // namespace kx
