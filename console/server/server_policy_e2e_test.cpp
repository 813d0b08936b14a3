// The server policies through the main window's command, against the built kx_server: a policy
// that withdraws printing and one entry type reaches a second administrator and a client's rights
// list, and the permission rows follow the cache at once; "Not defined" removes the switch from the
// server; a refusal leaves the cache as the server holds it and shows the server's text; restored
// defaults are sent only through OK; on a mirror the dialog only shows the policy.

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <fstream>
#include <memory>

#include "console/app/console_dialogs.h"
#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/server/server_policy_dialog.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/session/session_client.h"
#include "console/widgets/rights_tables.h"
#include "core/base/deployment.h"
#include "core/base/xml_node.h"
#include "core/client/protocol_client.h"
#include "core/model/policy.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"

namespace kx {

namespace {

constexpr int kPrintRow = 7;
constexpr int kCertificateType = 11;

// The console's main window with the dialog in place, logged in as wendy, a server administrator.
struct Console {
  ConsoleState state;
  std::unique_ptr<MainForm> form;
  std::unique_ptr<test::RequestRecorder> recorder;

  Console(const QString& settings, std::uint16_t port) {
    form = std::make_unique<MainForm>(state, settings);
    RegisterPolicyDialog(form->Dialogs);
    form->show();
    QString password = "wendy-secret";
    form->OnProcessLogin("127.0.0.1", QString::number(port), "wendy", password);
    form->UpdateActions();
    recorder = std::make_unique<test::RequestRecorder>(form->Session());
  }
  ~Console() {
    if (state.LoggedIn) form->Session().ForceDisconnect();
  }

  // Runs the command; edit acts on the dialog and closes it.
  bool Run(const std::function<void(TfrmPolicy&)>& edit) {
    test::ModalDriver driver;
    driver.OnNextModal([&edit](QWidget* modal) { edit(*qobject_cast<TfrmPolicy*>(modal)); });
    form->acServerPolicies->trigger();
    return driver.Done();
  }
};

std::unique_ptr<ProtocolClient> LoggedIn(std::uint16_t port, const std::string& user, const std::string& password,
                                         std::uint32_t login = kRequestServerManagerLogin) {
  auto client = std::make_unique<ProtocolClient>(std::chrono::seconds(30));
  client->Connect("127.0.0.1", port);
  client->ExchangeKeys();
  const TCSDataPacket answer = client->Request(
      MakePacket(login, login == kRequestServerManagerLogin ? "{}" : "", user, password));
  if (answer.dwResult != kStatusOK) throw std::runtime_error("log-in of " + user + " refused: " + answer.GetText());
  return client;
}

std::unique_ptr<ProtocolClient> Administrator(std::uint16_t port) {
  return LoggedIn(port, "admin", std::string(Deployment().initial_admin_password));
}

// The server's default policy element as a second session reads it (90384).
std::string StoredPolicyXml(ProtocolClient& client) {
  const TCSDataPacket answer = client.Request(MakePacket(kRequestGetPolicies));
  if (answer.dwResult != kStatusOK) return {};
  XmlDocument document;
  document.LoadFromString(answer.GetData());
  const XmlNode policies = document.DocumentElement().ChildNode("Policies");
  if (!policies || policies.ChildNodes().empty()) return {};
  return policies.ChildNodes().front().Xml();
}

std::unique_ptr<TKVLPolicyObject> StoredPolicy(ProtocolClient& client) {
  XmlDocument document;
  document.LoadFromString(StoredPolicyXml(client));
  auto policy = std::make_unique<TKVLPolicyObject>();
  policy->LoadFromXML(document.DocumentElement());
  return policy;
}

// Ann's rights line of the team database (0x16002).
std::string AnnsRights(std::uint16_t port) {
  const auto ann = LoggedIn(port, "ann", "ann-secret", kRequestClientLogin);
  const TCSDataPacket answer = ann->Request(MakePacket(kRequestGetDatabaseRights));
  return answer.dwResult == kStatusOK ? answer.GetData() : "refused: " + answer.GetText();
}

// A switch as stored, whether read from a document (text) or set by the dialog (Boolean).
QString Setting(const Variant& value) {
  if (value.IsNull()) return "null";
  return VarToBoolDef(value, false) ? "true" : "false";
}

// A policy as its XML writes it: the same text for the same values, whatever their source.
QString PolicyXml(const TKVLPolicyObject& policy) {
  XmlDocument document;
  XmlNode root = document.CreateDocumentElement("KXServerInfo");
  policy.SaveToXML(root);
  return QString::fromStdString(root.Xml());
}

const RightsRow& PrintRow() {
  for (const RightsRow& row : PermissionRightsTable()) {
    if (row.bit == kRightPrint) return row;
  }
  throw std::logic_error("no print row");
}

// Sets wendy's server roles through a second administrator's session (90130).
bool SetWendysRoles(ProtocolClient& admin, std::uint32_t roles) {
  XmlDocument list;
  list.LoadFromString(admin.Request(MakePacket(kRequestGetClients)).GetData());
  for (XmlNode client : list.DocumentElement().ChildNode("Clients").ChildNodes()) {
    if (client.Attribute("Name").value_or("") != "wendy") continue;
    client.SetAttributeInt("ServerRoles", static_cast<int>(roles));
    const std::string id = client.Attribute("ID").value_or("");
    return admin.Request(MakePacket(kRequestModifyUser, id, client.Xml())).dwResult == kStatusOK;
  }
  return false;
}

}  // namespace

class ServerPolicyE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::ServerProcess> server_;

  QString Settings() const { return home_.filePath("user.ini"); }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    LoadTranslatedStrings();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    const std::filesystem::path storage = test::DefaultStorageDir(server_->Home());
    test::SeedSettingsFile(server_->Home(), [&storage](TKVLServerSettingsStorage& s) {
      test::AddOneUserPerRole(s);
      TKVLUserObject& ann = test::AddPasswordUser(s, "ann", SecureString("ann-secret"));
      TPassFile document;
      document.Passwords.Add().ID = "shared entry";
      TKVLFileObject& file = test::AddStoredDatabase(s, storage, "Team.kvbe", document);
      TKVLAccessRights& rights = file.AccessUsers.Add();
      rights.UserID = ann.ID();
      rights.Attr = kRightAccess | kRightRead;
    });
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() {
    server_.reset();
    g_AppDataFolder.clear();
  }

  // Printing withdrawn and the certificate type unticked: a second session reads both, Ann's
  // rights line loses the print letter, the permission dialog's print row is off at once. Then
  // "Not defined" leaves no print switch on the server.
  void PrintDisabledReachesTheServerAndItsClients() {
    test::UiRecorder ui;
    Console console(Settings(), server_->Port());
    QVERIFY(console.state.LoggedIn);
    QVERIFY(console.form->acServerPolicies->isEnabled());
    const std::string rights_before = AnnsRights(server_->Port());
    QVERIFY2(rights_before.starts_with("Team.kvbe=R") && rights_before.find('P') != std::string::npos,
             rights_before.c_str());

    QString shown_before;
    QVERIFY(console.Run([&shown_before](TfrmPolicy& dialog) {
      shown_before = dialog.SettingBox(kPrintRow)->currentText();
      dialog.SettingBox(kPrintRow)->setCurrentText(TfrmPolicy::DisabledText());
      dialog.chkEntryTypes[kCertificateType]->click();
      dialog.OkButton()->click();
    }));
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(shown_before, QString("Enabled"));
    QCOMPARE(console.recorder->Of(kRequestSetPolicies).size(), std::size_t{1});

    const auto admin = Administrator(server_->Port());
    const auto stored_policy = StoredPolicy(*admin);
    const TKVLPolicyObject& stored = *stored_policy;
    QCOMPARE(Setting(stored.Field(pfAllowPrint)), QString("false"));
    QCOMPARE(stored.InfoClasses(), std::uint32_t{0x7FFFF7FF});
    const std::string rights = AnnsRights(server_->Port());
    QVERIFY2(rights.starts_with("Team.kvbe=R"), rights.c_str());
    QVERIFY2(rights.find('P') == std::string::npos, rights.c_str());
    // The cache took the saved copy: the permission dialog's print row opens disabled.
    QVERIFY(!AllowBoxEnabled(PrintRow(), console.state.Policies.DefaultPolicy(), true));

    QVERIFY(console.Run([](TfrmPolicy& dialog) {
      dialog.SettingBox(kPrintRow)->setCurrentText(TfrmPolicy::NotDefinedText());
      dialog.chkEntryTypes[kCertificateType]->click();
      dialog.OkButton()->click();
    }));
    QCOMPARE(ui.warnings, QStringList());
    const std::string xml = StoredPolicyXml(*admin);
    QVERIFY2(!xml.empty() && xml.find("AllowPrint") == std::string::npos, xml.c_str());
    QVERIFY2(xml.find("InfoClasses=\"2147483647\"") != std::string::npos, xml.c_str());
    QVERIFY(AllowBoxEnabled(PrintRow(), console.state.Policies.DefaultPolicy(), true));
    QCOMPARE(AnnsRights(server_->Port()), rights_before);
  }

  // Another administrator takes the console user's role away before OK: the server's text is
  // shown and the cache keeps the policy the server holds.
  void ARefusalLeavesTheCacheAsTheServerHoldsIt() {
    test::UiRecorder ui;
    Console console(Settings(), server_->Port());
    QVERIFY(console.state.LoggedIn);
    const auto admin = Administrator(server_->Port());
    const std::string before = StoredPolicyXml(*admin);
    const TKVLPolicyFields cached = console.state.Policies.DefaultPolicy().PolicyFields();
    QVERIFY(SetWendysRoles(*admin, 0));
    const auto restore = qScopeGuard([&admin] { SetWendysRoles(*admin, kRoleServerAdmin); });
    QVERIFY(console.form->acServerPolicies->isEnabled());

    QVERIFY(console.Run([](TfrmPolicy& dialog) {
      dialog.SettingBox(kPrintRow)->setCurrentText(TfrmPolicy::DisabledText());
      dialog.upMinPassLength->setValue(40);
      dialog.OkButton()->click();
    }));
    // The server's own refusal text.
    QCOMPARE(ui.warnings, QStringList{"Access denied."});
    QCOMPARE(console.recorder->Of(kRequestSetPolicies).size(), std::size_t{1});
    QVERIFY(console.state.Policies.DefaultPolicy().PolicyFields() == cached);
    QVERIFY(AllowBoxEnabled(PrintRow(), console.state.Policies.DefaultPolicy(), true));
    QCOMPARE(StoredPolicyXml(*admin), before);
  }

  // "Restore default settings" changes nothing until OK: Cancel sends nothing and keeps the
  // cache; OK stores the restore column.
  void RestoredDefaultsAreSentOnlyThroughOk() {
    test::UiRecorder ui;
    Console console(Settings(), server_->Port());
    QVERIFY(console.state.LoggedIn);
    const auto admin = Administrator(server_->Port());
    // A policy away from the defaults first.
    QVERIFY(console.Run([](TfrmPolicy& dialog) {
      dialog.SettingBox(0)->setCurrentText(TfrmPolicy::DisabledText());
      dialog.SettingBox(kPrintRow)->setCurrentText(TfrmPolicy::NotDefinedText());
      dialog.upMinPassLength->setValue(22);
      dialog.chkMustUseSecondPassword->setChecked(true);
      dialog.chkEntryTypes[3]->click();
      dialog.OkButton()->click();
    }));
    QCOMPARE(ui.warnings, QStringList());
    const std::string edited = StoredPolicyXml(*admin);
    const TKVLPolicyFields cached = console.state.Policies.DefaultPolicy().PolicyFields();

    QVERIFY(console.Run([](TfrmPolicy& dialog) {
      dialog.btnRestoreDefault->click();
      dialog.CancelButton()->click();
    }));
    QCOMPARE(console.recorder->Of(kRequestSetPolicies).size(), std::size_t{1});
    QVERIFY(console.state.Policies.DefaultPolicy().PolicyFields() == cached);
    QCOMPARE(StoredPolicyXml(*admin), edited);

    QVERIFY(console.Run([](TfrmPolicy& dialog) {
      dialog.btnRestoreDefault->click();
      dialog.OkButton()->click();
    }));
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(ui.task_dialogs, QStringList());
    QCOMPARE(ui.confirmations, QStringList());
    const auto stored_policy = StoredPolicy(*admin);
    const TKVLPolicyObject& stored = *stored_policy;
    for (const PolicyRightsRow& row : PolicyRightsTable()) {
      QCOMPARE(Setting(stored.Field(row.field)), QString(row.default_enabled ? "true" : "null"));
    }
    QCOMPARE(Setting(stored.Field(pfDictionaryCheck)), QString("true"));
    QCOMPARE(Setting(stored.Field(pfPolicyForce)), QString("true"));
    QCOMPARE(stored.FieldAsInteger(pfPolicyMinLength), 10);
    QCOMPARE(Setting(stored.Field(pfPolicyIncludeAtLeast)), QString("true"));
    QCOMPARE(stored.FieldAsInteger(pfPolicyMinGroups), 3);
    QCOMPARE(stored.FieldAsInteger(pfPolicySelectedGroups), 15);
    QCOMPARE(Setting(stored.Field(pfMustUseSecondPass)), QString("false"));
    QCOMPARE(stored.InfoClasses(), std::uint32_t{0x7FFFFFFF});
    QCOMPARE(PolicyXml(console.state.Policies.DefaultPolicy()), PolicyXml(stored));
  }

  // A mirror takes no policy: the dialog is view-only and its OK sends nothing.
  void OnAMirrorNothingIsSent() {
    test::ServerProcess mirror(test::ServerProgram());
    test::SeedSettingsFile(mirror.Home(), test::AddOneUserPerRole);
    {
      // The principal named is never reached; the mirror role alone matters here.
      std::ofstream ini(mirror.Home() / "kxserver.ini", std::ios::app);
      ini << "[Mirror]\r\nMirrorRole=2\r\nPrincipalAddress=127.0.0.1\r\nPrincipalPort=" << test::FreeLoopbackPort()
          << "\r\n";
    }
    QVERIFY2(mirror.Start(), mirror.Output().c_str());
    test::UiRecorder ui;
    Console console(Settings(), mirror.Port());
    QVERIFY(console.state.LoggedIn);
    QCOMPARE(console.state.MirrorRole, 2);
    QString title;
    bool locked = false;
    QVERIFY(console.Run([&](TfrmPolicy& dialog) {
      title = dialog.windowTitle();
      locked = !dialog.SettingBox(kPrintRow)->isEnabled() && !dialog.chkEntryTypes[0]->isEnabled() &&
               !dialog.btnRestoreDefault->isEnabled() && !dialog.chkboxLowercase->isEnabled();
      dialog.OkButton()->click();
    }));
    QVERIFY(title.endsWith(" - [Read-Only]"));
    QVERIFY(locked);
    QVERIFY(console.recorder->Of(kRequestSetPolicies).empty());
    QCOMPARE(ui.warnings, QStringList());
  }
};

KX_QTEST(ServerPolicyE2ETest);

}  // namespace kx

#include "server_policy_e2e_test.moc"
