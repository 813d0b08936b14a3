#pragma once
// The database dialogs the main window's commands open: the add-database dialog (with the
// system's file dialog) and the database properties.

namespace kx {

struct ConsoleDialogs;

// Puts ShowAddFile and ShowFileProps in place.
void RegisterDatabaseDialogs(ConsoleDialogs& dialogs);

}  // namespace kx
