#pragma once
// What the server core uses of the REST data module (dmREST). Its implementation lives with
// the REST API; the core holds it through this interface so that tests can use a fake.

namespace kx {

class TdmREST {
public:
  virtual ~TdmREST() = default;

  // Deactivates the HTTP listener, binds it to PortREST with TLS as UseSSLforREST and the REST
  // certificate files say, and activates it. Catches every failure itself.
  virtual void StartServer() noexcept = 0;
  // Disconnects every HTTP connection and deactivates the listener. Catches every failure itself.
  virtual void StopServer() noexcept = 0;
  // When UseSSLforREST is on, prepares the REST key and certificate files in the Cert folder
  // (a PKCS#12 file converted with the openssl tool, any other file copied). Raises when the
  // tool cannot be started.
  virtual void UpdateLocalCertificate() = 0;
};

}  // namespace kx
