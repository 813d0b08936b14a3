#pragma once
// Where the connector finds the identity platform and Microsoft Graph, and which certificates it
// trusts for them. The defaults are the public cloud and the system's trust store.

#include <string>

namespace kx {

struct GraphEndpoints {
  std::string IdentityRoot = "https://login.microsoftonline.com";
  std::string GraphRoot = "https://graph.microsoft.com";
  // A PEM file of trusted CA certificates; empty: the system's trust store.
  std::string CAFile;
};

}  // namespace kx
