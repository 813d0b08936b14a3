#pragma once
// Readers of the administration documents into the console's state and pages, and the scratch
// document the requests that carry an object are built in. root is the document's root element
// (KXServerInfo). A page's list is emptied before its cache, since the list points into it.

#include <string>

#include "core/base/xml_node.h"

namespace kx {

class ConsoleState;
class SessionHost;

// ServerInfo: the server's figures, version, address, start time, log file, mirror role and
// status, and its warnings. A missing element changes nothing; an absent mirror attribute keeps
// the value it had; an absent start time reads as now.
void LoadServerInfo(const XmlNode& root, ConsoleState& state);

// Clients: the Users page's list is emptied first, then the user cache is loaded (a user that
// does not load is skipped) and the page refilled. The logged-in user's entry sets the role
// flags; a document without Clients leaves the cache empty and the flags as they were.
void LoadClientsList(const XmlNode& root, ConsoleState& state, SessionHost& host);

// A fresh document whose root is KXServerInfo, one per request: the caller saves its object
// into .DocumentElement() and sends that element's XML.
XmlDocument InitTempXML();

// PasswordFiles: the Databases page emptied, the database cache loaded (a database that does not
// load is skipped), the page refilled. Without PasswordFiles the cache stays empty.
void LoadPasswordFilesList(const XmlNode& root, ConsoleState& state, SessionHost& host);

// Groups: the same for the Groups page and the group cache, then every group's members from the
// user cache (load the users first).
void LoadGroupsList(const XmlNode& root, ConsoleState& state, SessionHost& host);

// The members of every cached group from the cached users, in one pass over the users: the user
// members are dropped and added again from the users' group lists; a member that is a group (a
// nested one) stays. Runs after the groups and after every reload of the users alone.
void RebuildGroupMembers(ConsoleState& state);

// Alerts, only when present: the Notifications page emptied, the cache loaded (a rule that does
// not load is skipped, since one bad rule must not cost the log-in), the page refilled.
void LoadAlertsList(const XmlNode& root, ConsoleState& state, SessionHost& host);

// AzureTenants, only when present: the tenant cache loaded; a tenant that does not load ends
// the load with its error.
void LoadAzureTenants(const XmlNode& root, ConsoleState& state);

// Policies: the policy cache emptied, and the first child of Policies read into the default
// policy. A policy that does not load leaves the defaults; nothing raises.
void LoadPoliciesList(const XmlNode& root, ConsoleState& state);

// The client policy the server sent for this computer's user (a settings container's bytes),
// into the state's policy container. Empty data changes nothing; a bad stream raises and leaves
// the container as it was.
void LoadClientPolicy(const std::string& data, ConsoleState& state);

}  // namespace kx
