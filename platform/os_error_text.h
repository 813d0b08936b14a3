#pragma once
// Texts of the Windows error codes that the system raises as refusals and failures. The
// console shows them as they come, so they are part of what a client sees. English and German
// columns; the wording is ours.

#include <cstdint>
#include <string>

#include "core/base/exceptions.h"

namespace kx {

// Codes the system raises.
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_ACCESS = 12;
inline constexpr std::uint32_t ERROR_INVALID_DATA = 13;
inline constexpr std::uint32_t ERROR_BAD_COMMAND = 22;
inline constexpr std::uint32_t ERROR_BAD_LENGTH = 24;
inline constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
// A database, entry or folder that a request names does not exist.
inline constexpr std::uint32_t ERROR_INVALID_NAME = 123;
inline constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr std::uint32_t ERROR_CANNOT_COMPLETE = 1003;
inline constexpr std::uint32_t ERROR_USER_EXISTS = 1316;
inline constexpr std::uint32_t ERROR_NO_SUCH_USER = 1317;
inline constexpr std::uint32_t ERROR_GROUP_EXISTS = 1318;
inline constexpr std::uint32_t ERROR_NO_SUCH_GROUP = 1319;
inline constexpr std::uint32_t ERROR_WRONG_PASSWORD = 1323;
inline constexpr std::uint32_t ERROR_LOGON_FAILURE = 1326;
inline constexpr std::uint32_t ERROR_ACCOUNT_RESTRICTION = 1327;
inline constexpr std::uint32_t ERROR_ACCOUNT_DISABLED = 1331;
inline constexpr std::uint32_t ERROR_SPECIAL_ACCOUNT = 1371;
// A group identifier that the server keeps for its own accounts and the old administrators group.
inline constexpr std::uint32_t ERROR_SPECIAL_GROUP = 1376;
inline constexpr std::uint32_t ERROR_LOGON_TYPE_NOT_GRANTED = 1380;
// The account allows neither a Windows nor an own password log-in.
inline constexpr std::uint32_t ERROR_NO_AUTHENTICATION_MODE = 1821;
inline constexpr std::uint32_t RPC_S_INVALID_BINDING = 1702;
inline constexpr std::uint32_t RPC_S_INVALID_STRING_BINDING = 1765;
inline constexpr std::uint32_t RPC_S_ENTRY_NOT_FOUND = 1761;
// The folder that a request names as its target or parent does not exist.
inline constexpr std::uint32_t ERROR_TARGET_FOLDER_NOT_FOUND = 1911;

// The text of a code in language 1 (English) or 2 (German); other languages read as English.
// An unknown code gives "System error <code>." in that language.
std::string SysErrorMessage(std::uint32_t code, int language = 1);

// An operating-system failure: carries the Windows code, its message is the code's text.
class EOSError : public Exception {
public:
  EOSError(std::uint32_t code, int language = 1) : Exception(SysErrorMessage(code, language)), code_(code) {}
  std::uint32_t Code() const { return code_; }

private:
  std::uint32_t code_;
};

// The text of an errno value, for failures that come from the Linux side.
std::string ErrnoText(int error);

}  // namespace kx
