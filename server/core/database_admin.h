#pragma once
// What the console's database requests and the private databases of users share: taking a
// database out of the collection with its files, and moving a database folder to a new name.
//
// Lock order: none of these is called with a database's lock held; each takes the settings
// storage's lock, then the database's, itself.

#include <memory>
#include <string>
#include <string_view>

namespace kx {

class HandlerServices;
class TKVLFileObject;
class TKVLServerSettingsStorage;

// Takes the database out of the settings storage's collection (under its lock), drops its document
// and marks it removed for the save passes. True when it was in the collection.
bool RemoveFromCollection(TKVLServerSettingsStorage& settings, TKVLFileObject& file);

// Takes the database out of the collection (under the settings storage's lock) and marks the
// settings modified; nothing when it is not in the collection. Requests that hold the object keep
// a valid one without a document: its document is dropped, and no later save writes its files.
// Sessions that have it open forget it (no session is closed).
void DetachDatabase(HandlerServices& server, const std::shared_ptr<TKVLFileObject>& file, std::string_view name);

// Deletes the database's single file and its folder with everything in it, and marks both
// deleted in the synchronisation list. Only what is a regular file or a real folder directly in
// the databases folder is removed (no symbolic link is followed). Returns the message of the step
// that failed, empty when none did. Never raises.
std::string RemoveDatabaseFiles(HandlerServices& server, std::string_view name) noexcept;

// Moves the folder of the database old_name to the folder of new_name, refusing a target that
// exists (an empty folder too). The same folder name succeeds without change. The synchronisation
// list learns the old folder as deleted and the new one, with its document, as changed. Raises
// the system's message on failure; then nothing moved.
void MoveDatabaseFolder(HandlerServices& server, std::string_view old_name, std::string_view new_name);

}  // namespace kx
