/*
 * Tests that one user cannot run two consoles at once, and that the fallback lock folder is
 * refused when it is not private. The first test holds the lock in this process and starts the
 * real program against the same runtime folder; the second calls ConsoleLockFolder() directly with
 * changed environment variables.
 */
#include "console/app/console_instance.h"

#include <sys/stat.h>

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/build_paths.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

class ConsoleInstanceTest : public QObject {
  Q_OBJECT

private slots:
  void ASecondConsoleEndsSilentlyWhileTheFirstRuns() {
    QTemporaryDir runtime;
    // The first console's lock, held here as the first program would hold it.
    const auto first = SingleInstanceLock::TryAcquire(kConsoleMutexName, runtime.path().toStdString());
    QVERIFY(first.lock != nullptr);
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Sharing this folder makes the two collide; the config and data folders are redirected so
    // that the last check can see whether the program wrote settings.
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.insert("XDG_CONFIG_HOME", runtime.filePath("config"));
    environment.insert("XDG_DATA_HOME", runtime.filePath("data"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    second.start(QString::fromStdString(test::AdminProgram()), {});
    // A failed QVERIFY returns at once, and this then ends a program that is still running.
    const auto stop = qScopeGuard([&second] {
      if (second.state() != QProcess::NotRunning) {
        second.kill();
        second.waitForFinished();
      }
    });
    // Generous for a sanitized start; a console that opened its window never ends by itself.
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardOutput().isEmpty());
    QVERIFY(!QFileInfo::exists(runtime.filePath("config")));
  }

  void TheFallbackFolderIsTheUsersOwnAndClosed() {
    QTemporaryDir temp;
    const QByteArray runtime_before = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmpdir_before = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
      qputenv("XDG_RUNTIME_DIR", runtime_before);
      if (tmpdir_before.isNull()) qunsetenv("TMPDIR");
      else qputenv("TMPDIR", tmpdir_before);
    });
    qunsetenv("XDG_RUNTIME_DIR");
    // temp_directory_path() reads TMPDIR, so the fallback folder is created inside the test's own
    // directory.
    qputenv("TMPDIR", temp.path().toUtf8());
    const auto folder = ConsoleLockFolder();
    QVERIFY(folder.has_value());
    struct stat info {};
    QCOMPARE(::stat(folder->c_str(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0700);
    // Opened to others (as someone else could have left it): refused.
    QCOMPARE(::chmod(folder->c_str(), 0777), 0);
    // mkdir now reports an existing folder, and 0777 & 077 leaves 077, which is not zero.
    QVERIFY(!ConsoleLockFolder().has_value());
    QCOMPARE(::chmod(folder->c_str(), 0700), 0);
    // A link in its place: refused.
    QVERIFY(QDir().rmdir(QString::fromStdString(folder->string())));
    // The target is the user's own private folder, so only the link itself can be the reason for
    // the refusal.
    QVERIFY(QFile::link(temp.path(), QString::fromStdString(folder->string())));
    QVERIFY(!ConsoleLockFolder().has_value());
  }
};

KX_QTEST(ConsoleInstanceTest);

}  // namespace kx

#include "console_instance_test.moc"
