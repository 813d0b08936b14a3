#pragma once
// The HTML reports of the console's caches: the databases with the permissions that count today,
// and the users with the databases they can open and their rights there. Pure text from the
// caches (nothing is sent to the server); the dialog picks the rows and writes the file.
//
// Every text that comes from the server, or from the user's locale, is HTML-escaped before it
// goes into a page. Files are UTF-8 without a byte-order mark, CR LF after every line.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <vector>

namespace kx {

class ConsoleState;
class TKVLFileObject;
class TKVLUserObject;

// "&", "<", ">" and the double quote as character references.
QString HtmlEscape(const QString& text);

// One database a user can open, with the rights text of what the user holds there.
struct UserDatabaseRights {
  QString database;
  QString rights;
};

// The databases of the cache the user can open on the given day, in cache order, with the
// rights the server itself grants (permissions, the user's enabled groups, validity dates and
// the default policy).
std::vector<UserDatabaseRights> CollectUserRights(const ConsoleState& state, const TKVLUserObject& user,
                                                  const QDate& today);

// The report bodies (the lines that take the content placeholder's place).
QStringList DatabasesContent(const ConsoleState& state, const std::vector<const TKVLFileObject*>& databases,
                             const QDateTime& now);
QStringList UsersContent(const ConsoleState& state, const std::vector<const TKVLUserObject*>& users,
                         const QDateTime& now);

// A template (its resource path) filled: the title line becomes the title element, the content
// line the content; the byte-order mark is dropped. Throws Exception when the template is missing.
QByteArray FillTemplate(const QString& resource, const QString& title, const QStringList& content);

// The whole files.
QByteArray GenerateDB(const ConsoleState& state, const std::vector<const TKVLFileObject*>& databases,
                      const QDateTime& now);
QByteArray GenerateUsers(const ConsoleState& state, const std::vector<const TKVLUserObject*>& users,
                         const QDateTime& now);

// Writes a report atomically, readable by its owner alone. Throws on failure.
void WriteReportFile(const std::filesystem::path& path, const QByteArray& content);

}  // namespace kx
