#include "core/base/exceptions.h"

namespace kx {

void Abort() { throw EAbort(); }

}  // namespace kx
