/*
 * Turns a table of captions and rows into the bytes of a CSV or XML document, and writes such
 * bytes to disk. The two builders are separate from the saving, so content is complete in memory
 * before a file is touched. Every caption and cell passes through an escaping step on its way out:
 * CsvField for CSV, XmlElementName and XmlText for XML.
 */
#include "console/server/log_export.h"

#include <QFile>
#include <filesystem>
#include <string_view>

#include "core/base/atomic_file.h"

namespace kx {

namespace {

bool IsControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

bool StartsFormula(const QString& text) {
  if (text.isEmpty()) return false;
  const QChar c = text.front();
  return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

constexpr char kLineEnd[] = "\r\n";

}  // namespace

// The apostrophe goes in before the quotes, so it ends up inside them: =A1;B2 becomes "'=A1;B2". A
// plain word such as alice comes back unchanged.
QString CsvField(const QString& text) {
  if (text.isEmpty()) return text;
  QString field = StartsFormula(text) ? QStringLiteral("'") + text : text;
  bool quote = false;
  for (const QChar c : field) {
    // The comma too: a spreadsheet that splits at commas would otherwise start a cell with
    // what follows it, formula signs included.
    if (c == u' ' || c == u'"' || c == u';' || c == u',' || IsControl(c)) {
      quote = true;
      break;
    }
  }
  if (!quote) return field;
  // Inner quotes are doubled before the outer pair is added, otherwise the outer pair would be
  // doubled too.
  field.replace(u'"', QStringLiteral("\"\""));
  return u'"' + field + u'"';
}

QByteArray LogCsv(const LogTable& table) {
  QByteArray out("\xEF\xBB\xBF");
  const auto line = [&out](const QStringList& cells) {
    QStringList fields;
    fields.reserve(cells.size());
    for (const QString& cell : cells) fields.append(CsvField(cell));
    out += fields.join(u';').toUtf8();
    out += kLineEnd;
  };
  line(table.captions);
  for (const QStringList& row : table.rows) line(row);
  return out;
}

QString XmlElementName(const QString& caption) {
  QString name = caption.toLower();
  name.remove(u' ');
  return name;
}

QString XmlText(const QString& cell) {
  QString text = cell;
  // XML 1.0 cannot carry them, not even as references.
  for (QChar& c : text) {
    if (IsControl(c) && c != u'\t') c = u' ';
  }
  // Trimming comes after the replacement above, so a line break at either end disappears as well.
  text = text.trimmed();
  // The ampersand has to go first: done later, it would turn the &lt; made from "<" into &amp;lt;.
  text.replace(u'&', QStringLiteral("&amp;"));
  text.replace(u'<', QStringLiteral("&lt;"));
  text.replace(u'>', QStringLiteral("&gt;"));
  text.replace(u'\'', QStringLiteral("&apos;"));
  text.replace(u'"', QStringLiteral("&quot;"));
  return text;
}

QByteArray LogXml(const LogTable& table) {
  QStringList names;
  for (const QString& caption : table.captions) names.append(XmlElementName(caption));
  QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\r\n<log>\r\n");
  for (const QStringList& row : table.rows) {
    out += QStringLiteral("<logentry>\r\n");
    // Cells pair with captions by position. A row longer than the captions loses the excess, since
    // those cells have no element name.
    for (qsizetype column = 0; column < row.size() && column < names.size(); ++column) {
      if (row[column].isEmpty()) continue;
      out += u'<' + names[column] + u'>' + XmlText(row[column]) + QStringLiteral("</") + names[column] +
             QStringLiteral(">\r\n");
    }
    out += QStringLiteral("</logentry>\r\n");
  }
  out += QStringLiteral("</log>\r\n");
  return out.toUtf8();
}

void SaveLogExport(const QString& file_name, const QByteArray& content) {
  // The size is passed along, so the content is not cut at a zero byte.
  AtomicWriteFile(std::filesystem::path(QFile::encodeName(file_name).toStdString()),
                  std::string_view(content.constData(), static_cast<std::size_t>(content.size())), 0600);
}

}  // namespace kx
