/*
 * Checks that the debug log opens in the home folder, survives a repeated start, and closes on
 * request with its text on disk.
 */
#include "server/core/base/debug_log_routines.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace kx {
namespace {

TEST(DebugLogRoutinesTest, InitOpensDebugLogInTheHomeAndCloseEndsIt) {
  test::TempDir home;
  DebugLog log;
  {
    DebugLogRoutines routines(log);
    routines.InitDebugLog(home.Path());
    routines.InitDebugLog(home.Path());  // a second start replaces the measuring thread
    EXPECT_TRUE(log.IsOpen());
    log.Write("TdmServer.DataModuleCreate: 1");
    routines.CloseDebugLog();
    EXPECT_FALSE(log.IsOpen());
  }
  // The leading "Z " shows that something ending in Z precedes the message.
  EXPECT_NE(test::ReadFileBytes(home / "debug.log").find("Z TdmServer.DataModuleCreate: 1\n"), std::string::npos);
}

}  // namespace
}  // namespace kx
