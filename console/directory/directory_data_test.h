#pragma once
// The directory the import's tests run against: an OU with users (one disabled, names with the
// filter's special characters), a computer and a contact, a nested OU, a container with two
// groups that hold each other, tombstones in "cn=Deleted Objects", a disabled user and one whose
// account name is taken on the server.

#include <QString>
#include <string>

#include "console/base/registry_ini.h"
#include "tests/support/slapd_server.h"

namespace kx::test {

inline const std::string kNC = kSlapdSuffix;

inline std::string Guid(char tag, char n) { return std::string(15, tag) + n; }
inline QString GuidHex(char tag, char n) {
  QString hex;
  for (int i = 0; i < 15; ++i)
    hex += QStringLiteral("%1").arg(static_cast<unsigned char>(tag), 2, 16, QLatin1Char('0'));
  return hex + QStringLiteral("%1").arg(static_cast<unsigned char>(n), 2, 16, QLatin1Char('0'));
}

inline std::string Obj(const std::string& dn, const std::string& rdn_line, const std::string& guid,
                       const std::string& more) {
  return "dn: " + dn + "\n" + rdn_line + "\n" + (guid.empty() ? "" : "objectGUID:: " + LdifGuid(guid) + "\n") + more +
         "\n";
}

inline const std::string kStaff = "ou=Staff," + kNC;
inline const std::string kSub = "ou=Sub," + kStaff;
inline const std::string kGroups = "cn=Groups," + kNC;

inline std::string Data() {
  return Obj(kStaff, "ou: Staff", "", "objectClass: organizationalUnit\n") +
         Obj(kSub, "ou: Sub", "", "objectClass: organizationalUnit\n") +
         Obj("cn=alice," + kStaff, "cn: alice", Guid('\x03', 1),
             "objectClass: user\nuserAccountControl: 512\ndescription: Research\nmemberOf: cn=g1," + kGroups +
                 "\nmemberOf: cn=g2," + kGroups + "\n") +
         Obj("cn=bob," + kStaff, "cn: bob", Guid('\x03', 2), "objectClass: user\nuserAccountControl: 514\n") +
         Obj("cn=Smith (IT)," + kStaff, "cn: Smith (IT)", Guid('\x03', 3),
             "objectClass: user\ndescription: Head of (IT)\nsAMAccountName: smith(it)\n") +
         Obj("cn=a*b," + kStaff, "cn: a*b", Guid('\x03', 4), "objectClass: user\n") +
         Obj("cn=axb," + kStaff, "cn: axb", Guid('\x03', 5), "objectClass: user\n") +
         Obj("cn=x\\5Cy," + kStaff, "cn: x\\y", Guid('\x03', 6), "objectClass: user\n") +
         Obj("cn=pc1," + kStaff, "cn: pc1", Guid('\x03', 7), "objectClass: user\nobjectClass: computer\n") +
         Obj("cn=contact1," + kStaff, "cn: contact1", "", "objectClass: inetOrgPerson\nsn: contact\n") +
         Obj("cn=carol," + kSub, "cn: carol", Guid('\x03', 8), "objectClass: user\n") +
         Obj(kGroups, "cn: Groups", "", "objectClass: container\n") +
         Obj("cn=g1," + kGroups, "cn: g1", Guid('\x02', 1),
             "objectClass: group\ndescription: first\nmember: cn=g2," + kGroups + "\nmember: cn=alice," + kStaff +
                 "\n") +
         Obj("cn=g2," + kGroups, "cn: g2", Guid('\x02', 2),
             "objectClass: group\nmember: cn=g1," + kGroups + "\nmember: cn=pc1," + kStaff + "\n") +
         Obj("cn=gone," + std::string(kSlapdDeletedObjects), "cn: gone", Guid('\x04', 1), "objectClass: user\n") +
         Obj("cn=gone group," + std::string(kSlapdDeletedObjects), "cn: gone group", Guid('\x04', 2),
             "objectClass: group\n") +
         Obj("cn=dave," + kGroups, "cn: dave", Guid('\x03', 9), "objectClass: user\nuserAccountControl: 514\n") +
         Obj("cn=dup," + kGroups, "cn: dup", Guid('\x03', 10), "objectClass: user\nsAMAccountName: taken\n");
}

// The console's [Directory] settings in file for the throwaway directory: its ldaps port (the
// plain one without use_ssl), and the certificate authority of its certificate unless another is
// named.
inline void WriteDirectorySettings(const QString& file, const SlapdServer& slapd, bool use_ssl = true,
                                   const std::filesystem::path& ca_file = {}) {
  const RegistryIni ini(file);
  ini.write("Directory", "Server", QStringLiteral("127.0.0.1:%1").arg(use_ssl ? slapd.LdapsPort() : slapd.LdapPort()));
  ini.write("Directory", "CAFile",
            QString::fromStdString((ca_file.empty() ? slapd.Pki().ca_certificate : ca_file).string()));
}

}  // namespace kx::test
