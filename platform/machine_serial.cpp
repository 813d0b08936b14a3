/*
 * Derives the serial from the machine-id files, falling through to the second file when the first
 * gives none.
 */
#include "platform/machine_serial.h"

#include <fstream>

#include "core/base/text_case.h"

namespace kx {

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string MachineSerialFrom(const std::filesystem::path& machine_id_file) {
  std::ifstream in(machine_id_file);
  std::string id;
  if (!in || !std::getline(in, id) || id.size() < 8) return {};
  // Only these 8 characters are checked and kept: "3d1219c7c4" gives "3D1219C7", while "3d1219zz"
  // gives no serial at all.
  std::string serial = id.substr(0, 8);
  for (char& c : serial) {
    if (!IsHexDigit(c)) return {};
    c = AsciiUpperChar(c);
  }
  return serial;
}

std::string GetDriveCSerial() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string serial = MachineSerialFrom(file);
    if (!serial.empty()) return serial;
  }
  return {};
}

}  // namespace kx
