#pragma once
// This machine's names and addresses as a server certificate would list them: the starting values
// of the certificate wizard's domain and address lists, for the administrator to edit.

#include <QString>
#include <QStringList>
#include <string>

namespace kx {

// The DNS domain of this machine's fully qualified name (what follows the host name); empty when
// the name has no domain.
QString LocalDNSDomain();
// The addresses of the interfaces that are up, one each, in the system's order: IPv4 and global
// IPv6 addresses, never a loopback or link-local one.
QStringList LocalAddresses();
// The rule on one numeric address: false for loopback, link-local (IPv4 169.254/16, IPv6 fe80::/10),
// the unspecified address and anything that is no address.
bool IsCertificateAddress(const std::string& address);

}  // namespace kx
