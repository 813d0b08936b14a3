// The server control, information, options and policy requests against the real server (no
// listener): who may send them, the documents they answer, what a change leaves in force and on
// disk, and what a bad request leaves alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/base/xml_node.h"
#include "core/model/local_policy.h"
#include "core/model/secret_placeholder.h"
#include "core/model/settings_conversion.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/storage/crypto/protected_string.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "server/core/upkeep/health_warnings.h"
#include "server/handlers/server_control_handlers.h"
#include "server/handlers/server_info_documents.h"
#include "server/handlers/server_options_handlers.h"
#include "tests/support/database_test_server.h"
#include "tests/support/german_locale.h"
#include "tests/support/handler_answer.h"
#include "tests/support/login_users.h"
#include "tests/support/session_test_doubles.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using Handler = bool (*)(HandlerServices&, TKXContext&, TCSDataPacket&);

using AdminRequestAnswer = test::HandlerAnswer;

// Keeps the document's order, so comparing the result with a list checks the order of the elements
// as well as their presence.
std::vector<std::string> ChildNames(const XmlNode& node) {
  std::vector<std::string> names;
  for (const XmlNode& child : node.ChildNodes()) names.push_back(child.NodeName());
  return names;
}

// Calls the request handlers directly with packets built by hand. A test opens sessions as a
// console or as a client, passes one to Run and looks at the answer. It then checks what the
// request left in the options, the settings, the event log, the alerts or the files. Users and
// settings are shared with the server, so most direct access to them goes through the settings
// monitor.
class AdminRequests : public testing::Test {
protected:
  AdminRequests() {
    // Takes the machine out of the warnings: creating a file is reported to work, and free space,
    // memory and folder contents are reported as unknown.
    HealthProbes quiet;
    quiet.can_create_file = [](const fs::path&) { return true; };
    quiet.free_bytes = [](const fs::path&) { return std::optional<std::uint64_t>(); };
    quiet.available_memory = [] { return std::optional<std::uint64_t>(); };
    quiet.folder_files = [](const fs::path&) { return std::optional<FolderFileStats>(); };
    Server().Backups().SetHealthProbes(quiet);
    MonitorGuard guard(t_.Settings().Monitor());
    // SharedOf gives shared ownership of the stored user, so a test can hold on to it after the
    // monitor is released.
    admin_ = t_.Settings().Users.SharedOf(t_.Settings().Users.FindByID(kAdminUserID));
  }

  TdmServer& Server() { return t_.Server(); }

  // The result is the stored user itself and not a copy. Tests set fields such as WinAuth or
  // MustChangePass on it, and the handlers then see them.
  std::shared_ptr<TKVLUserObject> AddUser(const std::string& name, std::uint32_t roles,
                                          const std::string& password = "pw") {
    MonitorGuard guard(t_.Settings().Monitor());
    return t_.Settings().Users.SharedOf(&test::AddPasswordUser(t_.Settings(), name, SecureString(password), roles));
  }

  // Does by hand what the handlers need from a login: a registered session with a client type,
  // bound to a user who is marked connected. Each call adds another session under a new id. The
  // control panel flag sits on the user and not on the session, so the latest call for a user
  // decides it for all of that user's sessions.
  std::shared_ptr<TKXContext> NewSession(const std::shared_ptr<TKVLUserObject>& user, bool console,
                                         const std::string& address = "10.0.0.9") {
    auto context =
        std::make_shared<TKXContext>(++next_id_, address, 4000, std::make_shared<test::RecordingConnection>());
    Server().Sessions().Add(context);
    context->FClientType = console ? kRequestServerManagerLogin : kRequestClientLogin;
    Server().Sessions().SetClient(*context, user);
    MonitorGuard guard(t_.Settings().Monitor());
    user->SetControlPanel(console);
    user->SetConnected(true);
    return context;
  }
  // Each call opens another session. A test that has to check or remove its console session must
  // therefore keep the returned pointer.
  std::shared_ptr<TKXContext> Console() { return NewSession(admin_, true); }

  AdminRequestAnswer Run(Handler handler, const std::shared_ptr<TKXContext>& session, std::uint32_t code,
             const std::string& text = {}, const std::string& data = {}, const std::string& data2 = {}) {
    // The stores' read lock is held for the whole handler call. Tests that read a policy from the
    // stores take the lock themselves, after Run has returned.
    StoresReadLock stores(Server().Stores());
    return test::RunOnPacket(handler, Server(), *session, test::RequestPacket(code, text, data, data2));
  }

  XmlDocument Parse(const std::string& text) {
    XmlDocument document;
    document.LoadFromString(text);
    return document;
  }

  // Uses EXPECT because ASSERT works only in functions that return void. After a failed fetch the
  // failure is reported and the answer is still parsed.
  XmlDocument Options() {
    const AdminRequestAnswer a = Run(HandleGetServerConfig, Console(), kRequestGetServerConfig);
    EXPECT_TRUE(a.ok) << a.text;
    return Parse(a.data);
  }

  // Wraps a fragment in the two outer elements of an options document. The fragment need only hold
  // the attributes to change, for example one Server element with Language="2".
  AdminRequestAnswer SaveOptions(const std::string& inner) {
    return Run(HandleSetServerOptions, Console(), kRequestSetServerOptions, {},
               "<KXServerInfo><ServerOptions>" + inner + "</ServerOptions></KXServerInfo>");
  }

  // Looks through all events so far, so it shows that such a line exists and not which request
  // wrote it.
  bool Logged(std::uint16_t event, int severity) {
    for (const auto& e : t_.SysLogEvents()) {
      if (e.event_id == event && e.severity == severity) return true;
    }
    return false;
  }

  // Declared first and so destroyed last: the shared user below is let go while the server still
  // exists.
  test::DatabaseTestServer t_;
  std::shared_ptr<TKVLUserObject> admin_;
  std::uint64_t next_id_ = 0;
};

// ---- the console's full fetch ---------------------------------------------------------------

TEST_F(AdminRequests, FullFetchHoldsTheSectionsTheRolesAllow) {
  struct Case {
    const char* name;
    std::uint32_t roles;
    std::vector<std::string> sections;
  };
  // The narrower roles get a part of this list in the same order. A user administrator, for
  // example, gets ServerInfo, Groups and Clients, but neither PasswordFiles nor Policies.
  const std::vector<std::string> everything = {"ServerInfo", "ServerOptions", "PasswordFiles", "Groups",
                                               "Clients",    "Policies",      "Alerts",        "AzureTenants"};
  const Case cases[] = {
      {"super", kRoleSuperAdmin, everything},
      {"sa", kRoleServerAdmin, everything},
      {"da", kRoleDBAdmin, {"ServerInfo", "PasswordFiles", "Groups", "Clients", "Policies"}},
      {"ua", kRoleUserAdmin, {"ServerInfo", "Groups", "Clients"}},
      {"lr", kRoleLogReader, {"ServerInfo"}},
  };
  for (const Case& c : cases) {
    // Roles belong to the user, so each case adds a user of its own, named after the case.
    const auto user = AddUser(c.name, c.roles);
    const AdminRequestAnswer a = Run(HandleGetServerConfig, NewSession(user, true), kRequestGetServerConfig);
    ASSERT_TRUE(a.ok) << c.name << ": " << a.text;
    EXPECT_EQ(ChildNames(Parse(a.data).DocumentElement()), c.sections) << c.name;
  }
}

// ---- server information ---------------------------------------------------------------------

TEST_F(AdminRequests, ServerInfoShowsWarningsPauseAndActiveUsers) {
  // One user with two client sessions. The document is expected to show one active user, so users
  // are counted and not sessions, and the console session that asks is not counted either.
  const auto user = AddUser("twice", 0);
  NewSession(user, false, "127.0.0.1");
  NewSession(user, false, "127.0.0.2");
  // Fetches anew on each call, which lets the last check see the paused state that is set in
  // between.
  const auto info = [&] {
    const AdminRequestAnswer a = Run(HandleGetServerInfo, Console(), kRequestGetServerInfo);
    EXPECT_TRUE(a.ok) << a.text;
    return Parse(a.data);
  };
  {
    const XmlDocument doc = info();
    const XmlNode section = doc.DocumentElement().ChildNode("ServerInfo");
    EXPECT_EQ(ChildNames(section), (std::vector<std::string>{"Warnings", "Users", "Server", "Files"}));
    // The probes are quiet; what is left are the checks of the settings (the test server keeps
    // the initial administrator password), line for line.
    std::vector<std::string> lines;
    for (const XmlNode& w : section.ChildNode("Warnings").ChildNodes()) lines.push_back(w.Text());
    // Compared with what the server itself reports and not with fixed texts, so the test need not
    // know which warnings the settings give.
    EXPECT_EQ(lines, Server().UpdateWarnings());
    EXPECT_EQ(section.ChildNode("Users").Attribute("Active"), "1");
    const XmlNode s = section.ChildNode("Server");
    EXPECT_EQ(s.AttributeNames(), (std::vector<std::string>{"Version", "Paused", "StartedAt", "CompID", "LogFileName",
                                                            "Port", "Address", "MirrorRole", "MirrorStatus"}));
    EXPECT_EQ(s.Attribute("Paused"), "false");
    // A comma would be a decimal separator taken from the locale.
    EXPECT_EQ(s.Attribute("StartedAt")->find(','), std::string::npos);
  }
  // Sets the state directly, without the pause request; only its way into the document is tested
  // here.
  Server().SwapPaused(true);
  EXPECT_EQ(info().DocumentElement().ChildNode("ServerInfo").ChildNode("Server").Attribute("Paused"), "true");
}

TEST_F(AdminRequests, StartedAtKeepsADotWhateverTheLocale) {
  test::ScopedGermanLocale german;
  if (!german.Active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  // A start gives a day number with a fraction.
  Server().StartServer();
  // Kept in a variable because the session has to be removed again before the server stops.
  const auto console = Console();
  const AdminRequestAnswer a = Run(HandleGetServerInfo, console, kRequestGetServerInfo);
  Server().Sessions().Remove(*console);  // the stop waits for the sessions to end
  Server().StopServer();
  // Checked only after StopServer, because a failed ASSERT leaves the test at once and would skip
  // the stop.
  ASSERT_TRUE(a.ok) << a.text;
  const XmlDocument doc = Parse(a.data);
  const auto started = doc.DocumentElement().ChildNode("ServerInfo").ChildNode("Server").Attribute("StartedAt");
  // The dot is required as well, since a day number without a fraction would have no comma either
  // and would prove nothing.
  EXPECT_NE(started->find('.'), std::string::npos) << *started;
  EXPECT_EQ(started->find(','), std::string::npos) << *started;
}

// ---- options ----------------------------------------------------------------------------------

TEST_F(AdminRequests, OptionsListTheAttributesInOrderWithSecretsHidden) {
  {
    // The block lets go of the monitor before the request runs.
    MonitorGuard guard(t_.Settings().Monitor());
    t_.Settings().SMTPSettings.SMTPPassword = SecureString("smtp-secret");
  }
  const XmlDocument doc = Options();
  const XmlNode options = doc.DocumentElement().ChildNode("ServerOptions");
  EXPECT_EQ(ChildNames(options), (std::vector<std::string>{"Server", "LogFile", "Backup", "SMTP", "SSL", "REST"}));
  const std::vector<std::string> server = options.ChildNode("Server").AttributeNames();
  // The count together with the first and last names pins the list without spelling it out. Adding
  // an attribute to the Server element means changing this number.
  EXPECT_EQ(server.size(), 38u);
  EXPECT_EQ(server.front(), "Language");
  EXPECT_EQ(server.back(), "WebSocketDefMode");
  EXPECT_EQ(options.ChildNode("SMTP").AttributeNames(),
            (std::vector<std::string>{"SMTPServer", "SMTPPort", "SMTPAccount", "SMTPPassword", "SenderEMail",
                                      "SenderName", "AuthenticationType", "UseSSL", "UseTLS", "SSLVersion"}));
  // A stored password is shown as the placeholder and one that is not set as an empty string, so
  // the reader learns whether there is a password but not what it is.
  EXPECT_EQ(options.ChildNode("SMTP").Attribute("SMTPPassword"), std::string(kSecretPlaceholder));
  EXPECT_EQ(options.ChildNode("SSL").Attribute("SSLKeyFilePassword"), "");
  // Searches the whole document, so the secret would also be found under an attribute not checked
  // above.
  EXPECT_EQ(doc.SaveToString().find("smtp-secret"), std::string::npos);
}

TEST_F(AdminRequests, APlaceholderKeepsTheStoredPasswordAnyOtherValueReplacesIt) {
  {
    MonitorGuard guard(t_.Settings().Monitor());
    t_.Settings().SMTPSettings.SMTPPassword = SecureString("smtp-secret");
  }
  // The console sends back what it read.
  Server().Options().Update([](ServerOptions& o) { o.PortNumber = 25016; });
  const XmlDocument doc = Options();
  // The fetch answers with several sections. Only ServerOptions is cut out and given a new root,
  // the same form that SaveOptions builds.
  const std::string whole =
      "<KXServerInfo>" + doc.DocumentElement().ChildNode("ServerOptions").Xml() + "</KXServerInfo>";
  const AdminRequestAnswer round_trip = Run(HandleSetServerOptions, Console(), kRequestSetServerOptions, {}, whole);
  ASSERT_TRUE(round_trip.ok) << round_trip.text;
  {
    // What must be left is the secret itself; a handler that stored each value as sent would have
    // put the placeholder text here.
    MonitorGuard guard(t_.Settings().Monitor());
    EXPECT_EQ(t_.Settings().SMTPSettings.SMTPPassword.view(), "smtp-secret");
  }
  ASSERT_TRUE(SaveOptions(R"(<SMTP SMTPPassword="new-secret"/>)").ok);
  MonitorGuard guard(t_.Settings().Monitor());
  EXPECT_EQ(t_.Settings().SMTPSettings.SMTPPassword.view(), "new-secret");
}

TEST_F(AdminRequests, OneAttributeChangesOnlyItsOption) {
  // A copy by value, so the save below cannot change it. It serves as the base of the expected
  // options.
  const ServerOptions before = *Server().CurrentOptions();
  const AdminRequestAnswer a = SaveOptions(R"(<Server Language="2"/>)");
  ASSERT_TRUE(a.ok) << a.text;
  // Changing one field of the old options and comparing the whole struct makes the test fail if
  // any other compared option moved along with Language.
  ServerOptions expected = before;
  expected.Language = 2;
  // The change has to arrive in several places: the options in force, the server's language,
  // kxserver.ini, an informational event 617 and an alert.
  EXPECT_EQ(*Server().CurrentOptions(), expected);
  EXPECT_EQ(Server().Language(), 2);
  EXPECT_NE(test::ReadFileBytes(t_.Home() / "kxserver.ini").find("Language=2"), std::string::npos);
  EXPECT_TRUE(Logged(617, kSeverityInformational));
  ASSERT_FALSE(t_.Alerts().empty());
  EXPECT_EQ(t_.Alerts().back().type, taServerOptionsModified);
}

TEST_F(AdminRequests, ClampsAndTheCredentialsRule) {
  // The expected values follow from two lower limits, 60 for the synchronisations and 10 for the
  // disconnect. So 5 and 59 become 60, 0 and 9 become 10, and 61, 70, 120 and 11 stay. A
  // disconnect interval of 0 is raised like any other low value and does not mean "off".
  struct Case {
    const char* attributes;
    int ad, azure, disconnect;
  };
  // (The timers keep the two synchronisations apart: equal intervals move Azure's by 30.)
  const Case cases[] = {
      {R"(AutoSyncIntervalAD="5" AutoSyncIntervalAzure="120" AutoDisconnectClientsInterval="0")", 60, 120, 10},
      {R"(AutoSyncIntervalAD="120" AutoSyncIntervalAzure="59" AutoDisconnectClientsInterval="9")", 120, 60, 10},
      {R"(AutoSyncIntervalAD="61" AutoSyncIntervalAzure="70" AutoDisconnectClientsInterval="11")", 61, 70, 11},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SaveOptions(std::string("<Server ") + c.attributes + "/>").ok) << c.attributes;
    const auto o = Server().CurrentOptions();
    EXPECT_EQ(o->AutoSyncInterval, c.ad) << c.attributes;
    EXPECT_EQ(o->AutoSyncIntervalAzure, c.azure) << c.attributes;
    EXPECT_EQ(o->AutoDisconnectClientsInterval, c.disconnect) << c.attributes;
  }
  // Switching off both ways of signing in is not refused, but UseCredentials is still true
  // afterwards, so the two are never both off.
  ASSERT_TRUE(SaveOptions(R"(<Server UseCredentials="false" UseSingleSignOn="false"/>)").ok);
  MonitorGuard guard(t_.Settings().Monitor());
  EXPECT_TRUE(t_.Settings().UseCredentials);
}

TEST_F(AdminRequests, AValueOfTheWrongFormChangesNothing) {
  // Each fragment holds the valid change Language="2" in front of the bad value, so a handler that
  // applied values while reading would be caught. "x5" is not a number, 70000 is above the highest
  // port, 65535, and "yes" is not taken as a truth value. The last fragment has its bad value in a
  // second element, next to a valid server name.
  const char* cases[] = {
      R"(<Server Language="2" FailedLogins="x5"/>)",
      R"(<Server Language="2" PortNumber="70000"/>)",
      R"(<Server Language="2" AutoSyncAD="yes"/>)",
      R"(<Server Language="2"/><SMTP SMTPPort="0" SMTPServer="mail"/>)",
  };
  const ServerOptions before = *Server().CurrentOptions();
  for (const char* inner : cases) {
    const AdminRequestAnswer a = SaveOptions(inner);
    EXPECT_FALSE(a.ok) << inner;
    EXPECT_EQ(a.result, kStatusFailed);
    EXPECT_EQ(*Server().CurrentOptions(), before) << inner;
    MonitorGuard guard(t_.Settings().Monitor());
    // These two values are read from the settings storage and not from ServerOptions, so the
    // comparison above would not notice a change that was half applied there.
    EXPECT_EQ(t_.Settings().FailedLogins, 3);
    EXPECT_EQ(t_.Settings().SMTPSettings.SMTPServer, "");
  }
  // The first text is not XML at all; the second is well formed but has no ServerOptions element.
  for (const char* bad : {"not xml", "<KXServerInfo/>"}) {
    EXPECT_FALSE(Run(HandleSetServerOptions, Console(), kRequestSetServerOptions, {}, bad).ok) << bad;
  }
}

// Every refusal leaves the options in force, kxserver.ini and the Cert folder as they were, and
// its answer names the folder or file that cannot be used.
TEST_F(AdminRequests, UnusableFoldersAndTLSFilesRefuseTheOptions) {
  const test::TestPki pki = test::MakeTestPki(t_.Home() / "pki");
  // A plain file put where a folder is wanted: neither the file itself nor a path below it can
  // serve as a folder.
  const fs::path file = t_.Home() / "plain-file";
  std::ofstream(file) << "x";
  const fs::path folder = t_.Home() / "pki";
  const std::string p12 = pki.server_p12.string(), key = pki.server_key.string();
  const std::string certificate = pki.server_certificate.string();
  // Builds an SSL element with TLS switched on. Without a third argument the password is the
  // placeholder, which asks the server to keep the pass phrase it has stored.
  const auto ssl = [](const std::string& key_file, const std::string& certificate_file,
                      const std::string& password = std::string(kSecretPlaceholder)) {
    return R"(<SSL UseServerSSL="true" SSLKeyFile=")" + key_file + R"(" SSLCertFile=")" + certificate_file +
           R"(" SSLKeyFilePassword=")" + password + R"("/>)";
  };
  // Goes along with each bad folder. The folder is then the only reason for a refusal, and the
  // look at Cert shows that good TLS files are not installed when another part of the document is
  // refused.
  const std::string valid_ssl = ssl(key, certificate);
  struct Case {
    std::string inner;
    std::string named;  // the folder or file the answer names
  };
  // The first four cases spoil the storage, log or backup folder. The others spoil TLS files: a
  // missing key, a folder given as certificate, a certificate that does not belong to the key, a
  // wrong pass phrase and a missing REST key. For a key and certificate that do not match, the
  // answer names the key file. Each case also carries Language="2", which must not take effect.
  const Case cases[] = {
      {R"(<Server Language="2" StorageDir=")" + file.string() + R"("/>)" + valid_ssl, file.string()},
      {R"(<Server Language="2" StorageDir=")" + (file / "DB").string() + R"("/>)" + valid_ssl,
       (file / "DB").string()},
      {R"(<Server Language="2"/><LogFile LogFileFolder=")" + file.string() + R"("/>)" + valid_ssl, file.string()},
      {R"(<Server Language="2"/><Backup BackupsFolder=")" + (file / "b").string() + R"("/>)" + valid_ssl,
       (file / "b").string()},
      {R"(<Server Language="2"/>)" + ssl((folder / "missing.key").string(), certificate),
       (folder / "missing.key").string()},
      {R"(<Server Language="2"/>)" + ssl(key, folder.string()), folder.string()},
      {R"(<Server Language="2"/>)" + ssl(key, pki.ca_certificate.string()), key},
      {R"(<Server Language="2"/>)" + ssl(p12, p12, "not the pass phrase"), p12},
      {R"(<Server Language="2"/><REST UseSSLforREST="true" SSLKeyFileREST=")" + (folder / "none.key").string() +
           R"(" SSLCertFileREST=")" + certificate + R"("/>)",
       (folder / "none.key").string()},
  };
  // Maps file names to contents, so comparing two maps shows files that were added, removed or
  // changed. With the error code a missing folder gives an empty map instead of an exception.
  const auto cert_folder = [&] {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(t_.Home() / "Cert", ec)) {
      files[entry.path().filename().string()] = test::ReadFileBytes(entry.path());
    }
    return files;
  };
  // One accepted document first, so that kxserver.ini and Cert hold something to keep.
  const AdminRequestAnswer first = SaveOptions(R"(<Server Language="1"/>)" + valid_ssl);
  ASSERT_TRUE(first.ok) << first.text;
  const ServerOptions before = *Server().CurrentOptions();
  const std::string ini = test::ReadFileBytes(t_.Home() / "kxserver.ini");
  // Without this check and the one on the certificates, the comparisons in the loop could pass by
  // matching nothing with nothing.
  ASSERT_FALSE(ini.empty());
  const auto certs = cert_folder();
  ASSERT_FALSE(certs.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    const AdminRequestAnswer a = SaveOptions(c.inner);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.result, kStatusFailed);
    // The quotes ask for the exact path: where plain-file/DB was sent, an answer naming only
    // plain-file does not pass.
    EXPECT_NE(a.text.find("\"" + c.named + "\""), std::string::npos) << a.text;
    EXPECT_TRUE(*Server().CurrentOptions() == before);
    EXPECT_EQ(test::ReadFileBytes(t_.Home() / "kxserver.ini"), ini);
    EXPECT_TRUE(cert_folder() == certs);
    EXPECT_TRUE(Logged(617, kSeverityError));  // the options request's failure line
  }
  // Entries with this prefix must not stay behind in the home folder after the refusals. The paths
  // are collected so that a failure can show one; front() is not reached on an empty list, because
  // gtest evaluates the message only when the check fails.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(t_.Home())) {
    if (entry.path().filename().string().starts_with(".kx-tls-check")) left.push_back(entry.path().string());
  }
  EXPECT_TRUE(left.empty()) << left.front();

  // The PKCS#12 file with its pass phrase is taken; sent back with the placeholder, the stored
  // pass phrase opens it again.
  const AdminRequestAnswer taken = SaveOptions(R"(<Server Language="2"/>)" + ssl(p12, p12, test::kTestPassPhrase));
  ASSERT_TRUE(taken.ok) << taken.text;
  EXPECT_EQ(Server().CurrentOptions()->Language, 2);
  // The same path is given twice because one PKCS#12 file holds both the key and the certificate.
  const AdminRequestAnswer again = SaveOptions(ssl(p12, p12));
  EXPECT_TRUE(again.ok) << again.text;
}

TEST_F(AdminRequests, OptionsAreRefusedOnAMirror) {
  // The role is set directly in the options, not through a request, since the options request is
  // the thing to be refused.
  Server().Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });
  const AdminRequestAnswer a = SaveOptions(R"(<Server Language="2"/>)");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, SysErrorMessage(ERROR_NOT_SUPPORTED));
  // Language is still 1, its value before the request, so the refusal came before anything was
  // applied.
  EXPECT_EQ(Server().CurrentOptions()->Language, 1);
}

// ---- control ----------------------------------------------------------------------------------

TEST_F(AdminRequests, PauseClosesClientSessionsOnlyAndAnswersFiveTheSecondTime) {
  // This one session sends all four requests, so it must outlive the pause; a console cut off by
  // its own pause could not ask to continue.
  const auto console = Console();
  const auto user = AddUser("client", 0);
  const auto c1 = NewSession(user, false);
  const auto c2 = NewSession(AddUser("other", 0), false);
  const AdminRequestAnswer first = Run(HandlePauseServer, console, kRequestPauseServer);
  EXPECT_TRUE(first.ok) << first.text;
  EXPECT_EQ(first.result, kStatusOK);
  EXPECT_TRUE(Server().Paused());
  EXPECT_TRUE(console->Connection().Connected());
  EXPECT_FALSE(c1->Connection().Connected());
  EXPECT_FALSE(c2->Connection().Connected());
  // Asking for a state the server is already in answers kStatusPaused, for a second continue just
  // as for a second pause. The value therefore says that nothing changed and not that the server
  // is paused; Paused() tells the state.
  EXPECT_EQ(Run(HandlePauseServer, console, kRequestPauseServer).result, kStatusPaused);
  EXPECT_EQ(Run(HandleContinueServer, console, kRequestContinueServer).result, kStatusOK);
  EXPECT_EQ(Run(HandleContinueServer, console, kRequestContinueServer).result, kStatusPaused);
  EXPECT_FALSE(Server().Paused());
}

TEST_F(AdminRequests, LogFileNameForLogReadersNotForDatabaseAdministrators) {
  const AdminRequestAnswer reader = Run(HandleGetLogFileName, NewSession(AddUser("lr", kRoleLogReader), true),
                            kRequestGetLogFileName);
  EXPECT_TRUE(reader.ok) << reader.text;
  EXPECT_EQ(reader.text, Server().Logger().CurrentFileName().string());
  // This user also has a console session, so the refusal comes from the role and not from the kind
  // of client.
  const AdminRequestAnswer da = Run(HandleGetLogFileName, NewSession(AddUser("da", kRoleDBAdmin), true), kRequestGetLogFileName);
  EXPECT_FALSE(da.ok);
  EXPECT_EQ(da.text, SysErrorMessage(ERROR_ACCESS_DENIED));
}

// ---- own password -------------------------------------------------------------------------------

TEST_F(AdminRequests, OwnPasswordChange) {
  const auto user = AddUser("changer", 0, "old-pw");
  {
    MonitorGuard guard(t_.Settings().Monitor());
    user->PassHash = AsciiUpper(user->PassHash);  // an upper-case stored hash is accepted
    user->MustChangePass = true;
  }
  const auto session = NewSession(user, false);
  const TKey256 key_before = user->Key();
  // The request's text is the protected current password, a line feed and the protected new one.
  const auto change = [&](const std::string& current, const std::string& fresh) {
    return Run(HandleChangeMasterPassword, session, kRequestChangeMasterPassword,
               ProtectString(current) + "\n" + ProtectString(fresh));
  };
  const AdminRequestAnswer wrong = change("nope", "new-pw");
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.text, SysErrorMessage(ERROR_WRONG_PASSWORD));
  // A refused change leaves the key alone; the same saved key is used at the end to show that an
  // accepted change replaces it.
  EXPECT_EQ(user->Key(), key_before);
  // Without the line feed there is no new password. The current one is right here, yet the answer
  // is the same as for a wrong one.
  const AdminRequestAnswer no_feed =
      Run(HandleChangeMasterPassword, session, kRequestChangeMasterPassword, ProtectString("old-pw"));
  EXPECT_EQ(no_feed.text, SysErrorMessage(ERROR_WRONG_PASSWORD));

  const AdminRequestAnswer ok = change("old-pw", "new-pw");
  ASSERT_TRUE(ok.ok) << ok.text;
  // The passwords came in the text part, and the answer's text is empty, so they are not sent
  // back.
  EXPECT_EQ(ok.text, "");
  MonitorGuard guard(t_.Settings().Monitor());
  // The stored hash was upper-cased above; after the change it must equal PasswordHash of the new
  // password exactly.
  EXPECT_EQ(user->PassHash, PasswordHash(SecureString("new-pw")));
  EXPECT_FALSE(user->MustChangePass);
  EXPECT_NE(user->Key(), key_before);
}

TEST_F(AdminRequests, OwnPasswordRefusals) {
  const auto windows = AddUser("win", 0);
  {
    MonitorGuard guard(t_.Settings().Monitor());
    windows->WinAuth = true;
  }
  // In the proper form and, for the two users added in this test, with the right current password.
  // Their refusals thus come from the account or the server's role and not from the password
  // check.
  const std::string text = ProtectString("pw") + "\n" + ProtectString("x");
  EXPECT_EQ(Run(HandleChangeMasterPassword, Console(), kRequestChangeMasterPassword, text).text,
            SysErrorMessage(ERROR_ACCOUNT_RESTRICTION));
  EXPECT_EQ(Run(HandleChangeMasterPassword, NewSession(windows, false), kRequestChangeMasterPassword, text).text,
            SysErrorMessage(ERROR_ACCOUNT_RESTRICTION));
  // Set only after the first two requests, which have to reach the account check. The last user is
  // an ordinary one, so only the mirror role can refuse it.
  Server().Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });
  const auto on_mirror = NewSession(AddUser("m", 0), false);
  EXPECT_EQ(Run(HandleChangeMasterPassword, on_mirror, kRequestChangeMasterPassword, text).text,
            SysErrorMessage(ERROR_NOT_SUPPORTED));
}

// ---- policies -----------------------------------------------------------------------------------

TEST_F(AdminRequests, DefaultPolicyReadAndWrite) {
  const AdminRequestAnswer read = Run(HandleGetPolicies, Console(), kRequestGetPolicies);
  ASSERT_TRUE(read.ok) << read.text;
  EXPECT_EQ(ChildNames(Parse(read.data).DocumentElement()), (std::vector<std::string>{"Policies"}));
  // An empty document has no root element and is answered as invalid data.
  const AdminRequestAnswer no_root = Run(HandleSetPolicies, Console(), kRequestSetPolicies, {}, "");
  EXPECT_EQ(no_root.text, SysErrorMessage(ERROR_INVALID_DATA));
  // The console writes the policy's attributes onto its root.
  XmlDocument sent = Parse(read.data);
  XmlNode policy = sent.DocumentElement().ChildNode("Policies").ChildNode("Policy");
  XmlDocument request;
  XmlNode root = request.CreateDocumentElement("KXServerInfo");
  // In the answer these attributes sit on a Policy element inside Policies, so they have to be
  // moved over one by one.
  for (const std::string& name : policy.AttributeNames()) root.SetAttribute(name, *policy.Attribute(name));
  const AdminRequestAnswer write = Run(HandleSetPolicies, Console(), kRequestSetPolicies, {}, request.SaveToString());
  EXPECT_TRUE(write.ok) << write.text;
  // The policy was sent back as it was read, yet the write is still logged and still raises an
  // alert.
  EXPECT_TRUE(Logged(604, kSeverityInformational));
  ASSERT_FALSE(t_.Alerts().empty());
  EXPECT_EQ(t_.Alerts().back().type, taServerPolicyModified);

  // On a mirror only the write is refused; the same policy can still be read.
  Server().Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });
  EXPECT_EQ(Run(HandleSetPolicies, Console(), kRequestSetPolicies, {}, request.SaveToString()).text,
            SysErrorMessage(ERROR_NOT_SUPPORTED));
  EXPECT_TRUE(Run(HandleGetPolicies, Console(), kRequestGetPolicies).ok);
}

// A database administrator reads the policies its permissions depend on, and changes none.
TEST_F(AdminRequests, DatabaseAdministratorsReadThePoliciesOnly) {
  // Takes just the Policies element as text, so the answers of two different requests can be
  // compared directly.
  const auto section = [&](const AdminRequestAnswer& a) {
    EXPECT_TRUE(a.ok) << a.text;
    return Parse(a.data).DocumentElement().ChildNode("Policies").Xml();
  };
  const auto server_admin = NewSession(AddUser("sa", kRoleServerAdmin), true);
  const auto database_admin = NewSession(AddUser("da", kRoleDBAdmin), true);
  const auto user_admin = NewSession(AddUser("ua", kRoleUserAdmin), true);
  // The server administrator's full fetch is the yardstick: the database administrator must get
  // the same text from the full fetch and from the policies request.
  const std::string expected = section(Run(HandleGetServerConfig, server_admin, kRequestGetServerConfig));
  // Makes sure that there is a policy to compare, since sections without one would match each
  // other too.
  ASSERT_NE(expected.find("<Policy "), std::string::npos) << expected;
  EXPECT_EQ(section(Run(HandleGetServerConfig, database_admin, kRequestGetServerConfig)), expected);
  EXPECT_EQ(section(Run(HandleGetPolicies, database_admin, kRequestGetPolicies)), expected);

  XmlDocument request;
  XmlNode root = request.CreateDocumentElement("KXServerInfo");
  const XmlDocument policies = Parse(expected);
  const XmlNode policy = policies.DocumentElement().ChildNode("Policy");
  for (const std::string& name : policy.AttributeNames()) root.SetAttribute(name, *policy.Attribute(name));
  // The document is built from the policy just read, in the form the previous test has accepted,
  // so the role is what refuses it.
  EXPECT_EQ(Run(HandleSetPolicies, database_admin, kRequestSetPolicies, {}, request.SaveToString()).text,
            SysErrorMessage(ERROR_ACCESS_DENIED));
  // A user administrator is refused when asking for the policies alone, while the full fetch
  // succeeds and leaves the section out.
  EXPECT_EQ(Run(HandleGetPolicies, user_admin, kRequestGetPolicies).text, SysErrorMessage(ERROR_ACCESS_DENIED));
  const AdminRequestAnswer user_admin_config = Run(HandleGetServerConfig, user_admin, kRequestGetServerConfig);
  ASSERT_TRUE(user_admin_config.ok) << user_admin_config.text;
  EXPECT_TRUE(Parse(user_admin_config.data).DocumentElement().ChildNode("Policies").IsNull());
}

TEST_F(AdminRequests, LocalPolicyFetchCarriesTheClientsTokenAndRestoresTheAdminHash) {
  const auto session = NewSession(AddUser("client", 0), false);
  // The two request codes go to the same handler and must carry the same token.
  const AdminRequestAnswer one = Run(HandleGetLocalPolicy, session, kRequestGetLocalPolicy, "client-token");
  const AdminRequestAnswer two = Run(HandleGetLocalPolicy, session, kRequestGetLocalPolicy2, "client-token");
  ASSERT_TRUE(one.ok) << one.text;
  // Enciphered afresh each time: the same policy under the same token, not the same bytes.
  const AdminRequestAnswer empty = Run(HandleGetLocalPolicy, session, kRequestGetLocalPolicy, "");
  ASSERT_TRUE(empty.ok);
  for (const auto& [answer, token] :
       {std::pair{&one, "client-token"}, std::pair{&two, "client-token"}, std::pair{&empty, ""}}) {
    TPolicyContainer read;
    // The answer's data is a whole policy container, so it is loaded like one before its token is
    // read.
    MemoryStream in(answer->data);
    read.LoadFromStream(in);
    EXPECT_EQ(read.Token, token);
  }
  // The stores' lock comes first and the settings monitor second. Run also takes the stores' lock
  // before the handler does anything; keep this order.
  StoresReadLock stores(Server().Stores());
  MonitorGuard guard(t_.Settings().Monitor());
  // The clients' tokens must not stay in the default policy, which all sessions share: after the
  // three requests it holds the settings' AdminHash.
  EXPECT_EQ(Server().Stores().DefaultLocalPolicy().Token, t_.Settings().AdminHash);
}

TEST_F(AdminRequests, LocalPolicyReplacement) {
  const fs::path file = t_.Home() / "Data" / "default.localpolicy";
  MemoryStream policy_bytes;
  {
    // The minimum length of 17 marks this policy. It must not show up in the stores after the
    // failed write, and must be there after the accepted one.
    TPolicyContainer policy;
    policy.Active = true;
    policy.MasterPassword.MinLength = 17;
    policy.SaveToStream(policy_bytes);
  }
  // Empty data: logged, nothing changed.
  const std::string file_before = test::ReadFileBytes(file);
  EXPECT_TRUE(Run(HandleSetLocalPolicy, Console(), kRequestSetLocalPolicy).ok);
  EXPECT_EQ(test::ReadFileBytes(file), file_before);
  EXPECT_TRUE(Logged(604, kSeverityInformational));
  // Not a container: refused, the current one stays.
  EXPECT_FALSE(Run(HandleSetLocalPolicy, Console(), kRequestSetLocalPolicy, {}, "garbage").ok);
  // A write that fails (the Data folder is a file now) leaves the policy in force.
  const fs::path data = t_.Home() / "Data";
  const fs::path moved = t_.Home() / "Data.moved";
  // Moved aside and not deleted, so the folder with its files can be put back for the request that
  // should succeed.
  fs::rename(data, moved);
  std::ofstream(data) << "x";
  EXPECT_FALSE(Run(HandleSetLocalPolicy, Console(), kRequestSetLocalPolicy, {}, policy_bytes.ToString()).ok);
  {
    // The block gives the read lock back before the next request runs.
    StoresReadLock stores(Server().Stores());
    // The policy in memory may change only once the file is written; otherwise the server would
    // apply a policy that is gone after a restart.
    EXPECT_NE(Server().Stores().DefaultLocalPolicy().MasterPassword.MinLength, 17);
  }
  // The plain file has to go first, because the folder needs its old name back.
  fs::remove(data);
  fs::rename(moved, data);
  const AdminRequestAnswer ok = Run(HandleSetLocalPolicy, Console(), kRequestSetLocalPolicy, {}, policy_bytes.ToString());
  ASSERT_TRUE(ok.ok) << ok.text;
  StoresReadLock stores(Server().Stores());
  EXPECT_EQ(Server().Stores().DefaultLocalPolicy().MasterPassword.MinLength, 17);
  // Loaded from the file into a fresh container, so the check covers the disk and not only the
  // policy in memory.
  TPolicyContainer on_disk;
  on_disk.LoadFromFile(file);
  EXPECT_EQ(on_disk.MasterPassword.MinLength, 17);
}

}  // namespace
}  // namespace kx
