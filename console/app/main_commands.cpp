#include "console/app/main_commands.h"

#include "console/app/main_form.h"

namespace kx {

MainCommands::MainCommands(MainForm& form) : form_(form) {}

void MainCommands::acServerOptionsExecute() {}
void MainCommands::acServerPoliciesExecute() {}
void MainCommands::acLocalPolicyExecute() {}
void MainCommands::acMirrorSettingsExecute() {}
void MainCommands::acServerStopExecute() {}
void MainCommands::acServerContinueExecute() {}
void MainCommands::acServerRestartExecute() {}
void MainCommands::acSystemLogExecute() {}
void MainCommands::acCertificateToolsExecute() {}
void MainCommands::acImportADsExecute() {}
void MainCommands::acImportAzureExecute() {}
void MainCommands::acFileReportExecute() {}
void MainCommands::acUserReportExecute() {}
void MainCommands::acHelpTopicsExecute() {}
void MainCommands::acTechnicalSupportExecute() {}
void MainCommands::acHomePageExecute() {}
void MainCommands::acCheckUpdatesExecute() {}
void MainCommands::acRefreshExecute() {}
void MainCommands::acSearchExecute() {}
void MainCommands::acConnectExecute() {}
void MainCommands::acDisconnectExecute() {}

}  // namespace kx
