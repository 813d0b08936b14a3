#pragma once
// The console put together: every page of the navigation and every dialog of the libraries, on
// top of them all. kx_admin's main and the console's scenes make their windows here, so that a
// picture shows what the program shows.

#include <QString>
#include <memory>

#include "console/app/main_form.h"

namespace kx {

class ConsoleState;

// Registers each section's page (again: a registration replaces the one before), makes the main
// window on state and puts every dialog in place. settings_file: as for MainForm.
std::unique_ptr<MainForm> MakeConsoleWindow(ConsoleState& state, const QString& settings_file = QString());

}  // namespace kx
