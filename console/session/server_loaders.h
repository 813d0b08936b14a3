#pragma once
// Readers of the administration documents' server information and user list into the console's
// state. root is the document's root element (KXServerInfo).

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

// A fresh document for one request's object: its root is KXServerInfo (DocumentElement()), into
// which the caller saves the object it sends.
XmlDocument InitTempXML();

}  // namespace kx
