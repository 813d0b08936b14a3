/*
 * Overwrites a log-in completion's key, when it has one, on destruction.
 */
#include "server/core/handler_services.h"

#include "core/base/wipe.h"

namespace kx {

TLoginCompletion::~TLoginCompletion() {
  if (key) SecureZero(key->data(), key->size());
}

}  // namespace kx
