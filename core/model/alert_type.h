#pragma once
// The events a notification rule can react to. Shared by the server, which raises them, and the
// console, which edits the rules. Rules and the settings storage keep the ordinal, so the order
// below is a stored format: append new events at the end, never reorder.

#include <cstdint>

namespace kx {

enum TAlertType : std::int32_t {
  taFailedConnectAdmin = 0,     // a log-in to the administration console failed
  taFailedConnectClient = 1,    // a client log-in failed
  taServerPolicyModified = 2,   // the security policy was changed
  taServerOptionsModified = 3,  // the server options were changed
  taFileAdded = 4,              // a database was added
  taFileDeleted = 5,
  taFileModified = 6,  // a database's properties were changed
  taUserAdded = 7,
  taUserDeleted = 8,
  taUserModified = 9,
  taGroupAdded = 10,
  taGroupDeleted = 11,
  taGroupModified = 12,
  taAlertAdded = 13,  // a notification rule was added
  taAlertDeleted = 14,
  taAlertModified = 15,
  taConnectAdmin = 16,  // someone logged in to the administration console
  taConnectUser = 17,   // a user logged in with a client
  taFileSent = 18,      // a database was sent to a client
  taPasswordAdded = 19,  // an entry was added
  taPasswordDeleted = 20,
  taPasswordModified = 21,
  taFolderAdded = 22,
  taFolderDeleted = 23,
  taFolderModified = 24,
  taBackupCreated = 25,
  taPasswordAccessed = 26,  // an entry was read
  taUserDisabled = 27,
  taEntryExpires = 28,      // entries of a database will expire soon (parameter: days ahead)
  taMultipleDeletion = 29,  // several entries deleted at once (parameter: minimum count)
  taDBSizeChanges = 30,     // a database's size changed (parameter: minimum percent)
  taPermissionAdded = 31,
  taPermissionModified = 32,
  taPermissionDeleted = 33,
};

inline constexpr std::int32_t kAlertTypeCount = 34;

// Whether an ordinal names one of the events above. A stored rule may hold any ordinal; one
// outside the range matches no event.
constexpr bool IsAlertType(std::int32_t ordinal) { return ordinal >= 0 && ordinal < kAlertTypeCount; }

}  // namespace kx
