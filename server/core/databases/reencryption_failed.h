#pragma once
// The failure a change of a database's key reports: the handlers catch it without knowing the store.

#include <string_view>

#include "core/base/exceptions.h"

namespace kx {

// The re-encryption of a database's files failed; every file is still under the old key.
class EReencryptionFailed : public Exception {
public:
  explicit EReencryptionFailed(std::string_view message);
};

}  // namespace kx
