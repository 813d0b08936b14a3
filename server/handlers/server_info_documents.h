#pragma once
// The sections of the administration document that describe the server itself: its state, its
// options and its default security policy. Each appends to the root of a per-request document.

#include "core/base/xml_node.h"

namespace kx {

class HandlerServices;

// The text a document shows in place of a stored secret that is set; an empty secret stays
// empty. A save that sends it back keeps the stored secret.
inline constexpr std::string_view kOptionsSecretPlaceholder = "********";

// Appends ServerInfo: Warnings (the health warnings rebuilt now), Users (Active, Known), Server
// (Version, Paused, StartedAt, CompID, LogFileName, Port, Address, MirrorRole, MirrorStatus) and
// Files (Total). Takes the settings storage's lock.
void BuildServerInfoXML(HandlerServices& server, XmlNode root);
// Appends ServerOptions with its six children Server, LogFile, Backup, SMTP, SSL and REST.
// Passwords are written as the placeholder. Takes the settings storage's lock, then the
// certificate store's.
void BuildServerOptionsXML(HandlerServices& server, XmlNode root);
// Appends Policies with one Policy: the default security policy. Takes the settings storage's lock.
void BuildPoliciesXML(HandlerServices& server, XmlNode root);

}  // namespace kx
