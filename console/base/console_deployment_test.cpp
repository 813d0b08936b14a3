/*
 * Checks where the console looks for deployment.ini, which keys it takes from it, and that a file
 * writable by others is refused. Each test gets a fresh folder, and the process-wide settings are
 * put back afterwards so that no test sees another's keys.
 */
#include "console/base/console_deployment.h"

#include <sys/stat.h>

#include <QtTest>

#include "core/base/exceptions.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/temp_dir.h"

namespace kx {

// A machine settings folder of its own; the process's settings back at the built-in ones after
// each test.
class ConsoleDeploymentTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempDir> dir_;
  QString machine_file_;

  // The mode is set after the write, because the umask could strip bits such as the group write
  // bit of 0664 from a new file.
  void WriteDeployment(const std::string& text, unsigned mode) {
    const auto file = dir_->Path() / "deployment.ini";
    test::WriteFileBytes(file, text);
    ::chmod(file.c_str(), mode);
  }

private slots:
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    machine_file_ = QString::fromStdString((dir_->Path() / "Kelvane Server 16.ini").string());
  }
  void cleanup() { SetDeployment(DeploymentSettings{}); }

  void TheFileBesideTheMachineSettingsIsRead() {
    QCOMPARE(ConsoleDeploymentFile(machine_file_), QString::fromStdString((dir_->Path() / "deployment.ini").string()));
    // No file exists yet, so the built-in key must come back without an error.
    QVERIFY(ReadConsoleDeployment(machine_file_).initial_transport_key == deployment::kInitialTransportKey);

    // The console's users must read it: readable by all is fine for the console.
    WriteDeployment("[Deployment]\nStringKey=" + std::string(32, 'a') + "\nInitialTransportKey=" + std::string(64, '5') +
                        "\n",
                    0644);
    LoadConsoleDeployment(machine_file_);
    // Two hex digits make a byte: 32 times "a" is 16 bytes of 0xAA.
    for (const Byte b : ConsoleDeployment().string_key) QCOMPARE(b, Byte{0xaa});
    for (const Byte b : ConsoleDeployment().initial_transport_key) QCOMPARE(b, Byte{0x55});
    // A key the file does not name keeps its built-in value.
    QVERIFY(ConsoleDeployment().empty_password_key == deployment::kEmptyPasswordKey);
  }

  void AFileOthersMayWriteIsRefused() {
    WriteDeployment("[Deployment]\nInitialTransportKey=" + std::string(64, '5') + "\n", 0664);
    QVERIFY_THROWS_EXCEPTION(EKXException, LoadConsoleDeployment(machine_file_));
    QVERIFY(ConsoleDeployment().initial_transport_key == deployment::kInitialTransportKey);
  }
};

KX_QTEST(ConsoleDeploymentTest);

}  // namespace kx

#include "console_deployment_test.moc"
