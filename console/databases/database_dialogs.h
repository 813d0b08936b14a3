#pragma once
// The database dialogs the main window's commands open: the add-database dialog (with the
// system's file dialog), the database properties and the database assignment.

namespace kx {

struct ConsoleDialogs;

// Puts ShowAddFile, ShowFileProps and ShowAssignFile in place.
void RegisterDatabaseDialogs(ConsoleDialogs& dialogs);

}  // namespace kx
