#pragma once
// TCertStorageContainer: the server's certificate store, a settings container in
// "Data\certs.cfg": the pass phrases of the TLS keys and the records of the certificate tools.
// The pass phrases exist only inside this enciphered file and in memory; they belong to this
// server's own keys, so the file never travels to a mirror.

#include <string>

#include "core/base/secure_string.h"
#include "core/storage/classlib/property_descriptors.h"
#include "core/storage/container/settings_container.h"

namespace kx {

class TCertStorageContainer : public TCustomSettingsContainer {
public:
  TCertStorageContainer() = default;
  ~TCertStorageContainer() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // name=value lines of the certificate-authority files the certificate handlers create.
  TStrings CACerts;
  // name=pass phrase lines, one for each key file extracted from a PKCS#12 file.
  TStrings ServerCerts;
  // The pass phrase of the TCP listener's PKCS#12 or key file.
  SecureString SSLKeyFilePassword;
  // The pass phrase of the REST listener's certificate file.
  SecureString SSLKeyFilePasswordREST;
};

}  // namespace kx
