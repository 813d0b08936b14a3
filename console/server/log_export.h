#pragma once
// The log page's exports: every loaded row, hidden ones included, in the grid's order, with the
// cell texts as shown. CSV for spreadsheets (UTF-8 with a byte-order mark, ";" between fields,
// formulas defused), XML with one element per non-empty cell named after its column's caption.
// Lines end with CR LF.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace kx {

struct LogTable {
  QStringList captions;
  std::vector<QStringList> rows;
};

// A field: a text that a spreadsheet would run as a formula (it starts with "=", "+", "-", "@",
// TAB or CR) gets a leading apostrophe; then quotes around it when it holds a blank, a control
// character, a quote, ";" or ",", inner quotes doubled. Empty stays empty.
QString CsvField(const QString& text);
QByteArray LogCsv(const LogTable& table);

// The caption in lower case without blanks.
QString XmlElementName(const QString& caption);
// The cell's text for an element: control characters but TAB as blanks, trimmed, then "&", "<",
// ">", "'" and '"' escaped in that order.
QString XmlText(const QString& cell);
QByteArray LogXml(const LogTable& table);

// Saves the content as the file (a temporary file renamed over it); raises on failure, leaving
// an existing file as it was.
void SaveLogExport(const QString& file_name, const QByteArray& content);

}  // namespace kx
