// TdmServer's mirror settings: the console's change of the five settings of section Mirror.

#include "server/core/dm_server.h"

#include "core/base/exceptions.h"

namespace kx {

void TdmServer::SetMirrorSettings(const TMirrorSettings& settings) {
  bool changed = false;
  options_.Update([&](ServerOptions& o) {
    auto take = [&changed](auto& option, const auto& value) {
      if (option == value) return;
      option = value;
      changed = true;
    };
    take(o.MirrorRole, settings.MirrorRole);
    take(o.PrincipalAddress, settings.PrincipalAddress);
    take(o.PrincipalPort, settings.PrincipalPort);
    take(o.MirrorAddress, settings.MirrorAddress);
    take(o.MirrorPort, settings.MirrorPort);
  });
  if (changed) InitMirror();
  if (!SaveOptions()) throw kx::Exception("kxserver.ini could not be written.");
}

}  // namespace kx
