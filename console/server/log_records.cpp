/*
 * Turns the path of a log file into rows in three stages. ReadLogFile fetches the bytes under a
 * size limit and passes them to ParseLogText, which decodes them and cuts them into lines;
 * ParseSyslogLine then fills one record per kept line from the fields SplitSyslogLine gives it.
 * The stages share no state, so text already in memory can enter at any of them. Failures travel
 * as data: a file's in the error text beside the records, a line's in the reason of its own row.
 */
#include "console/server/log_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <stdexcept>

#include "console/base/console_utilities.h"
#include "console/base/registry_ini.h"

namespace kx {

namespace {

// The PRI of a line without one: user-level notice.
constexpr unsigned kDefaultPri = 13;
// The fields of a server line.
constexpr int kPriField = 0;
// Positions in the list SplitSyslogLine returns, so they hold only while it appends one field per
// separator. Index 7 is the structured-data id, such as "[kx@2020", and parameters follow it.
constexpr int kTimeField = 2;
constexpr int kEventField = 6;
constexpr int kFirstParameterField = 8;

// The field, or the failure that stops filling the row.
const QString& Field(const QStringList& fields, int index) {
  // The message thrown here ends up as the Reason of the row, because ParseSyslogLine catches it.
  // The reference returned lives only as long as the list.
  if (index >= fields.size()) {
    throw std::out_of_range(
        QCoreApplication::translate("kx::LogRecords", "List index out of bounds (%1)").arg(index).toStdString());
  }
  return fields[index];
}

// Closes the descriptor when it goes.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    // A failed open leaves a negative number here, which must not be closed.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

private:
  int fd_;
};

}  // namespace

QStringList SplitSyslogLine(QStringView line) {
  QStringList fields;
  QString token;
  bool in_pri = false;
  bool in_quotes = false;
  // The character before was a backslash that escapes this one.
  bool escape = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    // The flag is cleared before the character is looked at, so in \\" the second backslash is
    // taken literally and the quote after it still closes the value.
    if (escape) {
      escape = false;
      if (c == u'"' || c == u'\\') {
        token += c;
        continue;
      }
      // Anything else after a backslash is read as if the backslash were not there.
    }
    // Only a "<" in the very first place opens a PRI; anywhere else it is ordinary text.
    if (c == u'<' && i == 0) {
      token.clear();
      in_pri = true;
    } else if (c == u'>' && in_pri) {
      fields.append(token);
      token.clear();
      // Each separator ends a field even when the token is empty, so two blanks in a row add an
      // empty field and shift the positions after it.
      in_pri = false;
    } else if ((c == u' ' || c == u']') && !in_quotes) {
      fields.append(token);
      token.clear();
    } else if (c == u'"') {
      in_quotes = !in_quotes;
    } else if (c == u'\\') {
      escape = true;
    } else {
      token += c;
    }
  }
  // A line that ends in "]" has no token left here; one cut short still gives its last field.
  if (!token.isEmpty()) fields.append(token);
  return fields;
}

void ParseSyslogLine(QStringView line, TLogRecord& record) {
  try {
    const QStringList fields = SplitSyslogLine(line);
    bool ok = false;
    unsigned pri = Field(fields, kPriField).toUInt(&ok);
    if (!ok) pri = kDefaultPri;
    // PRI is facility times 8 plus severity: 134 gives facility 16 and severity 6.
    record.Facility = static_cast<std::uint16_t>(pri / 8);
    record.Severity = static_cast<std::uint16_t>(pri % 8);
    record.Time = ISOStrToDateTime(Field(fields, kTimeField));
    // Text that is no number, or one above 65535, makes the conversion fail and the id 0; the line
    // still counts as readable.
    record.EventID = Field(fields, kEventField).toUShort(&ok);
    if (!ok) record.EventID = 0;
    for (qsizetype i = kFirstParameterField; i < fields.size(); ++i) {
      const QString& entry = fields[i];
      const qsizetype equals = entry.indexOf(u'=');
      // Split at the first "=", so a value may itself contain more of them. When a name occurs
      // twice, the later value wins.
      if (equals < 0) continue;
      const QStringView name = QStringView(entry).left(equals);
      const QString value = entry.mid(equals + 1);
      const auto is = [&name](const char16_t* wanted) { return name.compare(wanted, Qt::CaseInsensitive) == 0; };
      if (is(u"user")) {
        record.User = value;
      } else if (is(u"ip")) {
        record.Address = value;
      } else if (is(u"db")) {
        record.Database = value;
      } else if (is(u"objectName")) {
        record.ObjectName = value;
      } else if (is(u"newObject")) {
        record.NewObject = value;
      } else if (is(u"reason")) {
        record.Reason = value;
      }
    }
  } catch (const std::exception& error) {
    // Replaces a severity already taken from the PRI; facility and time stay if they were set
    // before the failure.
    record.Severity = kUnreadableLineSeverity;
    record.Reason = QString::fromStdString(error.what());
  }
}

qint64 MaxLogFileBytes(const RegistryIni& user) {
  int megabytes = user.readInt(QStringLiteral("Settings"), QStringLiteral("MaxLogFileMB"), kDefaultMaxLogFileMB);
  if (megabytes <= 0) megabytes = kDefaultMaxLogFileMB;
  // Widened before multiplying: 2048 MiB is 2^31 bytes, which no longer fits an int.
  return qint64(megabytes) * 1024 * 1024;
}

std::vector<TLogRecord> ParseLogText(const QByteArray& content) {
  QString text;
  if (content.startsWith("\xEF\xBB\xBF")) {
    text = QString::fromUtf8(content.constData() + 3, content.size() - 3);
  } else if (content.startsWith("\xFF\xFE") || content.startsWith("\xFE\xFF")) {
    const bool little = content.startsWith("\xFF\xFE");
    QStringDecoder decoder(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    // The two bytes of the mark are skipped, as they only name the byte order.
    text = decoder(QByteArrayView(content).sliced(2));
  } else {
    text = QString::fromUtf8(content);
  }
  std::vector<TLogRecord> records;
  std::int32_t index = 0;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = text.indexOf(u'\n', start);
    // The last line may lack its line break; start then moves past the end of the text and the
    // loop stops.
    if (end < 0) end = text.size();
    QStringView line = QStringView(text).sliced(start, end - start);
    start = end + 1;
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    TLogRecord& record = records.emplace_back();
    // Counted only for kept lines, so the indexes have no gaps and equal the positions in the
    // vector.
    record.LineIndex = index++;
    ParseSyslogLine(line, record);
  }
  return records;
}

LogFileContents ReadLogFile(const QString& file_name, qint64 max_bytes) {
  LogFileContents contents;
  if (file_name.isEmpty()) return contents;
  const QByteArray path = QFile::encodeName(file_name);
  struct stat status {};
  if (::stat(path.constData(), &status) != 0) {
    // A missing file, or a path through something that is no folder, is reported as not existing
    // and without an error. Any other failure means there is something to report.
    if (errno == ENOENT || errno == ENOTDIR) return contents;
    contents.exists = true;
    contents.error = qt_error_string(errno);
    return contents;
  }
  contents.exists = true;
  // Not blocking: a FIFO put in the file's place after the check must not hang the console.
  const FileDescriptor file(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) {
    contents.error = qt_error_string(errno);
    return contents;
  }
  // The descriptor's own file decides, not the name's earlier one.
  if (::fstat(file.get(), &status) != 0) {
    contents.error = qt_error_string(errno);
    return contents;
  }
  if (!S_ISREG(status.st_mode)) {
    contents.error = QCoreApplication::translate("kx::LogRecords", "Not a regular file.");
    return contents;
  }
  const QString too_large =
      QCoreApplication::translate("kx::LogRecords", "The file is larger than %1 MiB.").arg(max_bytes / (1024 * 1024));
  // Refuses an oversized file before any reading. The check in the loop below catches one that
  // grows past the limit meanwhile.
  if (status.st_size > max_bytes) {
    contents.error = too_large;
    return contents;
  }
  // The server may go on writing: read what is there now, up to the limit.
  QByteArray content;
  content.reserve(static_cast<qsizetype>(status.st_size));
  char buffer[1 << 16];
  while (true) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      contents.error = qt_error_string(errno);
      break;
    }
    if (got == 0) break;
    // A file of exactly max_bytes passes. Beyond that, only the part up to the limit is kept, and
    // the error is set so that the cut line is dropped below.
    if (content.size() + got > max_bytes) {
      content.append(buffer, static_cast<qsizetype>(max_bytes - content.size()));
      contents.error = too_large;
      break;
    }
    content.append(buffer, static_cast<qsizetype>(got));
  }
  // A line cut off by a failure is not a line of the log.
  if (!contents.error.isEmpty()) {
    // For "a\nbc" the last break is at 1, so two bytes stay and "bc" goes. Without a break nothing
    // stays.
    const qsizetype last_break = content.lastIndexOf('\n');
    content.truncate(last_break < 0 ? 0 : last_break + 1);
  }
  contents.records = ParseLogText(content);
  return contents;
}

}  // namespace kx
