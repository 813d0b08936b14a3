/*
 * Turns a connection failure reported in English into text in the console's current language. The
 * message is tried against a table of known forms, each made into a regular expression; the first
 * match yields the name or address and, in some forms, the system's reason. That reason is looked
 * up in a second table and translated by itself, then the parts go into the translated form. A
 * message of no known form, or an unlisted reason, passes through unchanged.
 */
#include "console/session/connection_errors.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace kx {

namespace {

// Must equal the context literal in the QT_TRANSLATE_NOOP entries, or the lookups miss and the
// English source comes back.
constexpr const char* kConnectionErrorsContext = "kx::ConnectionErrors";

QString ConnectionTranslated(const char* source) {
  return QCoreApplication::translate(kConnectionErrorsContext, source);
}

// A form of the protocol client's messages: %1 a name or address, %2 (or a lone %1 marked so)
// the system's reason.
struct ConnectionErrorForm {
  // Serves as both the pattern to match and the translation key, so rewording it affects both.
  const char* english;
  bool reason_in_last = false;
};

// The first match wins: "Cannot resolve %1: %2" must stand before "Cannot resolve %1", whose
// placeholder would take in the reason too and leave it untranslated.
constexpr ConnectionErrorForm kConnectionErrorForms[] = {
    {QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Cannot connect to %1: %2"), true},
    {QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Cannot resolve %1: %2"), true},
    {QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Cannot bind to %1: %2"), true},
    {QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Cannot read the trusted certificates: %1"), true},
    {QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Cannot resolve %1")},
    {QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Invalid local address: %1")},
    {QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Invalid server address: %1")},
    {QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Invalid address to verify: %1")},
    {QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Invalid host name to verify: %1")},
    {QT_TRANSLATE_NOOP("kx::ConnectionErrors", "No server address")},
    {QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Connection timed out")},
    {QT_TRANSLATE_NOOP("kx::ConnectionErrors", "No answer from the server")},
};

// The system's reasons a connection meets most (the C library's and the resolver's texts).
constexpr const char* kConnectionReasons[] = {
    QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Connection refused"),
    QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Connection timed out"),
    QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Connection reset by peer"),
    QT_TRANSLATE_NOOP("kx::ConnectionErrors", "No route to host"),
    QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Network is unreachable"),
    QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Cannot assign requested address"),
    QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Address already in use"),
    QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Permission denied"),
    QT_TRANSLATE_NOOP("kx::ConnectionErrors", "No such file or directory"),
    QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Host not found (authoritative)"),
    QT_TRANSLATE_NOOP("kx::ConnectionErrors", "Host not found (non-authoritative), try again later"),
    QT_TRANSLATE_NOOP("kx::ConnectionErrors", "The query is valid, but it does not have associated data"),
    QT_TRANSLATE_NOOP("kx::ConnectionErrors", "A non-recoverable error occurred during database lookup"),
};

QString ConnectionReason(const QString& reason) {
  for (const char* known : kConnectionReasons) {
    // Compares the whole text, case included; a longer or differently cased reason is not
    // translated.
    if (reason == QLatin1String(known)) return ConnectionTranslated(known);
  }
  return reason;
}

// The form as a pattern: each placeholder any text; a name before a reason may hold ": " (an
// IPv6 address), so the reason is what follows the last one.
QRegularExpression ConnectionErrorPattern(const QString& form) {
  static const QRegularExpression placeholder(QStringLiteral("%[12]"));
  QString pattern = QStringLiteral("^");
  qsizetype at = 0;
  for (auto found = placeholder.globalMatch(form); found.hasNext();) {
    const QRegularExpressionMatch one = found.next();
    // Only the literal text between placeholders is escaped. In "Cannot connect to %1: %2" the
    // first placeholder spans 18 to 20, so the pieces are "Cannot connect to " and ": ", with
    // nothing left after the second.
    pattern += QRegularExpression::escape(form.mid(at, one.capturedStart() - at));
    // The greedy first group makes the split fall at the last ": ": "1::2: Connection refused"
    // gives "1::2" and the reason. Each group needs at least one character.
    pattern += one.captured() == QLatin1String("%1") ? QStringLiteral("(.+)") : QStringLiteral("(.+?)");
    at = one.capturedEnd();
  }
  return QRegularExpression(pattern + QRegularExpression::escape(form.mid(at)) + QLatin1Char('$'));
}

}  // namespace

QString ConnectionErrorText(const std::string& error) {
  const QString text = QString::fromStdString(error);
  for (const ConnectionErrorForm& form : kConnectionErrorForms) {
    const QString english = QString::fromLatin1(form.english);
    const QRegularExpressionMatch match = ConnectionErrorPattern(english).match(text);
    if (!match.hasMatch()) continue;
    const QString shown = ConnectionTranslated(form.english);
    // The number of placeholders in the form: 2, 1, or 0 for fixed texts such as "No server
    // address", where the captured text goes unused.
    const int parts = match.lastCapturedIndex();
    const QString last = form.reason_in_last ? ConnectionReason(match.captured(parts)) : match.captured(parts);
    // Both parts at once: a name that holds "%2" stays as it is.
    if (parts == 2) return shown.arg(match.captured(1), last);
    if (parts == 1) return shown.arg(last);
    return shown;
  }
  return text;
}

}  // namespace kx
