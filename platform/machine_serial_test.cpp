#include "platform/machine_serial.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace kx {
namespace {

TEST(MachineSerial, IsTheMachineIdsStartInUpperCase) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  EXPECT_EQ(MachineSerialFrom(dir / "id"), "3D1219C7");
  test::WriteFileBytes(dir / "short", "3d12\n");
  EXPECT_EQ(MachineSerialFrom(dir / "short"), "");
  test::WriteFileBytes(dir / "nothex", "3d1219zz\n");
  EXPECT_EQ(MachineSerialFrom(dir / "nothex"), "");
  EXPECT_EQ(MachineSerialFrom(dir / "missing"), "");
  // Stable: the machine's own serial reads the same twice, and is 8 hex digits when there is one.
  const std::string serial = GetDriveCSerial();
  EXPECT_EQ(GetDriveCSerial(), serial);
  if (!serial.empty()) {
    EXPECT_TRUE(serial.size() == 8 && serial.find_first_not_of("0123456789ABCDEF") == std::string::npos) << serial;
  }
}

}  // namespace
}  // namespace kx
