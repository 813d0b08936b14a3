#pragma once
// The sections of the administration document that describe the server itself: its state, its
// options and its default security policy. Each appends to the root of a per-request document.

#include "core/base/xml_node.h"

namespace kx {

class HandlerServices;

// Appends ServerInfo: Warnings (the health warnings rebuilt now), Users (Active, Known), Server
// (Version, Paused, StartedAt, CompID, LogFileName, Port, Address, MirrorRole, MirrorStatus) and
// Files (Total). Takes the settings storage's lock.
void BuildServerInfoXML(HandlerServices& server, XmlNode root);
// Appends ServerOptions with its six children Server, LogFile, Backup, SMTP, SSL and REST.
// Passwords that are set are written as kSecretPlaceholder. Takes the settings storage's lock, then the
// certificate store's.
void BuildServerOptionsXML(HandlerServices& server, XmlNode root);
// Appends Policies with one Policy: the default security policy. Takes the settings storage's lock.
void BuildPoliciesXML(HandlerServices& server, XmlNode root);

}  // namespace kx
