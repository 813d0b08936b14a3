#pragma once
// The directory's objects as the import wizard shows them, read through the directory layer:
// the class an entry counts as, its name, GUID text and state, the children of a node in the
// explorer, the search by name and description, the attribute pane and the GUIDs of deleted
// objects. Every call raises EDirectoryError on a failure of the directory and EAbort when the
// cancel check asks to stop (checked between objects and between pages).

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/directory/directory.h"

namespace kx {

class ConsoleState;

// By precedence: an entry that is a computer is never a user, a user never a group, and so on.
enum class DirectoryClass { Other, Container, OrganizationalUnit, Group, User, Computer };

DirectoryClass ClassOfObject(const std::vector<std::string>& object_classes);
// Containers, organizational units, groups and users; computers, contacts and the rest are not.
bool IsShownClass(DirectoryClass directory_class);
// "container", "organizationalUnit", "group", "user", "computer"; empty for other classes.
QString ClassText(DirectoryClass directory_class);
// The console's images of directory entries (indexes of its image list).
inline constexpr int kUserImage = 61;
inline constexpr int kGroupImage = 103;
inline constexpr int kFolderImage = 25;
inline constexpr int kAttributeImage = 70;

// The console's image of the class: a user's, a group's, for anything else a folder's.
int ClassImageIndex(DirectoryClass directory_class);

// One row of the explorer, the search results or the results list.
struct DirectoryObject {
  QString Name;  // the first relative distinguished name as returned; "cn" in search results
  QString ObjClass;
  QString Description;
  QString Status;
  QString Value;
  int ImageIndex = kFolderImage;
  QString GUID;  // lower-case hexadecimal of objectGUID
  QString DN;
  QString ADsPath;  // the server prefix followed by the DN
  bool Disabled = false;
  DirectoryClass Class = DirectoryClass::Other;
  QStringList MemberOf;  // a user's or group's groups (DNs)
};

// A check between objects and pages; true asks to stop.
using DirectoryCancelCheck = std::function<bool()>;

// Whether the server already knows a directory user or group (by GUID, users among users and
// groups among groups).
using KnownObjectCheck = std::function<bool(const DirectoryObject&)>;
KnownObjectCheck KnownObjectsOf(const ConsoleState& state);
// The same answers from a copy of the GUIDs taken now: usable on a worker thread while the
// console's lists change, one hash look-up per object.
KnownObjectCheck KnownObjectsSnapshot(const ConsoleState& state);

// What the searches and reads of objects ask for.
const std::vector<std::string>& DirectoryObjectAttributes();
DirectoryObject ObjectFromEntry(const DirectoryEntry& entry, const QString& root_server);

// The filter of one class: "user" excludes computers (they are users in Active Directory). The
// name and description are trimmed and escaped inside the "*...*" they are looked for in.
std::string BuildObjectFilter(DirectoryClass directory_class, const QString& name, const QString& description);

struct DirectoryObjectSearch {
  QString name;
  QString description;
  bool groups = true;
  bool users = true;
  int page_size = 4096;
};

// One row of the attribute pane.
struct DirectoryAttributeRow {
  QString name;
  QString value;
};

// How the directory's attribute syntaxes show in the attribute pane.
enum class AttributeSyntax { Text, Boolean, Integer, Octets, Time, Unsupported };
AttributeSyntax SyntaxOfOid(std::string_view syntax_oid);
// The attribute syntaxes of the directory's subschema, by attribute name (ignoring case),
// following SUP where an attribute type names no syntax of its own.
std::map<std::string, AttributeSyntax, AttributeNameLess> ParseAttributeSyntaxes(
    const std::vector<std::string>& attribute_types);
// One value as the pane shows it; nothing for syntaxes it does not show.
std::optional<QString> FormatAttributeValue(AttributeSyntax syntax, const std::string& value);

struct DeletedObjects {
  QStringList guids;  // sorted, each once
  QString warning;    // not empty when neither container could be read
};

class DirectoryQueries {
  Q_DECLARE_TR_FUNCTIONS(kx::DirectoryQueries)

public:
  DirectoryQueries(IDirectory& directory, QString root_server, DirectoryCancelCheck cancel = {});
  IDirectory& Directory() const { return directory_; }

  // One object by its distinguished name, or nothing when it does not exist.
  std::optional<DirectoryObject> ReadObject(const QString& dn);
  // The attributes asked for of one entry, or nothing when it does not exist.
  std::optional<DirectoryEntry> ReadAttributesOf(const QString& dn, const std::vector<std::string>& attributes);
  // The shown objects below a node: a group's members (each read by its DN, long lists read in
  // ranges), else a one-level search below the object; in the directory's order.
  std::vector<DirectoryObject> ReadChildren(const DirectoryObject& parent);
  // Groups first, then users, below base (subtree, paged), appended to found as each class's
  // search returns: a failure or a cancel between pages and classes leaves the rows read before.
  void Search(const QString& base, const DirectoryObjectSearch& request, std::vector<DirectoryObject>& found);
  // The attribute pane of one object: each attribute with a shown syntax, values joined by ",".
  std::vector<DirectoryAttributeRow> ReadAttributes(const QString& dn);
  // The GUIDs of deleted users and groups: the well-known container with the show-deleted
  // control, else "CN=Deleted Objects" below the naming context.
  DeletedObjects ReadDeletedObjects(const QString& naming_context);

private:
  void CheckCancel() const;
  DirectorySearch PagedSearch(int page_size) const;
  const std::map<std::string, AttributeSyntax, AttributeNameLess>& Syntaxes();

  IDirectory& directory_;
  QString root_server_;
  DirectoryCancelCheck cancel_;
  std::optional<std::map<std::string, AttributeSyntax, AttributeNameLess>> syntaxes_;
};

}  // namespace kx
