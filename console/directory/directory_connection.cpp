/*
 * Turns what the wizard collected into a bound connection and the DN to start from.
 * ConnectToDirectory parses the path, resolves the server, binds, reads the naming context and
 * looks the root up once; each step uses the result of the one before. ReadRootNamingContext takes
 * the first of these steps with an empty path and an anonymous connection, and answers any failure
 * with an empty string instead of an exception.
 */
#include "console/directory/directory_connection.h"

#include "platform/directory/ldap_directory.h"

namespace kx {

namespace {

// Translates at run time; the literals passed in are marked with QT_TRANSLATE_NOOP at the call,
// since the translation tools cannot see through a variable.
std::string ConnectionText(const char* text) { return DirectoryTexts::tr(text).toStdString(); }

}  // namespace

DirectoryConnection ConnectToDirectory(const DirectorySignIn& sign_in) {
  DirectoryConnection connection;
  connection.path = ParseDirectoryPath(sign_in.provider, sign_in.path_text, sign_in.search_mode);
  if (!sign_in.current_user && sign_in.password.empty()) {
    // A directory takes an empty password as an anonymous bind and "succeeds".
    throw EDirectoryError(kLdapInvalidCredentials,
                          ConnectionText(QT_TRANSLATE_NOOP("kx::DirectoryTexts", "Invalid credentials")));
  }
  connection.server = ResolveDirectoryServer(connection.path, sign_in.configured_server, sign_in.machine_domain,
                                             sign_in.provider, sign_in.use_ssl);
  if (connection.server.isEmpty()) {
    throw EDirectoryError(kLdapConnectError,
                          ConnectionText(QT_TRANSLATE_NOOP("kx::DirectoryTexts", "No directory server.")));
  }

  LdapConnectionSettings settings;
  settings.server = connection.server.toStdString();
  settings.use_ssl = sign_in.use_ssl;
  settings.kerberos = sign_in.current_user;
  // With Kerberos the bind fields stay unset, so an account left over in sign_in is not handed to
  // the connection.
  if (!sign_in.current_user) {
    settings.bind_user = sign_in.user_name.toStdString();
    settings.bind_password = sign_in.password;
  }
  settings.ca_file = sign_in.ca_file.toStdString();
  settings.timeout = sign_in.timeout;
  try {
    connection.directory = LdapDirectory::Connect(settings);
  } catch (const EDirectoryCertificateError& error) {
    // The library's text names no remedy: the console's own setting is it.
    throw EDirectoryCertificateError(
        error.ResultCode(),
        DirectoryTexts::tr("The certificate of the directory server %1 is not trusted. Set the console's setting "
                           "[Directory] CAFile to the PEM file of the certificate authority that issued it; the "
                           "certificate must also name the server as it was typed.")
            .arg(connection.server)
            .toStdString());
  }

  try {
    connection.naming_context = QString::fromStdString(ReadDefaultNamingContext(*connection.directory));
  } catch (const EDirectoryError&) {
    // A directory without a root DSE naming context: only a path with a DN can be used.
  }
  // A path flagged root_dse starts at the naming context, any other at its own DN. An unreadable
  // naming context therefore only matters in the first case, where root_dn ends up empty and the
  // connect fails below.
  connection.root_dn = connection.path.root_dse ? connection.naming_context : connection.path.base_dn;
  if (connection.root_dn.isEmpty()) {
    throw EDirectoryError(
        kLdapNoSuchObject,
        ConnectionText(QT_TRANSLATE_NOOP("kx::DirectoryTexts", "The directory names no default naming context.")));
  }
  // The root must exist: a typo in the path fails here, not at the first expansion.
  DirectorySearch root;
  root.base = connection.root_dn.toStdString();
  root.scope = DirectoryScope::Base;
  // "1.1" is LDAP's way to ask for no attributes: the base search only tests that the entry
  // exists, and its result is dropped.
  root.attributes = {"1.1"};
  connection.directory->Search(root);
  return connection;
}

QString ReadRootNamingContext(const DirectorySignIn& sign_in) {
  try {
    const DirectoryBindPath path = ParseDirectoryPath(sign_in.provider, QString(), false);
    const QString server = ResolveDirectoryServer(path, sign_in.configured_server, sign_in.machine_domain,
                                                  sign_in.provider, sign_in.use_ssl);
    if (server.isEmpty()) return {};
    LdapConnectionSettings settings;
    settings.server = server.toStdString();
    settings.use_ssl = sign_in.use_ssl;
    settings.ca_file = sign_in.ca_file.toStdString();
    settings.timeout = sign_in.timeout;
    const auto directory = LdapDirectory::ConnectAnonymous(settings);
    return QString::fromStdString(ReadDefaultNamingContext(*directory));
  } catch (const std::exception&) {
    // Only a suggestion: the list stays as stored.
    return {};
  }
}

QString DirectoryErrorText(const EDirectoryError& error) {
  // The cast keeps the width at 8 digits: 49 (invalid credentials) gives "00000031", and a
  // negative code such as -1 gives "FFFFFFFF".
  return QString::fromUtf8(error.what()) + u' ' +
         QStringLiteral("%1").arg(static_cast<std::uint32_t>(error.ResultCode()), 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace kx
