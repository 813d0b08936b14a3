#pragma once
// The requests about one database or one Azure AD tenant that the pages and dialogs share, and
// the filing of a database's entries and record when the server sends them.
//
// Each request catches its own failures and shows them in a warning box (a lost session ends it
// silently); none of them refreshes a list. A database passed in is held for the length of the
// request, so a session that ends while the request waits leaves no dangling object.

#include <QString>
#include <string>

namespace kx {

class ConsoleState;
class SessionClient;
class SessionHost;
class TAzureTenant;
class TKVLFileObject;
struct TCSDataPacket;

// The database's entry tree from the entry list the server sends: the old tree goes first, and a
// text that does not read leaves the database without one.
void LoadPasswordsTree(TKVLFileObject& database, const std::string& xml);

// An answer that carries a database's entries (Text its id, Data the entry list, Data2 its
// record): the cached database of that id takes its tree and reloads itself from the record. For
// the permissions page the page then shows them, also when they did not load. A database that is
// not cached: nothing.
void LoadDatabaseAnswer(const TCSDataPacket& answer, ConsoleState& state, SessionHost& host, bool for_permissions);

// Fetches the database's entries and record. A database with a password of its own sends the key
// derived from it, asking for the password the first time; a failed request forgets the key, so
// that the next call asks again. False when the prompt was cancelled (nothing is sent) or the
// request failed.
bool GetFileProperties(SessionClient& session, TKVLFileObject& database);

// The same behind the wait window, for the database the Databases page selected; nullptr (not
// cached) is an error. The wait window is closed in every case.
bool GetDatabaseMetadata(SessionClient& session, TKVLFileObject* database);

// Gives the database a password of its own (key_type 1) or the server's key again (0). On success
// the server's answer is shown, the cached key type follows and a remembered key is forgotten.
bool ChangeDBPassword(SessionClient& session, TKVLFileObject& database, const QString& old_password,
                      const QString& new_password, int key_type);

// The name a rename sends: new_text trimmed, with the old name's extension in place of any typed
// one, as the server stores it. Empty when nothing but blanks was typed; a name the server's rule
// refuses comes back unstored, for the server to refuse.
QString RenamedDatabaseName(const QString& old_name, const QString& new_text);

// Renames the database (the name edited in place on the Databases page). Nothing happens for an
// empty or unchanged name; another database's name is refused before anything is sent. The cached
// object takes the new name only once the server accepted it.
void RenameDatabase(SessionClient& session, TKVLFileObject& database, const QString& new_text);

// Saves the tenant on the server (a new TenantId adds one), or deletes it. True when the server
// accepted it.
bool UpdateTenant(SessionClient& session, const TAzureTenant& tenant);
bool DeleteTenant(SessionClient& session, const TAzureTenant& tenant);

}  // namespace kx
