#pragma once
// The deployment keys of the console: the built-in ones, unless an administrator changed them
// for the server. Then the same deployment.ini lies beside the console's machine settings file
// (/etc/xdg/Morwick/deployment.ini), read with the server's reader, so that the console opens
// connections with the server's initial transport key and reads strings with its string key.
// Unlike the server's copy (mode 0600), the console's must be readable by its users; it must
// still not be writable by anyone but its owner.

#include <QString>

#include "core/base/deployment.h"

namespace kx {

// The deployment.ini beside the machine settings file.
QString ConsoleDeploymentFile(const QString& machine_file);

// The settings of deployment.ini beside machine_file; the built-in ones when there is none.
// Raises EKXException for a file that does not read (a key of the wrong length, a file others
// may write).
DeploymentSettings ReadConsoleDeployment(const QString& machine_file);

// At start-up, before any connection: makes the file beside the machine settings file (by
// default RegistryIni::MachineFile()) the process's settings. Raises as ReadConsoleDeployment.
void LoadConsoleDeployment();
void LoadConsoleDeployment(const QString& machine_file);

// The settings in force: the session takes its initial transport key from here.
const DeploymentSettings& ConsoleDeployment();

}  // namespace kx
