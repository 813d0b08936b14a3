#pragma once
// What the user and group commands send besides the object itself: the copy a Duplicate makes
// of a user or a group, and a group's member list as the server reads it.

#include <string>
#include <string_view>

namespace kx {

class TKVLGroupObject;
class TKVLItems;
class TKVLUserObject;
class TSortedTextList;

// A value of a distinguished name's attribute escaped as RFC 4514 asks (a backslash before
// , + " \ < > ; and =, before a leading '#' or blank and a trailing blank, NUL as \00), and
// before '/', which an ADSI path would otherwise read as the server's end.
std::string EscapeADsPathDNValue(std::string_view value);

// The ADSI path with the value of its leading "CN=" replaced by new_name (escaped); the scheme,
// the server and every other part stay as they are. A path whose distinguished name does not
// start with CN= (a WinNT:// path, an empty one) comes back unchanged.
std::string ReplaceLeadingCN(std::string_view ads_path, std::string_view new_name);

// Makes copy a duplicate of source for the users collection: every property of source, then a
// new ID, the first free name of source's name followed by 2, 3 ..., the AD path's leading CN
// renamed, and nothing that ties an account to one person: no directory GUID, Azure id, UPN,
// Azure UPN, private database, password, password hash, authenticator secret or remembered
// devices.
void MakeDuplicateUser(const TKVLUserObject& source, const TKVLItems& users, TKVLUserObject& copy);
// The same for a group: new ID, free name among groups, the AD path's leading CN renamed, no
// directory GUID or Azure id. The members stay.
void MakeDuplicateGroup(const TKVLGroupObject& source, const TKVLItems& groups, TKVLGroupObject& copy);

// A group's member list as its save sends it: one ID a line; a single tab for none, which the
// server reads as "no members" (an empty part means "members unchanged").
std::string MembersText(const TSortedTextList& members);

}  // namespace kx
