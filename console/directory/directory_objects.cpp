/*
 * Reads the directory through IDirectory and turns its entries into objects, attribute rows and
 * GUIDs of deleted objects. DirectoryQueries builds the searches; ObjectFromEntry, or Search
 * itself, fills the objects and writes binary GUIDs as hex text, by which the known-object checks
 * find the console's users and groups. Attribute values take another way: the schema, read once
 * and parsed by ParseAttributeSyntaxes, decides how FormatAttributeValue writes them. Long reads
 * share one cancel check, which stops the paging and then raises EAbort.
 */
#include "console/directory/directory_objects.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <memory>
#include <span>
#include <unordered_set>

#include "console/directory/directory_path.h"
#include "console/session/console_state.h"
#include "core/base/text_case.h"
#include "core/model/model_utils.h"

namespace kx {

namespace {

// The bit of userAccountControl that marks a disabled account.
constexpr std::uint32_t kObjectAccountDisabled = 0x2;
// The well-known GUID of the Deleted Objects container.
constexpr const char* kDeletedObjectsWkGuid = "18e2ea80684f11d2b9aa00c04f79f805";
// Active Directory computers are of class user as well and pass this filter; IsShownClass drops
// them after the search.
constexpr const char* kShownClassesFilter =
    "(|(objectClass=container)(objectClass=organizationalUnit)(objectClass=group)(objectClass=user))";

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Writes raw octets as hex, for GUIDs and for other binary attributes alike. The bytes may contain
// zeros, so the length comes from the string and not from a terminator.
QString GuidText(const std::string& bytes) {
  const auto* data = reinterpret_cast<const Byte*>(bytes.data());
  return QString::fromStdString(OctetStringToHex(std::span<const Byte>(data, bytes.size())));
}

// A missing or unreadable value counts as enabled. Example: 514 is 512 + 2 and means disabled, 512
// means enabled.
bool DisabledBy(const std::optional<std::string>& account_control) {
  if (!account_control) return false;
  bool ok = false;
  // Active Directory writes the flags as a signed 32-bit decimal.
  const qlonglong value = QString::fromStdString(*account_control).trimmed().toLongLong(&ok);
  return ok && (static_cast<std::uint32_t>(value) & kObjectAccountDisabled) != 0;
}

// Tokens of a schema description: parentheses, quoted texts (quotes removed) and bare words.
std::vector<std::string> SchemaTokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '(' || c == ')') {
      tokens.emplace_back(1, c);
      ++i;
    } else if (c == '\'') {
      // A quoted text may contain blanks and parentheses and stays one token. Without a closing
      // quote it takes the rest of the text, and i then lies past the end, which finishes the
      // loop.
      const std::size_t end = text.find('\'', i + 1);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end;
      tokens.emplace_back(text.substr(i + 1, stop - i - 1));
      i = stop + 1;
    } else {
      std::size_t end = i;
      while (end < text.size() && text[end] != ' ' && text[end] != '(' && text[end] != ')' && text[end] != '\'') ++end;
      tokens.emplace_back(text.substr(i, end - i));
      i = end;
    }
  }
  return tokens;
}

}  // namespace

// An entry lists its whole class chain, so the order of the checks decides. An Active Directory
// computer is also a user and has to be recognised first, or it would be offered for import as
// one.
DirectoryClass ClassOfObject(const std::vector<std::string>& object_classes) {
  const auto has = [&](std::string_view name) {
    return std::any_of(object_classes.begin(), object_classes.end(),
                       [&](const std::string& c) { return CompareIdentifiers(c, name) == 0; });
  };
  if (has("computer")) return DirectoryClass::Computer;
  if (has("user")) return DirectoryClass::User;
  if (has("group")) return DirectoryClass::Group;
  if (has("organizationalUnit")) return DirectoryClass::OrganizationalUnit;
  if (has("container")) return DirectoryClass::Container;
  return DirectoryClass::Other;
}

bool IsShownClass(DirectoryClass directory_class) {
  return directory_class == DirectoryClass::Container || directory_class == DirectoryClass::OrganizationalUnit ||
         directory_class == DirectoryClass::Group || directory_class == DirectoryClass::User;
}

// These are the directory's own class names. BuildObjectFilter puts them into search filters, so
// they must not be translated. Other has no name and gives an empty text.
QString ClassText(DirectoryClass directory_class) {
  switch (directory_class) {
    case DirectoryClass::Container: return QStringLiteral("container");
    case DirectoryClass::OrganizationalUnit: return QStringLiteral("organizationalUnit");
    case DirectoryClass::Group: return QStringLiteral("group");
    case DirectoryClass::User: return QStringLiteral("user");
    case DirectoryClass::Computer: return QStringLiteral("computer");
    case DirectoryClass::Other: break;
  }
  return {};
}

int ClassImageIndex(DirectoryClass directory_class) {
  if (directory_class == DirectoryClass::User) return kUserImage;
  if (directory_class == DirectoryClass::Group) return kGroupImage;
  return kFolderImage;
}

// Asks the console's lists anew on each call, so users and groups added later are seen. The check
// holds a reference to the state, which has to outlive it. Without a GUID an object is never
// known; otherwise it could match a list entry that has none either.
KnownObjectCheck KnownObjectsOf(const ConsoleState& state) {
  return [&state](const DirectoryObject& object) {
    if (object.GUID.isEmpty()) return false;
    const std::string guid = object.GUID.toStdString();
    if (object.Class == DirectoryClass::User) return state.Users.FindByGUID(guid) != nullptr;
    if (object.Class == DirectoryClass::Group) return state.Groups.FindByGUID(guid) != nullptr;
    return false;
  };
}

// Copies the GUIDs into hash sets, so each check is one look-up instead of a pass over the list.
// Later changes of the state are not seen, and the returned check holds no reference to it.
KnownObjectCheck KnownObjectsSnapshot(const ConsoleState& state) {
  // GUIDs compare ignoring case, as the lists' own look-up does.
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
  };
  // Shared pointers, because copying the returned function would otherwise copy the sets too.
  auto users = std::make_shared<std::unordered_set<std::string>>();
  auto groups = std::make_shared<std::unordered_set<std::string>>();
  for (const auto& user : state.Users) {
    // Local users have no GUID and would all fall on the same empty key.
    if (!user.GUID().empty()) users->insert(lower(user.GUID()));
  }
  for (const auto& group : state.Groups) {
    if (!group.GUID().empty()) groups->insert(lower(group.GUID()));
  }
  return [users, groups, lower](const DirectoryObject& object) {
    if (object.GUID.isEmpty()) return false;
    const std::string guid = lower(object.GUID.toStdString());
    if (object.Class == DirectoryClass::User) return users->count(guid) > 0;
    if (object.Class == DirectoryClass::Group) return groups->count(guid) > 0;
    return false;
  };
}

// Has to name each attribute ObjectFromEntry reads: one left out here looks like one the entry
// does not have. Without userAccountControl, for example, every user would count as enabled.
const std::vector<std::string>& DirectoryObjectAttributes() {
  static const std::vector<std::string> attributes = {"objectClass", "cn",       "description",
                                                      "objectGUID",  "memberOf", "userAccountControl"};
  return attributes;
}

// The class is worked out first because the class text, the image and the disabled state depend on
// it. The name is the first RDN with its type, such as "cn=g1", whereas Search gives the bare cn
// value.
DirectoryObject ObjectFromEntry(const DirectoryEntry& entry, const QString& root_server) {
  DirectoryObject object;
  object.DN = Utf8(entry.dn);
  object.Name = FirstRdn(object.DN);
  object.Class = ClassOfObject(entry.Values("objectClass"));
  object.ObjClass = ClassText(object.Class);
  object.ImageIndex = ClassImageIndex(object.Class);
  // An entry without objectGUID keeps an empty GUID and is then treated as unknown to the console.
  if (const auto guid = entry.First("objectGUID")) object.GUID = GuidText(*guid);
  object.ADsPath = root_server + object.DN;
  if (object.Class == DirectoryClass::User) object.Disabled = DisabledBy(entry.First("userAccountControl"));
  for (const auto& group : entry.Values("memberOf")) object.MemberOf << Utf8(group);
  return object;
}

// Wraps the class condition in one "and" for the name and another for the description. Example:
// groups, name " adm ", description "it" give
// "(&(description=*it*)(&(cn=*adm*)(objectClass=group)))". Blank input adds no text condition.
std::string BuildObjectFilter(DirectoryClass directory_class, const QString& name, const QString& description) {
  // Computers are excluded here because Search takes the class from its request and would list
  // them as users.
  std::string filter = directory_class == DirectoryClass::User
                           ? "(&(objectClass=user)(!(objectClass=computer)))"
                           : "(objectClass=" + ClassText(directory_class).toStdString() + ")";
  const QString trimmed_name = name.trimmed();
  if (!trimmed_name.isEmpty()) {
    // The outer asterisks make it a search for a part of the name. What was typed is escaped, so
    // an asterisk or a parenthesis in it stands for itself.
    filter = "(&(cn=*" + EscapeFilterValue(trimmed_name.toStdString()) + "*)" + filter + ")";
  } else {
    // Without a name the entry still has to have a cn, since Search shows that as its name.
    filter = "(&(cn=*)" + filter + ")";
  }
  const QString trimmed_description = description.trimmed();
  if (!trimmed_description.isEmpty()) {
    filter = "(&(description=*" + EscapeFilterValue(trimmed_description.toStdString()) + "*)" + filter + ")";
  }
  return filter;
}

AttributeSyntax SyntaxOfOid(std::string_view syntax_oid) {
  // A syntax may carry a length bound, as in "1.3.6.1.4.1.1466.115.121.1.15{64}"; it is cut off
  // before the look-up.
  const std::size_t brace = syntax_oid.find('{');
  if (brace != std::string_view::npos) syntax_oid = syntax_oid.substr(0, brace);
  static const std::map<std::string, AttributeSyntax, std::less<>> syntaxes = {
      {"1.3.6.1.4.1.1466.115.121.1.12", AttributeSyntax::Text},  // distinguished name
      {"1.3.6.1.4.1.1466.115.121.1.15", AttributeSyntax::Text},  // directory string
      {"1.3.6.1.4.1.1466.115.121.1.26", AttributeSyntax::Text},  // IA5 string
      {"1.3.6.1.4.1.1466.115.121.1.44", AttributeSyntax::Text},  // printable string
      {"1.3.6.1.4.1.1466.115.121.1.36", AttributeSyntax::Text},  // numeric string
      {"1.3.6.1.4.1.1466.115.121.1.38", AttributeSyntax::Text},  // object identifier
      {"1.3.6.1.4.1.1466.115.121.1.50", AttributeSyntax::Text},  // telephone number
      {"1.2.840.113556.1.4.905", AttributeSyntax::Text},         // case-exact string
      {"1.3.6.1.4.1.1466.115.121.1.7", AttributeSyntax::Boolean},
      {"1.3.6.1.4.1.1466.115.121.1.27", AttributeSyntax::Integer},
      {"1.2.840.113556.1.4.906", AttributeSyntax::Integer},  // large integer
      {"1.3.6.1.4.1.1466.115.121.1.40", AttributeSyntax::Octets},
      {"1.3.6.1.4.1.1466.115.121.1.5", AttributeSyntax::Octets},  // binary
      {"1.3.6.1.4.1.1466.115.121.1.24", AttributeSyntax::Time},   // generalized time
      {"1.3.6.1.4.1.1466.115.121.1.53", AttributeSyntax::Time},   // UTC time
  };
  const auto it = syntaxes.find(syntax_oid);
  // An unlisted syntax is no error: its values are left out of the attribute rows.
  return it == syntaxes.end() ? AttributeSyntax::Unsupported : it->second;
}

// Works in passes: all descriptions are parsed, then indexed, then resolved. A type may take its
// syntax from a parent that stands later in the list, so nothing can be resolved while parsing.
std::map<std::string, AttributeSyntax, AttributeNameLess> ParseAttributeSyntaxes(
    const std::vector<std::string>& attribute_types) {
  struct Type {
    std::vector<std::string> names;
    std::string oid;
    std::string sup;
    std::string syntax;
  };
  std::vector<Type> types;
  for (const auto& description : attribute_types) {
    const auto tokens = SchemaTokens(description);
    Type type;
    // Token 0 is the opening parenthesis and token 1 the type's OID; the keywords start at 2.
    if (tokens.size() > 1) type.oid = tokens[1];
    // Stops one token before the end, so that the value after a keyword can be read without a
    // further check.
    for (std::size_t i = 2; i + 1 < tokens.size(); ++i) {
      if (tokens[i] == "NAME") {
        if (tokens[i + 1] == "(") {
          // A type with several names lists them in parentheses, as in NAME ( 'cn' 'commonName' );
          // each of them becomes a key of the result.
          for (std::size_t j = i + 2; j < tokens.size() && tokens[j] != ")"; ++j) type.names.push_back(tokens[j]);
        } else {
          type.names.push_back(tokens[i + 1]);
        }
      } else if (tokens[i] == "SUP") {
        type.sup = tokens[i + 1];
      } else if (tokens[i] == "SYNTAX") {
        type.syntax = tokens[i + 1];
      }
    }
    types.push_back(std::move(type));
  }
  // Holds pointers into types, so it is filled only after the last push_back; growing the vector
  // would leave them dangling.
  std::map<std::string, const Type*, AttributeNameLess> by_name;
  for (const auto& type : types) {
    for (const auto& name : type.names) by_name.emplace(name, &type);
    // SUP may name the parent by its OID instead of its name, so both lead to the type.
    if (!type.oid.empty()) by_name.emplace(type.oid, &type);
  }
  std::map<std::string, AttributeSyntax, AttributeNameLess> result;
  for (const auto& type : types) {
    // Climbs to the nearest ancestor with a syntax of its own. Example: cn has only "SUP name";
    // name has the directory string syntax, so cn becomes Text. A type with neither a syntax nor a
    // known parent ends the walk with null.
    const Type* current = &type;
    // A chain of SUP is short; the bound only stops a loop in a broken schema.
    for (int depth = 0; current != nullptr && current->syntax.empty() && depth < 16; ++depth) {
      const auto it = by_name.find(current->sup);
      current = it == by_name.end() ? nullptr : it->second;
    }
    // Covers both failed walks: no parent was found, or the bound was reached with the syntax
    // still empty.
    const AttributeSyntax syntax = current == nullptr || current->syntax.empty() ? AttributeSyntax::Unsupported
                                                                                 : SyntaxOfOid(current->syntax);
    for (const auto& name : type.names) result.emplace(name, syntax);
  }
  return result;
}

// No value means that the text cannot be shown and the caller leaves it out; it is not an error.
std::optional<QString> FormatAttributeValue(AttributeSyntax syntax, const std::string& value) {
  switch (syntax) {
    case AttributeSyntax::Text: return Utf8(value);
    case AttributeSyntax::Boolean:
      return CompareIdentifiers(value, "TRUE") == 0 ? QStringLiteral("True") : QStringLiteral("False");
    case AttributeSyntax::Integer: {
      bool ok = false;
      // Accepts the signed 64-bit range and writes the number anew, so "007" is shown as 7. Larger
      // numbers and other text give no value.
      const qlonglong number = QString::fromStdString(value).toLongLong(&ok);
      if (!ok) return std::nullopt;
      return QString::number(number);
    }
    case AttributeSyntax::Octets: return GuidText(value);
    case AttributeSyntax::Time: {
      // Generalized time "YYYYMMDDHHMMSS[.f]Z"; UTC time has a two-digit year.
      const QString text = Utf8(value);
      // Cuts the fraction and the zone: "20240131120000.0Z" becomes "20240131120000". With neither
      // a dot nor a Z, left(-1) returns the whole text, and the parsing below decides.
      QString digits = text.left(text.indexOf(u'.') >= 0 ? text.indexOf(u'.') : text.indexOf(u'Z'));
      // Twelve digits are a UTC time, whose century is missing: years 00 to 49 become 20xx and 50
      // to 99 become 19xx, so "491231235959" lies in 2049 and "500101000000" in 1950.
      if (digits.size() == 12)
        digits.prepend(digits.left(2).toInt() < 50 ? QStringLiteral("20") : QStringLiteral("19"));
      QDateTime time = QDateTime::fromString(digits, QStringLiteral("yyyyMMddHHmmss"));
      if (!time.isValid()) return std::nullopt;
      // The parsed time is first taken as local. This relabels it as UTC without moving the clock,
      // and only then does toLocalTime shift it; the other order would show UTC figures as local
      // ones.
      time.setTimeSpec(Qt::UTC);
      return QLocale().toString(time.toLocalTime(), QLocale::ShortFormat);
    }
    case AttributeSyntax::Unsupported: break;
  }
  return std::nullopt;
}

DirectoryQueries::DirectoryQueries(IDirectory& directory, QString root_server, DirectoryCancelCheck cancel)
    : directory_(directory), root_server_(std::move(root_server)), cancel_(std::move(cancel)) {}

// Without a cancel check nothing is ever cancelled.
void DirectoryQueries::CheckCancel() const {
  if (cancel_ && cancel_()) throw EAbort();
}

// The page callback only stops the reading; it does not raise. Each caller therefore calls
// CheckCancel after its search, or a cancelled read would pass for a complete one. The callback
// uses this object, so the search must not outlive it.
DirectorySearch DirectoryQueries::PagedSearch(int page_size) const {
  DirectorySearch search;
  search.page_size = page_size;
  if (cancel_) search.on_page = [this](std::size_t) { return !cancel_(); };
  return search;
}

std::optional<DirectoryObject> DirectoryQueries::ReadObject(const QString& dn) {
  const auto entry = ReadEntry(directory_, dn.toStdString(), DirectoryObjectAttributes());
  if (!entry) return std::nullopt;
  return ObjectFromEntry(*entry, root_server_);
}

std::optional<DirectoryEntry> DirectoryQueries::ReadAttributesOf(const QString& dn,
                                                                 const std::vector<std::string>& attributes) {
  return ReadEntry(directory_, dn.toStdString(), attributes);
}

// A group's children are its members, read one by one by DN; a container's children are the
// entries directly below it, found by one search. Users and computers have none and cost no
// request.
std::vector<DirectoryObject> DirectoryQueries::ReadChildren(const DirectoryObject& parent) {
  std::vector<DirectoryObject> children;
  if (parent.Class == DirectoryClass::Group) {
    for (const auto& member : ReadAllValues(directory_, parent.DN.toStdString(), "member")) {
      // Each member is a request of its own, so a large group can be cancelled between any two.
      CheckCancel();
      const auto entry = ReadEntry(directory_, member, DirectoryObjectAttributes());
      if (!entry) continue;  // a member outside what this account may read
      auto object = ObjectFromEntry(*entry, root_server_);
      // Members may also be computers or other classes, which the tree does not show.
      if (IsShownClass(object.Class)) children.push_back(std::move(object));
    }
    return children;
  }
  if (parent.Class == DirectoryClass::User || parent.Class == DirectoryClass::Computer) return children;
  auto search = PagedSearch(4096);
  search.base = parent.DN.toStdString();
  // Deeper levels are left out; they are read when a child is itself asked for its children.
  search.scope = DirectoryScope::OneLevel;
  search.filter = kShownClassesFilter;
  search.attributes = DirectoryObjectAttributes();
  const auto entries = directory_.Search(search);
  // Comes before the entries are converted: after a Cancel they may be only the first pages, and
  // the tree must not take them for all the children.
  CheckCancel();
  for (const auto& entry : entries) {
    auto object = ObjectFromEntry(entry, root_server_);
    if (IsShownClass(object.Class)) children.push_back(std::move(object));
  }
  return children;
}

// Runs one search per requested class, groups before users, and appends to found without clearing
// it. As the caller owns that list, what was appended stays there when a Cancel raises EAbort.
void DirectoryQueries::Search(const QString& base, const DirectoryObjectSearch& request,
                              std::vector<DirectoryObject>& found) {
  std::vector<DirectoryClass> classes;
  if (request.groups) classes.push_back(DirectoryClass::Group);
  if (request.users) classes.push_back(DirectoryClass::User);
  for (const DirectoryClass directory_class : classes) {
    // The wait window that starts a search has just cleared Cancel: checked between pages and
    // classes, so that a Cancel keeps what was read.
    if (directory_class != classes.front()) CheckCancel();
    auto search = PagedSearch(request.page_size);
    search.base = base.toStdString();
    search.scope = DirectoryScope::Subtree;
    search.filter = BuildObjectFilter(directory_class, request.name, request.description);
    search.attributes = {"distinguishedName", "cn", "description", "objectGUID", "userAccountControl"};
    const auto entries = directory_.Search(search);
    for (const auto& entry : entries) {
      DirectoryObject object;
      // The class comes from the request, since objectClass is not among the attributes read here.
      object.Class = directory_class;
      object.ObjClass = ClassText(directory_class);
      object.ImageIndex = ClassImageIndex(directory_class);
      // Falls back to the entry's own DN when the server does not return distinguishedName as an
      // attribute.
      object.DN = Utf8(entry.First("distinguishedName").value_or(entry.dn));
      object.Name = Utf8(entry.First("cn").value_or(std::string()));
      object.Description = Utf8(entry.First("description").value_or(std::string()));
      if (const auto guid = entry.First("objectGUID")) object.GUID = GuidText(*guid);
      object.ADsPath = root_server_ + object.DN;
      // Groups normally have no userAccountControl and so count as enabled.
      object.Disabled = DisabledBy(entry.First("userAccountControl"));
      found.push_back(std::move(object));
    }
    // Only after the entries have been appended, so that the pages read before a Cancel reach the
    // caller.
    CheckCancel();
  }
}

// Reads the schema on first use and keeps it. A server that names no schema gives an empty map,
// which is kept as well, and every attribute is then unsupported. If a search throws, nothing is
// kept and the next call tries again.
const std::map<std::string, AttributeSyntax, AttributeNameLess>& DirectoryQueries::Syntaxes() {
  if (!syntaxes_) {
    std::vector<std::string> types;
    DirectorySearch root;
    root.base = "";
    root.scope = DirectoryScope::Base;
    // An operational attribute: servers return it only when it is asked for by name. The same
    // holds for attributeTypes below.
    root.attributes = {"subschemaSubentry"};
    const auto dse = directory_.Search(root);
    if (!dse.empty()) {
      if (const auto subschema = dse.front().First("subschemaSubentry")) {
        DirectorySearch schema;
        schema.base = *subschema;
        schema.scope = DirectoryScope::Base;
        schema.filter = "(objectClass=subschema)";
        schema.attributes = {"attributeTypes"};
        const auto entries = directory_.Search(schema);
        if (!entries.empty()) types = entries.front().Values("attributeTypes");
      }
    }
    syntaxes_ = ParseAttributeSyntaxes(types);
  }
  return *syntaxes_;
}

// Gives one row per attribute, its values joined by commas, such as "1,2". Values that cannot be
// formatted are dropped, and an attribute with no text left gets no row. An entry that cannot be
// read gives no rows at all.
std::vector<DirectoryAttributeRow> DirectoryQueries::ReadAttributes(const QString& dn) {
  const auto& syntaxes = Syntaxes();
  std::vector<DirectoryAttributeRow> rows;
  const auto entry = ReadEntry(directory_, dn.toStdString(), {});
  if (!entry) return rows;
  for (const auto& [name, values] : entry->attributes) {
    const auto it = syntaxes.find(name);
    const AttributeSyntax syntax = it == syntaxes.end() ? AttributeSyntax::Unsupported : it->second;
    QStringList texts;
    for (const auto& value : values) {
      if (const auto text = FormatAttributeValue(syntax, value)) texts << *text;
    }
    const QString joined = texts.join(u',');
    if (!joined.isEmpty()) rows.push_back({QString::fromStdString(name), joined});
  }
  return rows;
}

// Tries the container by its well-known GUID, which does not depend on its name, and then by its
// usual DN. The first search that succeeds decides, even when it finds nothing. Failure of both is
// reported in the warning instead of being raised, so the caller can go on without the deleted
// objects.
DeletedObjects DirectoryQueries::ReadDeletedObjects(const QString& naming_context) {
  DeletedObjects result;
  const std::string nc = naming_context.toStdString();
  const std::string bases[] = {"<WKGUID=" + std::string(kDeletedObjectsWkGuid) + "," + nc + ">",
                               "CN=Deleted Objects," + nc};
  std::optional<EDirectoryError> failure;
  for (const auto& base : bases) {
    auto search = PagedSearch(4096);
    search.base = base;
    search.scope = DirectoryScope::OneLevel;
    // Deleted entries are hidden from ordinary searches; without this the container would look
    // empty.
    search.show_deleted = true;
    search.filter = "(&(cn=*)(|(objectClass=group)(objectClass=user)))";
    search.attributes = {"objectGUID"};
    try {
      const auto entries = directory_.Search(search);
      CheckCancel();
      for (const auto& entry : entries) {
        if (const auto guid = entry.First("objectGUID")) {
          const QString text = GuidText(*guid);
          // Keeps each GUID once, ignoring case as the comparison with the server's objects does.
          if (!result.guids.contains(text, Qt::CaseInsensitive)) result.guids << text;
        }
      }
      result.guids.sort(Qt::CaseInsensitive);
      return result;
    } catch (const EDirectoryError& error) {
      failure = error;  // the fallback's failure is the one the administrator can act on
    }
  }
  // Reached only when both searches have failed, so failure is always set here.
  result.warning = tr("Deleted objects could not be read: %1").arg(QString::fromUtf8(failure->what()));
  return result;
}

}  // namespace kx
