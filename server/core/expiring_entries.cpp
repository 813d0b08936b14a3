// TdmServer's expiry notifications of a database's entries, run each time a database is opened
// or found open. The notifications of expiring entries are matched and sent here; until they
// are, opening a database sends none.

#include "server/core/dm_server.h"

namespace kx {

void TdmServer::CheckExpiringEntries(TKVLFileObject& /*file*/) {}

}  // namespace kx
