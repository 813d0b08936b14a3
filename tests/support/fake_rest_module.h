#pragma once
// A REST module for tests: records what the core asked of it and listens on nothing.

#include <string>
#include <vector>

#include "core/base/exceptions.h"
#include "server/core/base/server_options.h"
#include "server/core/rest_module.h"

namespace kx {

class FakeRestModule final : public TdmREST {
public:
  explicit FakeRestModule(const ServerOptionsStore& options) : options_(options) {}

  void StartServer() noexcept override {
    calls.push_back("StartServer");
    active = true;
    port = options_.Current()->PortREST;
    tls = options_.Current()->UseSSLforREST;
  }
  void StopServer() noexcept override {
    calls.push_back("StopServer");
    active = false;
  }
  void UpdateLocalCertificate() override {
    calls.push_back("UpdateLocalCertificate");
    if (fail_certificate_update) throw Exception("The openssl tool cannot be started.");
  }

  // What the calls left behind.
  std::vector<std::string> calls;
  bool active = false;
  int port = 0;
  bool tls = false;
  // Makes UpdateLocalCertificate raise, as when the tool is missing.
  bool fail_certificate_update = false;

private:
  const ServerOptionsStore& options_;
};

}  // namespace kx
