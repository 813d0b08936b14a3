#pragma once
// The console's one way to effective rights: a cached user or group as the principal, the
// cached groups for "exists and is enabled", the server's default policy as last received and
// today's date, handed to the computation the server itself runs before every request. So the
// rights pages show what the server will grant, not a console variant of it.

#include <cstdint>
#include <memory>

#include "core/base/date_time.h"
#include "core/model/effective_rights.h"

namespace kx {

class ConsoleState;
class TInfo2Item;
class TKVLAccessUsers;
class TKVLItem;

// A cached user (its groups included) or group (no groups) as a principal; any other object, or
// none, gives a disabled principal, which has no rights.
TRightsPrincipal ConsolePrincipal(const TKVLItem* principal);

// The database level for the principal over a permission list (a database's, or a dialog's
// working copy of it). today: a whole day number; 0 takes today's.
TDatabaseRights EffectiveRightsFor(const ConsoleState& state, const TKVLItem* principal,
                                   const TKVLAccessUsers& permissions, TDateTime today = 0);

// The rights on one entry or folder of the database; without an item the database's rights.
std::uint32_t EffectiveRightsFor(const ConsoleState& state, const TKVLItem* principal,
                                 const TKVLAccessUsers& permissions, const TInfo2Item* item, TDateTime today = 0);

// The entry level from an already computed database level (the trees ask it once per row).
std::uint32_t EntryRightsFrom(const TDatabaseRights& database, const TRightsPrincipal& principal,
                              const TInfo2Item& item);

}  // namespace kx
