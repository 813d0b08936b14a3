/*
 * Turns cached databases, users and permissions into two complete HTML pages. GenerateDB and
 * GenerateUsers each have the lines of a heading, a total and a table built, and FillTemplate puts
 * these in place of a placeholder line in a template resource and returns bytes that
 * WriteReportFile can store. The caller chooses the rows and the moment of the report, whose date
 * decides which permissions count. The databases page shows permission entries as stored, one row
 * per group or user, while the users page shows the effective rights worked out for each user.
 */
#include "console/server/html_report.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <algorithm>
#include <string_view>

#include "console/permissions/effective_rights_for.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "core/base/atomic_file.h"
#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/policy.h"
#include "core/model/user.h"

namespace kx {

namespace {

// Without this bit CollectUserRights leaves a database out, whatever other rights are held.
constexpr std::uint32_t kDatabaseAccess = 0x2000;
// Name and Type plus the 16 rights; also the width of the row that heads each database.
constexpr int kDatabaseColumns = 18;
// Already a character reference, so it goes into Cell unescaped: HtmlEscape would turn its "&"
// into "&amp;" and the page would show the code.
constexpr const char* kCheckMark = "&#10004;";

// Translates text that was only marked with QT_TRANSLATE_NOOP. The context must equal the one in
// the marks, or the lookup finds nothing and the English text comes back.
QString Tr(const char* text) { return QCoreApplication::translate("kx::HtmlReport", text); }

// The rights columns of the databases report, in their order.
struct RightsColumn {
  std::uint32_t bit;
  const char* header;
};
// The header cells and the cells of each permission row both walk this table, so a new entry
// extends both in step. The order is that of the page, not of the bits.
const RightsColumn kRightsColumns[] = {
    {0x2000, QT_TRANSLATE_NOOP("kx::HtmlReport", "Database Access")},
    {0x1, QT_TRANSLATE_NOOP("kx::HtmlReport", "Read")},
    {0x2, QT_TRANSLATE_NOOP("kx::HtmlReport", "Modify")},
    {0x4, QT_TRANSLATE_NOOP("kx::HtmlReport", "Add")},
    {0x8, QT_TRANSLATE_NOOP("kx::HtmlReport", "Delete")},
    {0x20, QT_TRANSLATE_NOOP("kx::HtmlReport", "Auto-Complete")},
    {0x40, QT_TRANSLATE_NOOP("kx::HtmlReport", "Add-ons: Auto-Fill")},
    {0x80, QT_TRANSLATE_NOOP("kx::HtmlReport", "Add-ons: Auto-Accept")},
    {0x100, QT_TRANSLATE_NOOP("kx::HtmlReport", "Print")},
    {0x200, QT_TRANSLATE_NOOP("kx::HtmlReport", "Export")},
    {0x400, QT_TRANSLATE_NOOP("kx::HtmlReport", "Save locally")},
    {0x10000, QT_TRANSLATE_NOOP("kx::HtmlReport", "Synchronize")},
    {0x20000, QT_TRANSLATE_NOOP("kx::HtmlReport", "Share")},
    {0x40000, QT_TRANSLATE_NOOP("kx::HtmlReport", "Seal")},
    {0x80000, QT_TRANSLATE_NOOP("kx::HtmlReport", "Second password")},
    {0x1000, QT_TRANSLATE_NOOP("kx::HtmlReport", "Admin rights")},
};
// Stops the build when a right is added without raising the column count, which would leave the
// column group and the colspan too narrow.
static_assert(std::size(kRightsColumns) + 2 == kDatabaseColumns);

QString Text(const std::string& text) { return HtmlEscape(QString::fromStdString(text)); }

// Concatenated rather than formatted: a users report has millions of cells.
QString Cell(const QString& escaped) { return QLatin1String("<td>") + escaped + QLatin1String("</td>"); }

// Drops the time of day, so reports made on the same day apply the same validity dates.
TDateTime DayNumber(const QDate& date) { return EncodeDate(date.year(), date.month(), date.day()); }

// "Report created: <now>; <total label>: <count>".
QString CreatedLine(const QDateTime& now, const QString& total_label, std::size_t total) {
  // One arg call with all four texts fills the places in a single pass, so a "%1" inside a
  // translated label is not taken for a place.
  return QStringLiteral("<p>%1: %2; %3: %4</p>")
      .arg(HtmlEscape(QCoreApplication::translate("kx::HtmlReport", "Report created")),
           HtmlEscape(QLocale().toString(now, QLocale::ShortFormat)), HtmlEscape(total_label), QString::number(total));
}

// The first column is dark, the others alternate from white: 4 columns give dark, white, light,
// white.
void ColumnGroup(QStringList& lines, int columns) {
  lines << QStringLiteral("<colgroup>") << QStringLiteral("<col class=\"dark\" />");
  for (int i = 1; i < columns; ++i) {
    lines << (i % 2 == 1 ? QStringLiteral("<col class=\"white\" />") : QStringLiteral("<col class=\"light\" />"));
  }
  lines << QStringLiteral("</colgroup>");
}

}  // namespace

QString HtmlEscape(const QString& text) {
  const auto special = [](QChar c) { return c == u'&' || c == u'<' || c == u'>' || c == u'"'; };
  if (std::none_of(text.begin(), text.end(), special)) return text;
  QString result;
  result.reserve(text.size());
  // A single pass over the input never meets its own output, so "<" becomes "&lt;" and not
  // "&amp;lt;". The single quote stays as it is, so an attribute that takes the result needs
  // double quotes.
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&': result += QLatin1String("&amp;"); break;
      case '<': result += QLatin1String("&lt;"); break;
      case '>': result += QLatin1String("&gt;"); break;
      case '"': result += QLatin1String("&quot;"); break;
      default: result += c;
    }
  }
  return result;
}

std::vector<UserDatabaseRights> CollectUserRights(const ConsoleState& state, const TKVLUserObject& user,
                                                  const QDate& today) {
  std::vector<UserDatabaseRights> result;
  const TDateTime day = DayNumber(today);
  for (const TKVLFileObject& database : state.Databases) {
    const std::uint32_t rights = EffectiveRightsFor(state, &user, database.AccessUsers, day).Result();
    // Rights of 0x5 (read and add) without 0x2000 give 0 here, and the database is skipped.
    if ((rights & kDatabaseAccess) == 0) continue;
    // Both texts are stored unescaped; UsersContent escapes them when it writes the cells.
    result.push_back({QString::fromStdString(database.Name()), QString::fromStdString(RightsToText(rights))});
  }
  return result;
}

QStringList DatabasesContent(const ConsoleState& state, const std::vector<const TKVLFileObject*>& databases,
                             const QDateTime& now) {
  const TDateTime day = DayNumber(now.date());
  QStringList lines;
  lines << QStringLiteral("<h1>%1</h1>")
               .arg(HtmlEscape(
                   QCoreApplication::translate("kx::HtmlReport", "Kelvane Enterprise Server - Installed Databases")));
  lines << CreatedLine(now, QCoreApplication::translate("kx::HtmlReport", "Total Databases"), state.Databases.Count());
  lines << QStringLiteral("<table class=\"table table-striped table-header-rotated\">");
  ColumnGroup(lines, kDatabaseColumns);
  lines << QStringLiteral("<thead>")
        << QStringLiteral("<th>%1</th>").arg(HtmlEscape(QCoreApplication::translate("kx::HtmlReport", "Name")))
        << QStringLiteral("<th>%1</th>").arg(HtmlEscape(QCoreApplication::translate("kx::HtmlReport", "Type")));
  for (const RightsColumn& column : kRightsColumns) {
    lines
        << QStringLiteral("<th class=\"rotate-45\"><div><span>%1</span></div></th>").arg(HtmlEscape(Tr(column.header)));
  }
  lines << QStringLiteral("</thead>") << QStringLiteral("<tbody>");
  for (const TKVLFileObject* database : databases) {
    // Divides as a floating-point number to keep the fraction: 5632 bytes give 5.50 in an English
    // locale.
    const QString size = QLocale().toString(static_cast<double>(database->Size) / 1024.0, 'f', 2);
    lines << QStringLiteral("<tr>")
          << QStringLiteral("<td colspan=\"%1\"><strong>%2 (%3 KB)</strong></td>")
                 .arg(QString::number(kDatabaseColumns), Text(database->Name()), HtmlEscape(size))
          << QStringLiteral("</tr>");
    // The database's heading row is already written, so a database with no permission in force
    // still appears.
    for (std::size_t i = 0; i < database->AccessUsers.Count(); ++i) {
      const TKVLAccessRights& permission = database->AccessUsers.Items(i);
      if (!permission.IsActiveOn(day)) continue;
      const QString id = QString::fromStdString(permission.UserID);
      // An ID is looked up among the groups first, then among the users. The group flag must be
      // set before the second lookup reuses the pointer.
      const TKVLItem* principal = state.FindGroupByID(id);
      const bool group = principal != nullptr;
      if (!group) principal = state.FindUserByID(id);
      // An ID the cache does not know has no name to print, so its entry is left out.
      if (principal == nullptr) continue;
      lines << QStringLiteral("<tr>") << Cell(Text(principal->Name()))
            << Cell(HtmlEscape(group ? QCoreApplication::translate("kx::HtmlReport", "Group")
                                     : QCoreApplication::translate("kx::HtmlReport", "User")));
      for (const RightsColumn& column : kRightsColumns) {
        // Deny is tested before allow, so a right that is in both masks shows "-" and not the
        // check mark.
        if ((permission.AttrDeny & column.bit) != 0) {
          lines << Cell(QStringLiteral("-"));
        } else if ((permission.Attr & column.bit) != 0) {
          lines << Cell(QLatin1String(kCheckMark));
        } else {
          // The empty cell keeps the later rights under their headers.
          lines << Cell({});
        }
      }
      lines << QStringLiteral("</tr>");
    }
  }
  lines << QStringLiteral("</tbody>") << QStringLiteral("</table>");
  return lines;
}

QStringList UsersContent(const ConsoleState& state, const std::vector<const TKVLUserObject*>& users,
                         const QDateTime& now) {
  QStringList lines;
  lines << QStringLiteral("<h1>%1</h1>")
               .arg(HtmlEscape(
                   QCoreApplication::translate("kx::HtmlReport", "Kelvane Enterprise Server - Registered Users")));
  lines << CreatedLine(now, QCoreApplication::translate("kx::HtmlReport", "Total Users"), state.Users.Count());
  lines << QStringLiteral("<table>");
  // Must equal the number of headers listed below; nothing checks this at build time.
  ColumnGroup(lines, 7);
  lines << QStringLiteral("<thead>");
  for (const char* header :
       {QT_TRANSLATE_NOOP("kx::HtmlReport", "Account"), QT_TRANSLATE_NOOP("kx::HtmlReport", "Type"),
        QT_TRANSLATE_NOOP("kx::HtmlReport", "Full Name"), QT_TRANSLATE_NOOP("kx::HtmlReport", "E-Mail"),
        QT_TRANSLATE_NOOP("kx::HtmlReport", "Disabled"), QT_TRANSLATE_NOOP("kx::HtmlReport", "Assigned Databases"),
        QT_TRANSLATE_NOOP("kx::HtmlReport", "Access Rights")}) {
    lines << QStringLiteral("<th>%1</th>").arg(HtmlEscape(Tr(header)));
  }
  lines << QStringLiteral("</thead>") << QStringLiteral("<tbody>");
  for (const TKVLUserObject* user : users) {
    // Goes through the whole database cache for each user, so the work grows with users times
    // databases.
    const std::vector<UserDatabaseRights> rights = CollectUserRights(state, *user, now.date());
    // A user without databases still gets one row. With three databases there are three rows, the
    // account details in the first and the class "last" on the third.
    const std::size_t rows = std::max<std::size_t>(rights.size(), 1);
    for (std::size_t row = 0; row < rows; ++row) {
      lines << (row + 1 == rows ? QStringLiteral("<tr class=\"last\">") : QStringLiteral("<tr>"));
      if (row == 0) {
        lines << Cell(Text(user->Name())) << Cell(HtmlEscape(GetRolesString(user))) << Cell(Text(user->FullName))
              << Cell(Text(user->EMail)) << Cell(user->Disabled() ? QLatin1String(kCheckMark) : QString());
      } else {
        // Blanks for the five account columns, so that the database and its rights stay in columns
        // six and seven.
        for (int i = 0; i < 5; ++i) lines << Cell({});
      }
      if (rights.empty()) {
        lines << Cell({}) << Cell({});
      } else {
        lines << Cell(HtmlEscape(rights[row].database))
              << QLatin1String("<td class=\"mono\">") + HtmlEscape(rights[row].rights) + QLatin1String("</td>");
      }
      lines << QStringLiteral("</tr>");
    }
  }
  lines << QStringLiteral("</tbody>") << QStringLiteral("</table>");
  return lines;
}

QByteArray FillTemplate(const QString& resource, const QString& title, const QStringList& content) {
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) {
    throw Exception(QCoreApplication::translate("kx::HtmlReport", "The report template %1 cannot be read.")
                        .arg(resource)
                        .toStdString());
  }
  QByteArray bytes = file.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
  // A file that ends in a newline splits into one empty string too many: "a\nb\n" gives "a", "b"
  // and "". Keeping it would add a blank line to the page.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  QByteArray out;
  const auto write = [&out](const QString& line) {
    out += line.toUtf8();
    out += "\r\n";
  };
  for (QString line : lines) {
    // A template with CR LF endings still has its CR here; write adds its own line end, so it must
    // go first.
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    // The whole line gives way to the content, including other text on it. Generated lines go
    // straight to write and are not searched for placeholders.
    if (line.contains(QLatin1String("<#HTMLCONTENT>"), Qt::CaseInsensitive)) {
      for (const QString& generated : content) write(generated);
    } else if (const auto at = line.indexOf(QLatin1String("<#TITLE>"), 0, Qt::CaseInsensitive); at >= 0) {
      // 8 is the length of "<#TITLE>". Only the first one on the line is replaced, and the text
      // around it stays.
      write(line.replace(at, 8, QStringLiteral("<title>%1</title>").arg(HtmlEscape(title))));
    } else {
      write(line);
    }
  }
  return out;
}

// The title passed here is the same text as the heading in DatabasesContent; a new wording has to
// go into both.
QByteArray GenerateDB(const ConsoleState& state, const std::vector<const TKVLFileObject*>& databases,
                      const QDateTime& now) {
  return FillTemplate(QStringLiteral(":/reports/report_db.html"),
                      QCoreApplication::translate("kx::HtmlReport", "Kelvane Enterprise Server - Installed Databases"),
                      DatabasesContent(state, databases, now));
}

QByteArray GenerateUsers(const ConsoleState& state, const std::vector<const TKVLUserObject*>& users,
                         const QDateTime& now) {
  return FillTemplate(QStringLiteral(":/reports/report_users.html"),
                      QCoreApplication::translate("kx::HtmlReport", "Kelvane Enterprise Server - Registered Users"),
                      UsersContent(state, users, now));
}

void WriteReportFile(const std::filesystem::path& path, const QByteArray& content) {
  // The view borrows the bytes of content without copying them, and its explicit length makes a
  // terminating zero unnecessary.
  AtomicWriteFile(path, std::string_view(content.constData(), static_cast<std::size_t>(content.size())), 0600);
}

}  // namespace kx
