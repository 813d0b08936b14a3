#pragma once
// The machine identity the console sends at log-in ("token"), which lets the server recognise a
// trusted device: SHA-1 of the machine serial, the first network adapter's hardware address and
// a random secret of the console's profile, as 40 lower-case hexadecimal digits.

#include <QString>
#include <filesystem>
#include <optional>

namespace kx {

// The machine serial, the one the server reports as CompID.
QString GetVolumeSerialStr();

// The hardware address of the first (lowest interface index) non-loopback adapter whose
// address is not all zero, as upper-case hexadecimal pairs joined with ":"; empty when none.
QString GetMACAddressStr();

// The profile's secret in data_folder (a file of 32 random bytes, mode 0600), made on first use.
QByteArray ProfileTokenSecret(const std::filesystem::path& data_folder);

// The token from its parts.
QString MachineTokenFrom(const QString& serial, const QString& mac, const QByteArray& secret);

// The token of this machine and profile (g_AppDataFolder holds the secret).
QString GetMachineToken();

}  // namespace kx
