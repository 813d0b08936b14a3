// kx_ad_import_load: the Active Directory import wizard over one OU of 10,000 users of a throwaway
// slapd (ldaps on loopback), into a built kx_server started here, Qt offscreen.
//
//   kx_ad_import_load [--users N]
//
// Measured once each, wall time:
//   - the OU's expansion in the explorer: the wizard signed in with the OU as its path, the
//     root's one-level read (every child's class, GUID and account state) and its tree items;
//   - the import: the OU checked and Synchronize clicked, every user read again by its DN and
//     sent as an add-user request (0x16014) by the console's session client, the results listed;
//   - against it, the same add-user requests (the same user documents) sent by the protocol
//     client to a second server of its own, one after the other.
// Printed: seconds and users per second of each, and the ratio import / protocol client (1 is as
// fast: what reading the directory and the console add to the requests themselves).

#include <nlohmann/json.hpp>
#include <signal.h>

#include <QApplication>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/base/console_utilities.h"
#include "console/base/machine_identity.h"
#include "console/base/registry_ini.h"
#include "console/directory/import_ad_wizard.h"
#include "console/session/console_state.h"
#include "console/session/server_loaders.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/deployment.h"
#include "core/base/xml_node.h"
#include "core/client/protocol_client.h"
#include "core/model/user.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/slapd_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kOU = std::string("ou=Bench,") + kx::test::kSlapdSuffix;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "aduser%05d", i);
  return name;
}

// The OU and its users, each with the attributes the import reads.
std::string DirectoryData(int users) {
  std::string ldif = "dn: " + kOU + "\nobjectClass: organizationalUnit\nou: Bench\n\n";
  for (int i = 0; i < users; ++i) {
    std::string guid(16, '\x42');
    guid[12] = static_cast<char>(i >> 24);
    guid[13] = static_cast<char>(i >> 16);
    guid[14] = static_cast<char>(i >> 8);
    guid[15] = static_cast<char>(i);
    const std::string name = Name(i);
    ldif += "dn: cn=" + name + "," + kOU + "\nobjectClass: user\ncn: " + name +
            "\nobjectGUID:: " + kx::test::LdifGuid(guid) + "\nsAMAccountName: " + name +
            "\nuserPrincipalName: " + name + "@corp.test\nmail: " + name +
            "@corp.test\ndepartment: Sales\ndescription: Bench user\n" + "userAccountControl: 512\n\n";
  }
  return ldif;
}

// The user document an add-user request carries, as the import makes it.
std::string UserDocument(int i) {
  const std::string name = Name(i);
  kx::TKVLUserObject user;
  user.SetName(name);
  user.FullName = name;
  user.EMail = name + "@corp.test";
  user.UPN = name + "@corp.test";
  user.SetDepartment("Sales");
  user.SetDescription("Bench user");
  user.WinAuth = true;
  user.AdsSync = true;
  user.SetAuthMode(user.AuthMode() | kx::kAuthModeDirectory);
  user.SetAdsPath("LDAP://cn=" + name + "," + kOU);
  const kx::XmlDocument document = kx::InitTempXML();
  kx::XmlNode element = document.DocumentElement();
  user.SaveToXML(element);
  return element.Xml();
}

void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints")) || message.contains(QLatin1String("XDG_RUNTIME_DIR")) ||
      message.contains(QLatin1String("does not support"))) {
    return;
  }
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

int Run(int users) {
  QTemporaryDir app_data;
  kx::g_AppDataFolder = app_data.path();
  std::printf("kx_ad_import_load: %d users in one OU\n", users);
  const auto slapd_start = Clock::now();
  kx::test::SlapdServer slapd(DirectoryData(users));
  std::printf("slapd loaded in %.1f s\n", Seconds(Clock::now() - slapd_start));

  kx::test::ServerProcess server{KX_SERVER_PROGRAM};
  kx::test::ServerProcess raw_server{KX_SERVER_PROGRAM};
  for (kx::test::ServerProcess* s : {&server, &raw_server}) {
    kx::test::SeedSettingsFile(s->Home(), [](kx::TKVLServerSettingsStorage&) {});
    if (!s->Start()) {
      std::fprintf(stderr, "the server did not start:\n%s\n", s->Output().c_str());
      return 1;
    }
  }
  const std::string password(kx::Deployment().initial_admin_password);

  // The console: logged in, the wizard signed in with the OU as its path.
  kx::ConsoleState state;
  kx::test::RecordingSessionHost host;
  // The main window's refresh mark, which the wizard sets on it while a run imports: no list
  // reload after each add.
  host.refresh_tag = 1;
  kx::SessionClient client(state, host);
  QString admin_password = QString::fromStdString(password);
  client.ProcessLogin("127.0.0.1", QString::number(server.Port()), "admin", admin_password);
  if (!state.LoggedIn) {
    std::fprintf(stderr, "the console's log-in failed\n");
    return 1;
  }
  {
    // The directory server and its certificate authority, read at the Sign In.
    const kx::RegistryIni settings(app_data.filePath("user.ini"));
    settings.write("Directory", "Server", QStringLiteral("127.0.0.1:%1").arg(slapd.LdapsPort()));
    settings.write("Directory", "CAFile", QString::fromStdString(slapd.Pki().ca_certificate.string()));
  }
  kx::TfrmImportAD wizard(client, nullptr, app_data.filePath("user.ini"));
  wizard.show();
  wizard.chkUseSSLforLDAP->setChecked(true);
  wizard.chkScanDeleted->setChecked(false);
  wizard.cbConnection->setEditText(QString::fromStdString(kOU));
  wizard.rbUseThisAccount->setChecked(true);
  wizard.edtUsername->setText(QString::fromUtf8(kx::test::kSlapdBindDN));
  wizard.edtPassword->SetText(QString::fromUtf8(kx::test::kSlapdBindPassword));

  const auto expand_start = Clock::now();
  wizard.NextButton()->click();
  const double expand = Seconds(Clock::now() - expand_start);
  QTreeWidgetItem* root = wizard.vtDirectory->topLevelItem(0);
  if (wizard.CurrentPage() != kx::TfrmImportAD::tsExplorer || root == nullptr || root->childCount() != users) {
    std::fprintf(stderr, "the explorer did not show the OU's %d users\n", users);
    return 1;
  }
  root->setCheckState(0, Qt::Checked);
  wizard.RefreshButtons();
  const auto import_start = Clock::now();
  wizard.NextButton()->click();
  const double import = Seconds(Clock::now() - import_start);
  const int added = wizard.vtImport->topLevelItemCount();
  client.ForceDisconnect();

  // The protocol client: the same add-user requests on its own session.
  std::vector<std::string> documents;
  documents.reserve(static_cast<std::size_t>(users));
  for (int i = 0; i < users; ++i) documents.push_back(UserDocument(i));
  nlohmann::ordered_json text;
  text["token"] = kx::GetMachineToken().toStdString();
  text["code"] = "";
  text["trust"] = "-1";
  text["description"] = kx::GetComputerNameStr().toStdString();
  kx::ProtocolClient raw{30s};
  raw.Connect("127.0.0.1", raw_server.Port());
  raw.ExchangeKeys();
  const kx::TCSDataPacket login = raw.Request(
      kx::MakePacket(kx::kRequestServerManagerLogin, text.dump(), "admin", password));
  if (login.dwResult != kx::kStatusOK) {
    std::fprintf(stderr, "the raw log-in failed: %s\n", login.GetText().c_str());
    return 1;
  }
  const auto raw_start = Clock::now();
  for (int i = 0; i < users; ++i) {
    const kx::TCSDataPacket answer = raw.Request(kx::MakePacket(kx::kRequestAddUser, Name(i), documents[i]));
    if (answer.dwResult != kx::kStatusOK) {
      std::fprintf(stderr, "add-user %d failed: %s\n", i, answer.GetText().c_str());
      return 1;
    }
  }
  const double raw_seconds = Seconds(Clock::now() - raw_start);
  raw.Close();

  std::printf("OU expansion in the explorer (%d children): %.3f s\n", users, expand);
  std::printf("wizard import: %d rows in %.3f s, %.0f users/s\n", added, import, users / import);
  std::printf("protocol client add-user requests: %d in %.3f s, %.0f users/s\n", users, raw_seconds,
              users / raw_seconds);
  std::printf("ratio import / protocol client: %.2f\n", import / raw_seconds);
  return added == users ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int users = 10000;
  if (argc == 3 && std::string(argv[1]) == "--users") {
    users = std::clamp(std::atoi(argv[2]), 1, 100000);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--users N]\n", argv[0]);
    return 2;
  }
  qInstallMessageHandler(QuietOffscreen);
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  try {
    return Run(users);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx_ad_import_load: %s\n", e.what());
    return 1;
  }
}
