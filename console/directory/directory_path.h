#pragma once
// Where the import wizard binds: the path the administrator types ("dc=corp,dc=test",
// "dc01/dc=corp,dc=test", "dc01", "LDAP://dc01/...", or nothing) read against the chosen
// provider, and the list of recently used paths.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace kx {

enum class DirectoryProvider { Ldap, GlobalCatalog };

// "LDAP://" or "GC://".
QString ProviderPrefix(DirectoryProvider provider);
// The provider of a combo index: 1 the global catalog, anything else LDAP.
DirectoryProvider ProviderOfIndex(int index);
// 389 / 636 for LDAP, 3268 / 3269 for the global catalog.
std::uint16_t DefaultDirectoryPort(DirectoryProvider provider, bool use_ssl);

struct DirectoryBindPath {
  QString root_string;  // FRootString: the bind path as shown ("LDAP://dc01/dc=corp,dc=test")
  QString root_server;  // FRootServer: provider, and the server with "/" when the path names one
  QString server;       // the server named by the path (host or host:port), or empty
  QString base_dn;      // the distinguished name of the root object, or empty
  // No distinguished name in the path: the explorer binds the root DSE, the search the naming
  // context the root DSE names.
  bool root_dse = false;
};

// The path read against the provider. A scheme typed in front of the path gives way to the
// provider; the text is trimmed.
DirectoryBindPath ParseDirectoryPath(DirectoryProvider provider, const QString& path_text, bool search_mode);

// The DNS name of the "DC=" parts of a distinguished name ("dc=corp,dc=test" -> "corp.test"),
// empty when it has none.
QString DnsNameOfDn(const QString& dn);

// The server to connect to: the path's, else the configured one, else the DNS name of the
// path's domain components, else the machine's domain. A port is added when none is given.
// Empty when nothing names a server.
QString ResolveDirectoryServer(const DirectoryBindPath& path, const QString& configured_server,
                               const QString& machine_domain, DirectoryProvider provider, bool use_ssl);

// The recent paths with path on top (an entry equal ignoring case removed first), at most 10.
QStringList AddRecentDirectoryPath(const QStringList& recent, const QString& path);

// The recent paths as one stored text: entries separated by commas, an entry that holds a
// comma, blank or quote enclosed in double quotes with inner quotes doubled; and back.
QString JoinDelimited(const QStringList& entries);
QStringList SplitDelimited(const QString& text);

// The first relative distinguished name of a DN as written ("CN=Smith\, Jo" of
// "CN=Smith\, Jo,OU=Staff,DC=corp"); the whole text when it has no unescaped ",".
QString FirstRdn(const QString& dn);

}  // namespace kx
