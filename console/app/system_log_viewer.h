#pragma once
// The server's entries in the system journal, shown read-only: the journal's own program is run
// directly (no shell) for the server's last 1000 lines.

#include <QString>
#include <QStringList>

class QWidget;

namespace kx {

// The journal program's arguments: the server's identifier, the last 1000 lines, ISO times.
QStringList SystemLogArguments();

// Runs program (an absolute path) and shows its output in a modal read-only window. A program
// that is missing shows an information box; one that fails shows its error text. The event loop
// runs while the program does.
void ShowSystemLog(QWidget* parent, const QString& program);

}  // namespace kx
