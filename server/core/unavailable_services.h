#pragma once
// Stand-ins for the neighbouring services that this build does not provide yet. Each refuses
// every request with the answer its callers already treat as a failure, so a program never
// runs a fake and never lets anyone in on a path it cannot check:
// - integrated Windows log-in: the server step fails and no account name matches, as for a
//   wrong credential;
// - Windows account check: no account accepts a password;
// - Microsoft Graph: every operation fails with LastError saying the service is not available,
//   so an Azure log-in fails as a wrong token does;
// - REST API: StartServer starts no listener; there is nothing to stop or prepare.

#include <memory>
#include <string_view>

#include "server/core/neighbour_services.h"

namespace kx {

class UnavailableRestModule final : public TdmREST {
public:
  void StartServer() noexcept override {}
  void StopServer() noexcept override {}
  void UpdateLocalCertificate() override {}
};

class UnavailableSSPIAuthenticator final : public TSSPIAuthenticator {
public:
  // Consumes the client's token and keeps nothing of it.
  void SetClientContext(Stream& stream) override;
  bool GetServerContext(Stream& stream) override;
  bool CheckUserName(std::string_view name, std::string_view domain) override;
};

class UnavailableWindowsAccountCheck final : public TkxNTLMAuthenticator {
public:
  bool checkWindowsAccount(std::string_view domain, std::string_view user,
                           std::string_view password) noexcept override;
};

class UnavailableGraphConnector final : public TKXGraphConnector {
public:
  bool TestToken() override;
  bool RefreshToken() override;
  bool GetApplicationToken() override;
  bool GetDeletedGroups() override;
  bool GetDeletedUsers() override;
  bool GetGroup(std::string_view azure_id) override;
  bool GetMemberUsers(TAzureGroup& group) override;
  bool GetUser(std::string_view azure_id) override;
  bool GetMemberGroups(TAzureUser& user) override;

private:
  bool Refuse();
};

// LastError of every operation of UnavailableGraphConnector.
inline constexpr std::string_view kGraphUnavailable = "The Microsoft Graph connector is not available on this server.";

// The names of the stand-ins in NeighbourServices::unavailable.
inline constexpr std::string_view kNegotiateServiceName = "integrated Windows log-in (Negotiate)";
inline constexpr std::string_view kAccountCheckServiceName = "Windows account check";
inline constexpr std::string_view kGraphServiceName = "Microsoft Graph (Azure AD log-in and synchronisation)";
inline constexpr std::string_view kRestServiceName = "REST API";

// Every neighbouring service as its stand-in, each named in the list of unavailable ones.
NeighbourServices UnavailableServices();

}  // namespace kx
