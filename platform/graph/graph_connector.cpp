/*
 * Overwrites the secret and both tokens before their memory is released; id comparison is left to
 * SameIdentifier.
 */
#include "platform/graph/graph_connector.h"

#include "core/base/text_case.h"
#include "core/base/wipe.h"

namespace kx {

TKXGraphConnector::~TKXGraphConnector() {
  WipeString(client_secret);
  WipeString(access_token);
  WipeString(refresh_token);
}

bool SameAzureId(std::string_view a, std::string_view b) { return SameIdentifier(a, b); }

}  // namespace kx
