// Temporary empty page handlers so that the library links; replaced by the real ones.
#include "console/app/main_commands.h"

namespace kx {

void MainCommands::acUserAddExecute() {}
void MainCommands::acUserEditExecute(const std::vector<std::shared_ptr<TKVLUserObject>>& /*selection*/) {}
void MainCommands::acUserDeleteExecute(const std::vector<std::shared_ptr<TKVLUserObject>>& /*selection*/) {}
void MainCommands::acUserDisconnectExecute(const std::vector<std::shared_ptr<TKVLUserObject>>& /*selection*/) {}
void MainCommands::acUserDuplicateExecute(const std::shared_ptr<TKVLUserObject>& /*user*/) {}
void MainCommands::acAssignFileExecute(const std::vector<std::shared_ptr<TKVLUserObject>>& /*selection*/) {}
void MainCommands::acAssignFile2GroupExecute(const std::vector<std::shared_ptr<TKVLGroupObject>>& /*selection*/) {}
void MainCommands::acGroupAddExecute() {}
void MainCommands::acGroupEditExecute(const std::shared_ptr<TKVLGroupObject>& /*group*/) {}
void MainCommands::acGroupDeleteExecute(const std::vector<std::shared_ptr<TKVLGroupObject>>& /*selection*/) {}
void MainCommands::acGroupDuplicateExecute(const std::shared_ptr<TKVLGroupObject>& /*group*/) {}
void MainCommands::acFileAddExecute() {}
void MainCommands::acFilePropertiesExecute(const std::shared_ptr<TKVLFileObject>& /*database*/) {}
void MainCommands::acFileDeleteExecute(const std::vector<std::shared_ptr<TKVLFileObject>>& /*selection*/) {}
void MainCommands::acAlertAddExecute() {}
void MainCommands::acAlertEditExecute(const std::shared_ptr<TKVLAlertObject>& /*alert*/) {}
void MainCommands::acAlertDeleteExecute(const std::vector<std::shared_ptr<TKVLAlertObject>>& /*selection*/) {}

}  // namespace kx
