#pragma once
// The service keytab holds the keys of the server's Kerberos principal: whoever reads it can
// pose as the server to every client, and whoever writes it can make the server accept tickets
// of their own making. The server uses it only when its owner alone may read and write it.

#include <string>

namespace kx {

// Empty when the keytab may be used; else why not, as a sentence for the event log: the file
// is missing or not a regular file, or group or others may read or write it.
std::string KeytabProblem(const std::string& path);

// Empty when the keytab holds a key of the service (a principal name; without a realm it is in
// default_realm, else in krb5.conf's default realm), or any key when service is empty; else why
// not. Checks the file as KeytabProblem does first.
std::string KeytabKeyProblem(const std::string& path, const std::string& service, const std::string& default_realm);

}  // namespace kx
