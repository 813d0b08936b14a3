// Reading the server log: lines split and filled into rows (quotes, escapes, missing fields,
// unreadable numbers and stamps), the file's lines and byte-order marks, and the files the reader
// refuses before it reads them.

#include "console/server/log_records.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// An unreadable stamp is stored as 0 and becomes an empty text here, so a data row expects "" for
// it. Fractions of a second are left out.
QString Stamp(TDateTime value) {
  if (value == 0) return {};
  const DateParts p = DecodeDateTime(value);
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

// A failed check returns from this helper only; the calling test is marked as failed but runs on.
void WriteLogFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(content), content.size());
}

}  // namespace

// Works on the reader's functions directly, without a window. Qt Test calls a slot ending in _data
// first and then runs the slot of the same name once per row. The texts go to ParseSyslogLine
// already decoded, while ParseLogText and ReadLogFile are given bytes and files.
class LogRecordsTest : public QObject {
  Q_OBJECT

private slots:
  void ALineFillsItsRow_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("facility");
    QTest::addColumn<int>("severity");
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QStringList>("texts");  // user, address, database, object, new object, reason
    // PRI 134 is 16 * 8 + 6, hence facility 16 and severity 6 in the rows that use it. The closing
    // blank ends field 7, so whatever a row appends starts at the first parameter.
    const QString head = QStringLiteral("<134>1 2024-05-10T10:00:00.000Z 10.0.0.1 vadora15 4711 101 [kx@2020 ");
    // "event" and "objectID" are names the parser does not store; they must pass without
    // disturbing their neighbours.
    QTest::newRow("the server's line")
        << head + "user=\"bob\" ip=\"10.0.0.2\" event=\"Client logged in\" db=\"\" objectID=\"\" objectName=\"\" "
                  "newObject=\"\" reason=\"\"]"
        << 16 << 6 << 101 << "2024-05-10 10:00:00" << QStringList{"bob", "10.0.0.2", "", "", "", ""};
    // Inside quotes neither the blank nor the brackets end a field. The line has no "ip", so the
    // address stays empty.
    QTest::newRow("quoted blanks stay in the value")
        << head + "user=\"bob\" db=\"Team files\" objectName=\"A [b]\" reason=\"too many tries\"]" << 16 << 6 << 101
        << "2024-05-10 10:00:00" << QStringList{"bob", "", "Team files", "A [b]", "", "too many tries"};
    // Without the C++ escapes the value reads a \"b\" \\c \]d. The backslash before the bracket is
    // simply dropped, and the bracket stays because it is within quotes.
    QTest::newRow("escaped quote, backslash and bracket")
        << head + "user=\"a \\\"b\\\" \\\\c \\]d\" ip=\"10.0.0.3\"]" << 16 << 6 << 101 << "2024-05-10 10:00:00"
        << QStringList{"a \"b\" \\c ]d", "10.0.0.3", "", "", "", ""};
    QTest::newRow("a value ending in a backslash keeps its closing quote")
        << head + "user=\"x\\\\\" ip=\"10.0.0.4\" db=\"d\"]" << 16 << 6 << 101 << "2024-05-10 10:00:00"
        << QStringList{"x\\", "10.0.0.4", "d", "", "", ""};
    QTest::newRow("names in any letter case")
        << head + "USER=\"u\" Ip=\"1.2.3.4\" DB=\"d\" objectname=\"o\" NEWOBJECT=\"n\" Reason=\"r\"]" << 16 << 6 << 101
        << "2024-05-10 10:00:00" << QStringList{"u", "1.2.3.4", "d", "o", "n", "r"};
    // These three characters are the bytes of the UTF-8 mark read as single letters. Only
    // ParseLogText looks for a mark, and only at the start of the content, so in a value they
    // stay.
    QTest::newRow("the marks of a byte-order mark are ordinary letters")
        << head + QStringLiteral("user=\"\u00EF\u00BB\u00BFx\" ip=\"a\"]") << 16 << 6 << 101 << "2024-05-10 10:00:00"
        << QStringList{QStringLiteral("\u00EF\u00BB\u00BFx"), "a", "", "", "", ""};
    // "hello" takes the place of the PRI and is no number, so 13 is used: 13 / 8 is facility 1 and
    // 13 % 8 is severity 5. The later fields keep their positions.
    QTest::newRow("no PRI: user-level notice")
        << "hello 1 2024-05-10T10:00:00Z host vadora15 1 7 [kx@2020 user=\"u\"]" << 1 << 5 << 7 << "2024-05-10 10:00:00"
        << QStringList{"u", "", "", "", "", ""};
    // The line splits into four fields, 0 to 3, so asking for field 6 fails. PRI 11 would give
    // severity 3, which 7 replaces, while facility 1 and the time were set earlier and stay.
    QTest::newRow("fewer than seven fields: Debug and why")
        << "<11>1 2024-05-10T10:00:00Z host" << 1 << 7 << 0 << "2024-05-10 10:00:00"
        << QStringList{"", "", "", "", "", "List index out of bounds (6)"};
    // Neither value stops the parser: both become 0, the severity stays 6, and the user after them
    // is still read.
    QTest::newRow("an impossible stamp and an event id that is no number")
        << "<134>1 2024-13-40T25:00:00Z h vadora15 1 x1 [kx@2020 user=\"u\"]" << 16 << 6 << 0 << ""
        << QStringList{"u", "", "", "", "", ""};
    // The id must become 0 and not wrap round to 70000 - 65536 = 4464.
    QTest::newRow("an event id beyond 16 bits") << "<134>1 2024-05-10T10:00:00Z h vadora15 1 70000 [kx@2020]" << 16 << 6
                                                << 0 << "2024-05-10 10:00:00" << QStringList{"", "", "", "", "", ""};
  }
  void ALineFillsItsRow() {
    QFETCH(QString, line);
    QFETCH(int, facility);
    QFETCH(int, severity);
    QFETCH(int, event);
    QFETCH(QString, time);
    QFETCH(QStringList, texts);
    TLogRecord record;
    ParseSyslogLine(line, record);
    // QCOMPARE wants both sides of one type, hence the casts from 16-bit numbers.
    QCOMPARE(int(record.Facility), facility);
    QCOMPARE(int(record.Severity), severity);
    QCOMPARE(int(record.EventID), event);
    QCOMPARE(Stamp(record.Time), time);
    // The outer parentheses keep the macro from taking the commas in the braces as its own.
    QCOMPARE(
        (QStringList{record.User, record.Address, record.Database, record.ObjectName, record.NewObject, record.Reason}),
        texts);
  }

  // Empty and "#" lines take no index; CR LF and LF both end lines.
  void LinesOfAFileGetIndexesInOrder() {
    // The third line is empty only once its CR is removed, and the last has no line break but must
    // still count.
    const QByteArray text = "# written by the server\n"
                            "<134>1 2024-05-10T10:00:00Z h vadora15 1 101 [kx@2020 user=\"first\"]\r\n"
                            "\r\n"
                            "\n"
                            "#<134>1 2024-05-10T10:00:00Z h vadora15 1 101 [kx@2020 user=\"comment\"]\n"
                            "<131>1 2024-05-10T10:00:01Z h vadora15 1 102 [kx@2020 user=\"second\"]";
    const std::vector<TLogRecord> records = ParseLogText(text);
    QCOMPARE(records.size(), std::size_t(2));
    QCOMPARE(records[0].LineIndex, 0);
    QCOMPARE(records[0].User, QString("first"));
    QCOMPARE(records[1].LineIndex, 1);
    QCOMPARE(records[1].User, QString("second"));
    // 131 is 16 * 8 + 3, which shows that the second record came from the last line.
    QCOMPARE(int(records[1].Severity), 3);
  }

  // A byte-order mark decides the encoding; without one the text is UTF-8.
  void ByteOrderMarksAreHonoured_data() {
    QTest::addColumn<QByteArray>("content");
    const QString line = QStringLiteral("<134>1 2024-05-10T10:00:00Z h vadora15 1 101 [kx@2020 user=\"Zo\u00EB\"]\n");
    // The encoders write no mark by default, so the rows below put the bytes in front themselves.
    QStringEncoder little(QStringConverter::Utf16LE);
    QStringEncoder big(QStringConverter::Utf16BE);
    QTest::newRow("UTF-8 without a mark") << line.toUtf8();
    QTest::newRow("UTF-8 with a mark") << QByteArray("\xEF\xBB\xBF") + line.toUtf8();
    QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE") + QByteArray(little(line));
    QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF") + QByteArray(big(line));
  }
  void ByteOrderMarksAreHonoured() {
    QFETCH(QByteArray, content);
    const std::vector<TLogRecord> records = ParseLogText(content);
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].User, QStringLiteral("Zo\u00EB"));
    // A mark left in the text would push "<" off the first place; the PRI would go unread and the
    // severity would be 5.
    QCOMPARE(int(records[0].Severity), 6);
  }

  // No file: nothing read and nothing to report. A FIFO, a folder and a file over the limit are
  // refused before anything is read (a FIFO without a writer would block a plain open).
  void OnlyARegularFileWithinTheLimitIsRead() {
    QTemporaryDir dir;
    const LogFileContents missing = ReadLogFile(dir.filePath("none.log"), 1 << 20);
    QVERIFY(!missing.exists);
    QVERIFY(missing.error.isEmpty());

    const QString fifo = dir.filePath("fifo.log");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const LogFileContents from_fifo = ReadLogFile(fifo, 1 << 20);
    // The name exists although nothing can be read from it, which sets this case apart from the
    // missing file.
    QVERIFY(from_fifo.exists);
    QCOMPARE(from_fifo.error, QString("Not a regular file."));
    QCOMPARE(ReadLogFile(dir.path(), 1 << 20).error, QString("Not a regular file."));

    const QByteArray line = "<134>1 2024-05-10T10:00:00Z h vadora15 1 101 [kx@2020 user=\"u\"]\n";
    // The line is 64 bytes long, so 1048576 / 64 + 1 = 16385 copies make a file just one line over
    // 1 MiB.
    WriteLogFile(dir.filePath("big.log"), line.repeated((1 << 20) / line.size() + 1));
    const LogFileContents big = ReadLogFile(dir.filePath("big.log"), 1 << 20);
    QCOMPARE(big.error, QString("The file is larger than 1 MiB."));
    // The size is checked before reading, so not even the lines that would fit are returned.
    QVERIFY(big.records.empty());
    // The same file under a doubled limit loads whole, so only its size was the reason for the
    // refusal.
    const LogFileContents fits = ReadLogFile(dir.filePath("big.log"), 2 << 20);
    QVERIFY(fits.error.isEmpty());
    QCOMPARE(fits.records.size(), std::size_t((1 << 20) / line.size() + 1));
  }
};

KX_QTEST(LogRecordsTest);

}  // namespace kx

#include "log_records_test.moc"
