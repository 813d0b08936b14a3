/*
 * Runs a given program as a child process, waits for it in a local event loop and shows what it
 * printed in a modal dialog. The path, the start and the exit are checked in that order, and a
 * failure at one of them ends in a message box instead of the dialog. Output is read once, after
 * the process has ended, so the text is a snapshot.
 */
#include "console/app/system_log_viewer.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/base/ui.h"

namespace kx {

namespace {

// The texts of these commands, translated under one context.
struct LogTexts {
  Q_DECLARE_TR_FUNCTIONS(SystemLogViewer)
};

}  // namespace

QStringList SystemLogArguments() {
  return {QStringLiteral("-t"),         QStringLiteral("Kelvane Server 16"), QStringLiteral("-n"),
          QStringLiteral("1000"),       QStringLiteral("--no-pager"),        QStringLiteral("-o"),
          QStringLiteral("short-iso")};
}

void ShowSystemLog(QWidget* parent, const QString& program) {
  const QFileInfo file(program);
  // A bare name would be looked up through the search path, so only an absolute path to an
  // executable file goes on.
  if (!file.isAbsolute() || !file.isFile() || !file.isExecutable()) {
    CurrentUi().information(LogTexts::tr("The system log cannot be shown: %1 is not installed.").arg(program));
    return;
  }
  QProcess process;
  process.setProgram(program);
  process.setArguments(SystemLogArguments());
  process.setProcessChannelMode(QProcess::SeparateChannels);
  // A child that reads its input gets end of file at once instead of waiting on a pipe.
  process.setStandardInputFile(QProcess::nullDevice());
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  // A process that never started emits no finished signal, so this ends the loop in its place.
  // After a crash finished still follows.
  QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) loop.quit();
  });
  process.start();
  // If the start has already failed, quit came before exec and the loop would never end, hence the
  // state check. User input is held back meanwhile.
  if (process.state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (process.error() == QProcess::FailedToStart) {
    CurrentUi().warning(LogTexts::tr("The system log could not be read: %1").arg(process.errorString()));
    return;
  }
  const QString output = QString::fromUtf8(process.readAllStandardOutput());
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    const QString error = QString::fromUtf8(process.readAllStandardError()).trimmed();
    CurrentUi().warning(LogTexts::tr("The system log could not be read: %1").arg(error.isEmpty() ? process.errorString() : error));
    return;
  }

  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("frmSystemLog"));
  dialog.setWindowTitle(LogTexts::tr("System log"));
  dialog.resize(900, 560);
  auto* layout = new QVBoxLayout(&dialog);
  auto* lines = new QPlainTextEdit(&dialog);
  lines->setObjectName(QStringLiteral("memLog"));
  lines->setReadOnly(true);
  lines->setLineWrapMode(QPlainTextEdit::NoWrap);
  lines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  lines->setPlainText(output);
  lines->moveCursor(QTextCursor::End);
  layout->addWidget(lines);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  buttons->setObjectName(QStringLiteral("btnsClose"));
  buttons->button(QDialogButtonBox::Close)->setText(LogTexts::tr("Close"));
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.exec();
}

}  // namespace kx
