#pragma once
// Signing in to the directory from the import wizard: the typed path read against the provider,
// the server it names (or the configured one, or the domain's), a connection that is always
// protected (ldaps with "Use SSL", else StartTLS, the certificate verified), and the naming
// context the explorer and the search start from.

#include <QCoreApplication>
#include <QString>
#include <chrono>
#include <memory>
#include <string>

#include "console/directory/directory_path.h"
#include "core/base/secure_string.h"
#include "platform/directory/directory.h"

namespace kx {

// The translation context of the directory's own messages (those the directory library does
// not give).
class DirectoryTexts {
  Q_DECLARE_TR_FUNCTIONS(kx::DirectoryTexts)
};

struct DirectorySignIn {
  DirectoryProvider provider = DirectoryProvider::Ldap;
  QString path_text;
  bool search_mode = false;
  bool use_ssl = false;
  // "Sign in as current user" (Kerberos); otherwise the account below.
  bool current_user = false;
  QString user_name;
  SecureString password;
  QString configured_server;  // the console's [Directory] Server setting
  QString machine_domain;     // this machine's DNS domain
  QString ca_file;            // the console's [Directory] CAFile setting; empty: system roots
  std::chrono::seconds timeout{30};
};

struct DirectoryConnection {
  std::unique_ptr<IDirectory> directory;
  DirectoryBindPath path;
  QString server;          // host:port connected to
  QString root_dn;         // the path's DN, or the default naming context
  QString naming_context;  // the directory's default naming context ("" when unreadable)
};

// Connects and binds: as the current user with the Kerberos tickets of the console's user (SASL
// GSSAPI, sealed without "Use SSL"), else with the account. Raises EDirectoryError: an empty
// password and a path that names no server fail before any connection; a refused certificate
// (EDirectoryCertificateError) says where the console takes its certificate authorities from.
DirectoryConnection ConnectToDirectory(const DirectorySignIn& sign_in);

// The default naming context of the directory that an empty path leads to (the configured
// server, else this machine's domain), read from its root DSE without a bind over a protected
// connection; empty when no server is known or anything fails. The path, account and password
// of sign_in are not used.
QString ReadRootNamingContext(const DirectorySignIn& sign_in);

// The text of a failed connect: the error's text, a blank and the result code as 8 upper-case
// hexadecimal digits.
QString DirectoryErrorText(const EDirectoryError& error);

}  // namespace kx
