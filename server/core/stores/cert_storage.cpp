/*
 * Registers the certificate store's fields as named properties of its settings class and wipes the
 * key file pass phrases on destruction.
 */
#include "server/core/stores/cert_storage.h"

#include "core/base/wipe.h"

namespace kx {

TCertStorageContainer::~TCertStorageContainer() {
  // These lines are ordinary strings, unlike the SecureString members, so their pass phrases must
  // be wiped explicitly.
  for (auto& line : ServerCerts.Lines) WipeString(line);
}

const TClassInfo& TCertStorageContainer::StaticClassInfo() {
  using C = TCertStorageContainer;
  static const TClassInfo info("TCertStorageContainer", &TCustomSettingsContainer::StaticClassInfo(),
                               {props::Strings("CACerts", &C::CACerts), props::Strings("ServerCerts", &C::ServerCerts),
                                props::String("SSLKeyFilePassword", &C::SSLKeyFilePassword),
                                props::String("SSLKeyFilePasswordREST", &C::SSLKeyFilePasswordREST)},
                               props::Factory<C>());
  return info;
}

}  // namespace kx
