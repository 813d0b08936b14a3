/*
 * Finds deployment.ini in the folder of the machine settings file, reads it with the server's
 * reader and puts the result in force for the whole process.
 */
#include "console/base/console_deployment.h"

#include <QDir>
#include <QFileInfo>

#include "console/base/registry_ini.h"
#include "core/base/deployment_file.h"

namespace kx {

QString ConsoleDeploymentFile(const QString& machine_file) {
  return QFileInfo(machine_file).absoluteDir().filePath(QString::fromUtf8(kDeploymentIniName));
}

DeploymentSettings ReadConsoleDeployment(const QString& machine_file) {
  // Readable by others is what the console's copy needs: no warning for it.
  return ReadDeploymentSettings(ConsoleDeploymentFile(machine_file).toStdString());
}

void LoadConsoleDeployment() { LoadConsoleDeployment(RegistryIni::MachineFile()); }

// Reading comes first, so a file that raises leaves the settings in force unchanged.
void LoadConsoleDeployment(const QString& machine_file) { SetDeployment(ReadConsoleDeployment(machine_file)); }

const DeploymentSettings& ConsoleDeployment() { return Deployment(); }

}  // namespace kx
