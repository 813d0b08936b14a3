// The console's deployment.ini against a server whose initial transport key was changed: only
// the key the console read from it opens a connection.

#include <QtTest>
#include <fstream>

#include "console/base/console_deployment.h"
#include "core/client/protocol_client.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace kx {

class ConsoleDeploymentAgreementTest : public QObject {
  Q_OBJECT

  // The transport mode's answer under the console's key in force; empty when the server did
  // not answer (it cannot decode the request and drops the connection).
  static std::optional<std::uint32_t> TransportModeStatus(std::uint16_t port) {
    ProtocolClient client(std::chrono::seconds(30));
    client.Connect("127.0.0.1", port);
    client.SetKey(ConsoleDeployment().initial_transport_key, false);
    client.Send(MakePacket(kRequestTransportMode, kDefaultTransportMode));
    TCSDataPacket answer;
    if (client.Read(answer) != ProtocolClient::ReadResult::Packet) return std::nullopt;
    return answer.dwResult;
  }

private slots:
  void cleanup() { SetDeployment(DeploymentSettings{}); }

  void TheConsoleUsesTheServersChangedTransportKey() {
    const std::string ini = "[Deployment]\nInitialTransportKey=" + std::string(64, 'c') + "\n";
    test::ServerProcess server(test::ServerProgram());
    test::WriteFileBytes(server.Home() / "deployment.ini", ini);
    std::filesystem::permissions(server.Home() / "deployment.ini", std::filesystem::perms::owner_read |
                                                                       std::filesystem::perms::owner_write);
    QVERIFY2(server.Start(), server.Output().c_str());

    // Built-in keys: the server cannot read the console.
    std::optional<std::uint32_t> status;
    try {
      status = TransportModeStatus(server.Port());
    } catch (const EProtocolError&) {
    }
    QVERIFY(!status.has_value());

    const test::TempDir machine;
    test::WriteFileBytes(machine.Path() / "deployment.ini", ini);
    std::filesystem::permissions(machine.Path() / "deployment.ini", std::filesystem::perms::owner_read |
                                                                        std::filesystem::perms::owner_write |
                                                                        std::filesystem::perms::others_read);
    LoadConsoleDeployment(QString::fromStdString((machine.Path() / "Kelvane Server 16.ini").string()));
    status = TransportModeStatus(server.Port());
    QVERIFY(status.has_value());
    QCOMPARE(*status, kStatusOK);
  }
};

KX_QTEST(ConsoleDeploymentAgreementTest);

}  // namespace kx

#include "console_deployment_agreement_test.moc"
