#include "server/core/unavailable_services.h"

#include "core/base/stream.h"

namespace kx {

void UnavailableSSPIAuthenticator::SetClientContext(Stream& stream) { stream.SetPosition(stream.Size()); }

bool UnavailableSSPIAuthenticator::GetServerContext(Stream&) { return false; }

bool UnavailableSSPIAuthenticator::CheckUserName(std::string_view, std::string_view) { return false; }

bool UnavailableWindowsAccountCheck::checkWindowsAccount(std::string_view, std::string_view,
                                                         std::string_view) noexcept {
  return false;
}

bool UnavailableGraphConnector::Refuse() {
  LastError = kGraphUnavailable;
  return false;
}

bool UnavailableGraphConnector::TestToken() { return Refuse(); }
bool UnavailableGraphConnector::RefreshToken() { return Refuse(); }
bool UnavailableGraphConnector::GetApplicationToken() { return Refuse(); }
bool UnavailableGraphConnector::GetDeletedGroups() { return Refuse(); }
bool UnavailableGraphConnector::GetDeletedUsers() { return Refuse(); }
bool UnavailableGraphConnector::GetGroup(std::string_view) { return Refuse(); }
bool UnavailableGraphConnector::GetMemberUsers(TAzureGroup&) { return Refuse(); }
bool UnavailableGraphConnector::GetUser(std::string_view) { return Refuse(); }
bool UnavailableGraphConnector::GetMemberGroups(TAzureUser&) { return Refuse(); }

NeighbourServices UnavailableServices() {
  NeighbourServices services;
  services.rest = std::make_shared<UnavailableRestModule>();
  services.sspi = [] { return std::unique_ptr<TSSPIAuthenticator>(std::make_unique<UnavailableSSPIAuthenticator>()); };
  services.account_check = std::make_shared<UnavailableWindowsAccountCheck>();
  services.graph = [] { return std::unique_ptr<TKXGraphConnector>(std::make_unique<UnavailableGraphConnector>()); };
  services.unavailable = {std::string(kNegotiateServiceName), std::string(kAccountCheckServiceName),
                          std::string(kGraphServiceName), std::string(kRestServiceName)};
  return services;
}

}  // namespace kx
