#pragma once
// The server log as the console reads it: one RFC 5424 line per record, split into fields and
// filled into a row; the file read whole, as a regular file of bounded size, and decoded by its
// byte-order mark (UTF-8 without one).

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <vector>

#include "core/base/date_time.h"

namespace kx {

class RegistryIni;

// One line of the log.
struct TLogRecord {
  std::int32_t LineIndex = 0;  // place in the order of loading, 0 for the first line kept
  std::uint16_t Facility = 0;
  std::uint16_t Severity = 0;  // 0 Emergency ... 7 Debug
  std::uint16_t EventID = 0;
  TDateTime Time = 0;  // as written in the line (its zone letter ignored); 0 when unreadable
  QString User;
  QString Address;
  QString Database;
  QString ObjectName;
  QString NewObject;
  QString Reason;  // the line's reason, or why the line could not be read
};

// The severity a line that cannot be read gets (Debug).
inline constexpr std::uint16_t kUnreadableLineSeverity = 7;

// The fields of a line: PRI, version, time stamp, host, application, process id, event id, the
// structured-data id with its "[", then one "name=value" per parameter. Blanks and "]" outside
// quotes end a field; quotes group and are dropped; a backslash takes the next quote or
// backslash literally (an escaped backslash escapes nothing after it) and is dropped otherwise.
QStringList SplitSyslogLine(QStringView line);

// Fills the record from the line (all but LineIndex). A line that runs out of fields keeps what
// was filled before, and gets Debug severity and the failure as its reason.
void ParseSyslogLine(QStringView line, TLogRecord& record);

// The largest log file the console reads, in MiB: the user's setting "Settings/MaxLogFileMB"
// (512 when missing or not above 0).
inline constexpr int kDefaultMaxLogFileMB = 512;
qint64 MaxLogFileBytes(const RegistryIni& user);

// What reading a log file gave.
struct LogFileContents {
  bool exists = false;  // false: no such file (nothing read, no error)
  std::vector<TLogRecord> records;
  QString error;  // empty unless opening or reading failed; records read before stay
};

// Reads the file named: only a regular file (a FIFO or a device is refused before anything is
// read from it), at most max_bytes long. Empty lines and lines that start with "#" add no record.
LogFileContents ReadLogFile(const QString& file_name, qint64 max_bytes);
// The records of a file's content (byte-order marks of UTF-8 and UTF-16 honoured).
std::vector<TLogRecord> ParseLogText(const QByteArray& content);

}  // namespace kx
