#pragma once
// The mirror settings (section Mirror of kxserver.ini) and the JSON document in which the console
// reads and writes them.

#include <string>
#include <string_view>

namespace kx {

// The five mirror settings (section Mirror of kxserver.ini).
struct TMirrorSettings {
  int MirrorRole = 0;
  std::string PrincipalAddress;
  int PrincipalPort = 0;
  std::string MirrorAddress;
  int MirrorPort = 0;
};

// The settings document: {"mirror_role", "principal_address", "principal_port",
// "mirror_address", "mirror_port"}, every value a string.
std::string MirrorSettingsJSON(const TMirrorSettings& settings);
// Reads and checks all five members (role 0 to 2, ports 1 to 65535); raises kx::Exception with
// the reader's message otherwise.
TMirrorSettings ParseMirrorSettings(std::string_view json);

}  // namespace kx
