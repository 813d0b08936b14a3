/*
 * Splits a typed directory path into a server and a distinguished name, chooses the host and port
 * to connect to, and stores the recent paths as one text. ParseDirectoryPath comes first: the
 * server and base_dn it fills in are what ResolveDirectoryServer starts from. JoinDelimited and
 * SplitDelimited are a pair, so a change to the quoting in one needs the same change in the other.
 * The functions share no state and work only on their arguments.
 */
#include "console/directory/directory_path.h"

namespace kx {

namespace {

constexpr int kMaxRecentPaths = 10;

// True when text ends in ":port" (a host or [v6]:port).
bool HasPort(const QString& server) {
  const qsizetype bracket = server.lastIndexOf(u']');
  const qsizetype colon = server.lastIndexOf(u':');
  if (colon < 0) return false;
  // In brackets only a colon after "]" starts a port: "[::1]:636" has one, "[::1]" does not.
  if (server.startsWith(u'[')) return colon > bracket;
  return server.indexOf(u':') == colon;  // a bare IPv6 address has several
}

}  // namespace

QString ProviderPrefix(DirectoryProvider provider) {
  return provider == DirectoryProvider::GlobalCatalog ? QStringLiteral("GC://") : QStringLiteral("LDAP://");
}

DirectoryProvider ProviderOfIndex(int index) {
  return index == 1 ? DirectoryProvider::GlobalCatalog : DirectoryProvider::Ldap;
}

std::uint16_t DefaultDirectoryPort(DirectoryProvider provider, bool use_ssl) {
  if (provider == DirectoryProvider::GlobalCatalog) return use_ssl ? 3269 : 3268;
  return use_ssl ? 636 : 389;
}

DirectoryBindPath ParseDirectoryPath(DirectoryProvider provider, const QString& path_text, bool search_mode) {
  QString text = path_text;
  const qsizetype scheme = text.indexOf(QStringLiteral("://"));
  // Must run before the split at the first "/", which would otherwise hit the slashes of the
  // scheme.
  if (scheme >= 0) text = text.mid(scheme + 3);
  text = text.trimmed();

  const QString prefix = ProviderPrefix(provider);
  DirectoryBindPath result;
  if (!text.isEmpty()) {
    result.root_string = prefix + text;
  } else if (search_mode) {
    result.root_string = prefix.left(prefix.size() - 2);  // the provider's namespace, "LDAP:"
  } else {
    result.root_string = prefix + QStringLiteral("rootDSE");
  }

  QString server;
  QString dn;
  const qsizetype slash = text.indexOf(u'/');
  if (slash >= 0) {
    server = text.left(slash);
    // "dc01/" leaves the name empty, so it counts as a root DSE path just as "dc01" does.
    dn = text.mid(slash + 1).trimmed();
  } else if (text.contains(u'=')) {
    // Without a slash, "=" decides: "dc=corp" is a name, "dc01" a server.
    dn = text;
  } else {
    server = text;
  }
  result.server = server;
  if (!server.isEmpty() && !server.endsWith(u'/')) server += u'/';
  result.root_server = prefix + server;
  result.base_dn = dn;
  result.root_dse = dn.isEmpty();
  return result;
}

QString DnsNameOfDn(const QString& dn) {
  QStringList labels;
  // Domain components are plain labels; an escaped comma cannot occur in them.
  for (const QString& part : dn.split(u',')) {
    const QString rdn = part.trimmed();
    // Other parts are skipped, so "OU=Staff,DC=corp,DC=test" gives "corp.test".
    if (rdn.startsWith(QStringLiteral("dc="), Qt::CaseInsensitive)) labels << rdn.mid(3).trimmed();
  }
  return labels.join(u'.');
}

QString ResolveDirectoryServer(const DirectoryBindPath& path, const QString& configured_server,
                               const QString& machine_domain, DirectoryProvider provider, bool use_ssl) {
  QString server = path.server.trimmed();
  if (server.isEmpty()) server = configured_server.trimmed();
  if (server.isEmpty()) server = DnsNameOfDn(path.base_dn);
  if (server.isEmpty()) server = machine_domain.trimmed();
  if (server.isEmpty()) return {};
  if (!HasPort(server)) {
    // A bare IPv6 address needs brackets before the port is added, or the port would read as part
    // of it: "fe80::1" becomes "[fe80::1]:389".
    if (server.count(u':') > 1) server = u'[' + server + u']';
    server += u':' + QString::number(DefaultDirectoryPort(provider, use_ssl));
  }
  return server;
}

QStringList AddRecentDirectoryPath(const QStringList& recent, const QString& path) {
  // The newest path goes in front, so trimming from the end drops the oldest.
  QStringList result{path};
  for (const QString& entry : recent) {
    if (entry.compare(path, Qt::CaseInsensitive) != 0) result << entry;
  }
  while (result.size() > kMaxRecentPaths) result.removeLast();
  return result;
}

QString JoinDelimited(const QStringList& entries) {
  QStringList parts;
  for (const QString& entry : entries) {
    // An empty entry is quoted too, so that a list holding just one empty entry differs from an
    // empty list.
    if (entry.contains(u',') || entry.contains(u' ') || entry.contains(u'"') || entry.isEmpty()) {
      QString quoted = entry;
      quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
      parts << u'"' + quoted + u'"';
    } else {
      parts << entry;
    }
  }
  return parts.join(u',');
}

QStringList SplitDelimited(const QString& text) {
  QStringList entries;
  if (text.isEmpty()) return entries;
  QString current;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      // The doubled quote must be tested before the closing one; inside quotes, "" yields one
      // quote character and the text stays quoted.
      if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
        current += u'"';
        ++i;
      } else if (c == u'"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == u'"') {
      quoted = true;
    } else if (c == u',') {
      entries << current;
      current.clear();
    } else {
      current += c;
    }
  }
  // No comma follows the last entry, so it is added here; "a," therefore gives "a" and an empty
  // entry.
  entries << current;
  return entries;
}

QString FirstRdn(const QString& dn) {
  for (qsizetype i = 0; i < dn.size(); ++i) {
    if (dn[i] == u'\\') {
      // Steps over the escaped character, so an escaped comma does not end the name.
      ++i;
    } else if (dn[i] == u',') {
      return dn.left(i);
    }
  }
  return dn;
}

}  // namespace kx
