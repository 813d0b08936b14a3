#pragma once
// The folder test that the options and the log's start-up apply to a configured folder.

#include <filesystem>
#include <string_view>

namespace kx {

class ServerEventLog;
class ServerTexts;

// TdmServer.IsFolderWritable: creates the folder with its parents (relative to the home
// folder), makes and deletes a temporary file "kxs..." in it, and answers True. On any failure
// (an empty name among them) answers False and writes IDS_255 with the folder as passed and
// the reason to the event log (error, category 3).
bool IsFolderWritable(std::string_view folder, const std::filesystem::path& home, const ServerTexts& texts,
                      ServerEventLog& log) noexcept;

}  // namespace kx
