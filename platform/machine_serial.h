#pragma once

#include <filesystem>
#include <string>

namespace kx {

// The machine's serial (CompID): the first 8 hexadecimal digits of the machine id in upper case.
// It stays the same across reboots. Empty when the id cannot be read. The server reports it and
// the console hashes it into its machine token, so both read it here.
std::string GetDriveCSerial();
// The same from a given machine-id file.
std::string MachineSerialFrom(const std::filesystem::path& machine_id_file);

}  // namespace kx
