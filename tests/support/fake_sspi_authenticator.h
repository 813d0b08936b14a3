#pragma once
// A Negotiate exchange for tests: one client token is accepted and answered with a fixed
// server token on behalf of a fixed account.

#include <string>

#include "server/core/net/sspi_authenticator.h"

namespace kx {

struct FakeSSPIScript {
  std::string accepted_client_token;  // the only token that succeeds
  std::string server_token;           // what the server step writes back
  std::string account_name;           // the client's account, without domain
  std::string rejected_server_token;  // written back when the token is refused (may be empty)
};

class FakeSSPIAuthenticator final : public TSSPIAuthenticator {
public:
  explicit FakeSSPIAuthenticator(FakeSSPIScript script) : script_(std::move(script)) {}

  void SetClientContext(Stream& stream) override;
  bool GetServerContext(Stream& stream) override;
  // The domain is recorded, not compared.
  bool CheckUserName(std::string_view name, std::string_view domain) override;

  const std::string& CheckedDomain() const { return checked_domain_; }

  const std::string& ClientToken() const { return client_token_; }

private:
  FakeSSPIScript script_;
  std::string client_token_;
  bool accepted_ = false;
  std::string checked_domain_;
};

// A factory that makes fresh fakes of one script.
SSPIAuthenticatorFactory MakeFakeSSPIFactory(FakeSSPIScript script);

}  // namespace kx
