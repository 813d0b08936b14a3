#pragma once
// The administration documents the console reads: a root KXServerInfo with one section per
// kind of object. Each request builds its own document, so no lock guards it.

#include "core/base/xml_node.h"

namespace kx {

class HandlerServices;
class TKVLUserObject;

inline constexpr const char* kServerInfoRoot = "KXServerInfo";

// A fresh document with the empty root KXServerInfo.
XmlDocument NewServerInfoDocument();

// Appends the PasswordFiles section for user (nullptr, or a server administrator: every
// database). Another user sees the databases on which the permissions naming the user or one of
// its groups, whatever their dates, allow read (0x1) and manage permissions (0x1000) and deny
// neither; folders are never listed. Each listed database's RWUsers is rebuilt from the live
// sessions that have it open and its EntriesCount taken from its open document. A failure ends
// the walk and goes to the event log; the section keeps what was built. Takes the settings
// storage's lock, then each database's.
void BuildDatabasesXML(HandlerServices& server, XmlNode root, const TKVLUserObject* user);

// Appends the Clients section: one Client per user, every user, its Connected flag first set
// from the live sessions (at least one session with a connected socket). Never any password
// material. Takes the settings storage's lock.
void BuildClientsXML(HandlerServices& server, XmlNode root);
// Appends the Groups section: one Group per group. Takes the settings storage's lock.
void BuildGroupsXML(HandlerServices& server, XmlNode root);
// Appends the Alerts section: one Client per notification rule. Takes the settings storage's lock.
void BuildAlertsXML(HandlerServices& server, XmlNode root);
// Appends the AzureTenants section: one Tenant per tenant, with kSecretPlaceholder in place of a
// set ClientSecret, AccessToken or RefreshToken. Takes the settings storage's lock.
void BuildTenantsXML(HandlerServices& server, XmlNode root);

// The database's own attributes written on node, and one AccessRights child with a Client per
// permission. The caller holds the settings storage's lock.
class TKVLFileObject;
void WriteDatabaseXML(const TKVLFileObject& file, XmlNode node);

}  // namespace kx
