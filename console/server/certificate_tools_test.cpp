// The certificate wizard against the built kx_server, whose certificate tools run the real
// openssl: the paths through the cards and the requests each sends, the files the server made
// checked with openssl itself, the passwords the administrator typed kept (the server never
// answers them back) and never shown, refusals, and what Finish enters into the options copy.

#include "console/server/certificate_tools.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <fstream>
#include <memory>
#include <sstream>

#include "console/server/country_codes.h"
#include "console/server/machine_network.h"
#include "console/server/number_box.h"
#include "console/session/console_state.h"
#include "console/session/server_options.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace kx {

namespace {

using Card = TfrmCertificateTools::Card;

// Member order matters: client is built from state and host, and recorder from client. C++
// initialises members in declaration order and destroys them in reverse, so none of them refers to
// an object that does not exist yet or is already gone.
struct CertificateConsole {
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};
  test::RequestRecorder recorder{client};

  // wendy is a server administrator, ulla a user administrator.
  bool LogIn(std::uint16_t port, const QString& user = "wendy") {
    // The password follows from the user name: "wendy" logs in with "wendy-secret". This has to
    // match the users that initTestCase() seeds through AddOneUserPerRole.
    QString password = user + "-secret";
    client.ProcessLogin("127.0.0.1", QString::number(port), user, password);
    // Success is read from the console state, so a refused login gives false here and the QVERIFY
    // around the call ends the test.
    return state.LoggedIn;
  }
  // The certificate requests sent, in order.
  std::vector<std::uint32_t> CertificateRequests() const {
    std::vector<std::uint32_t> codes;
    for (const auto& request : recorder.requests) {
      // Login and other traffic is left out, so a test can compare the whole list and thereby
      // prove that no further certificate request went out.
      if (request.code == kRequestCreateCACertificate || request.code == kRequestCreateServerCertificate) {
        codes.push_back(request.code);
      }
    }
    return codes;
  }
  // Gives a null JSON value when no such request was sent. Reading a string from that would throw,
  // so the tests first establish that the request went out, by its count or by the card the wizard
  // reached.
  nlohmann::json LastBody(std::uint32_t code) const {
    const auto sent = recorder.Of(code);
    return sent.empty() ? nlohmann::json() : nlohmann::json::parse(sent.back().data);
  }
};

// Next, once the wizard's enabling allows it.
bool ClickNext(TfrmCertificateTools& wizard) {
  // The buttons are refreshed first, so the answer reflects fields a test has just set from code.
  // QAbstractButton::click() does nothing on a disabled button, so false marks a blocked click.
  // True means only that the click was made: a step the server refuses also gives true, so callers
  // check CurrentPage() afterwards.
  wizard.RefreshButtons();
  if (!wizard.NextButton()->isEnabled()) return false;
  wizard.NextButton()->click();
  return true;
}
bool ClickBack(TfrmCertificateTools& wizard) {
  wizard.RefreshButtons();
  if (!wizard.BackButton()->isEnabled()) return false;
  wizard.BackButton()->click();
  return true;
}

// Goes through key events instead of setValue(), so the box handles the text as it would an
// administrator's typing. Delete removes the selected old number first; otherwise "25" would be
// added to the "10" already there.
void TypeNumber(NumberBox* box, const QString& text) {
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Delete);
  QTest::keyClicks(box, text);
}

// openssl's exit status and what it wrote.
struct ToolRun {
  // Starts at a value other than 0, so a run that never filled it in cannot pass for success.
  int status = -1;
  std::string output;
};
// The output goes to a file in a temporary folder and is read only after the child has ended. The
// folder object lives until the function returns, by which time the text has been copied into the
// result. Arguments are separate argv elements, so one with spaces, such as "pass:server pass 22",
// needs no quoting.
ToolRun OpenSSL(const std::vector<std::string>& arguments) {
  test::TempDir folder;
  test::ChildOptions options;
  options.argv = {"/usr/bin/openssl"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.output = folder / "output.txt";
  ToolRun run;
  run.status = test::RunChild(options);
  std::ifstream file(options.output);
  std::ostringstream text;
  text << file.rdbuf();
  run.output = text.str();
  return run;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and the tests rely on it: the
// self-signed path must stay ahead of those that use ca_certificate_ and ca_key_. Running one of
// the later tests alone stops at its "needs the authority" check. The tests share one server, but
// each builds its own console and wizard.
class CertificateToolsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::ServerProcess> server_;
  // The authority the self-signed path made, for the paths that use an existing one.
  QString ca_certificate_;
  QString ca_key_;
  // Typed when the authority is made and again whenever its key signs, so both uses must read the
  // same constant. It has 11 characters, which is the number of asterisks the result list must
  // show.
  const QString ca_password_ = "root pass 1";

  // The default path with the authority made before: cards 0, 2, 3, 4 to 5.
  void ThroughExistingAuthority(TfrmCertificateTools& wizard, const QString& certificate, const QString& key,
                                const QString& server_password) {
    // The wizard must stand on card 0 with rbUseCA chosen, and Prepare() must have left something
    // in the memos, or Next stays disabled on card 4. A failed check in here returns only from
    // this helper, not from the calling test, so callers check the final card or the outcome
    // themselves.
    QVERIFY(ClickNext(wizard));
    QCOMPARE(wizard.CurrentPage(), int(Card::kExistingRoot));
    wizard.edtCertificate->setText(certificate);
    wizard.edtKeyFile->setText(key);
    wizard.edtPassUseCA->SetText(ca_password_);
    QVERIFY(ClickNext(wizard));
    QCOMPARE(wizard.CurrentPage(), int(Card::kServerProperties));
    wizard.edtPassword->SetText(server_password);
    QVERIFY(ClickNext(wizard));
    QCOMPARE(wizard.CurrentPage(), int(Card::kNamesAndAddresses));
    QCOMPARE(wizard.NextButton()->text(), QString("&Generate"));
    // This click sends the request. The card it leads to is not checked here, because callers
    // expect different ones: kCompleted on success, kNamesAndAddresses when the server refuses.
    QVERIFY(ClickNext(wizard));
  }

private slots:
  // The users are seeded before Start(), so they are in the settings when the server comes up. If
  // this function fails, Qt Test runs none of the test functions; the server's own output is given
  // as the reason.
  void initTestCase() {
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    test::SeedSettingsFile(server_->Home(), test::AddOneUserPerRole);
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() { server_.reset(); }

  // Both country lists take the locale's code when the list holds it, else select nothing; the
  // memos take the domain ("localhost" without one) and the addresses.
  void PreparingSelectsTheCountryAndFillsTheMemos_data() {
    // The column names and types must match the QFETCH lines of the test function, which looks
    // them up by name at run time.
    QTest::addColumn<QString>("territory");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("domains");
    QTest::newRow("listed") << "DE"
                            << "DE"
                            << "corp.example.org"
                            << "corp.example.org";
    // "XK" is a code that CountryCodes() does not hold, as TheCountryListIsTheSortedCodeTable
    // checks. The row also leaves the domain empty, so it covers the "localhost" fallback.
    QTest::newRow("not listed") << "XK"
                                << ""
                                << ""
                                << "localhost";
    QTest::newRow("none") << ""
                          << ""
                          << ""
                          << "localhost";
  }
  void PreparingSelectsTheCountryAndFillsTheMemos() {
    QFETCH(QString, territory);
    QFETCH(QString, selected);
    QFETCH(QString, domain);
    QFETCH(QString, domains);
    CertificateConsole console;
    TfrmCertificateTools wizard(console.client);
    // Preparing needs no login: it works only on the values passed in. Two addresses are given to
    // show that each gets a line of its own.
    wizard.Prepare(territory, domain, {"192.0.2.10", "2001:db8::10"});
    QCOMPARE(wizard.cbCountryCA->currentText(), selected);
    QCOMPARE(wizard.cbCountry->currentText(), selected);
    // An empty currentText() could also come from a selected blank entry. The index tells the two
    // apart: it is -1 only when nothing is selected.
    QCOMPARE(wizard.cbCountry->currentIndex() >= 0, !selected.isEmpty());
    QCOMPARE(wizard.memDomains->toPlainText(), domains);
    QCOMPARE(wizard.memAddresses->toPlainText(), QString("192.0.2.10\n2001:db8::10"));
    // A list that cannot be edited keeps out typed text, so the country sent is either a code from
    // the table or empty.
    QVERIFY(!wizard.cbCountry->isEditable());
  }

  // The list is sorted, without repeats, and knows the codes a locale gives.
  void TheCountryListIsTheSortedCodeTable() {
    const QStringList& codes = CountryCodes();
    // A strict "less than" between neighbours proves both the order and the absence of repeats.
    // The loop would also pass on an empty list; the lookups on the next line rule that out.
    for (qsizetype i = 1; i < codes.size(); ++i) QVERIFY2(codes[i - 1] < codes[i], qPrintable(codes[i]));
    for (const char* code : {"AD", "DE", "GB", "US", "ZW"}) QVERIFY(CountryIndex(code) >= 0);
    // The lookup is exact: lower-case "de" is not found although "DE" is, and the United Kingdom
    // is listed as "GB", not "UK".
    for (const char* code : {"", "XK", "EU", "de", "UK"}) QCOMPARE(CountryIndex(code), -1);
  }

  // The address rule behind the address memo's starting lines.
  void OnlyReachableAddressesAreListed_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("listed");
    QTest::newRow("private IPv4") << "192.168.1.20" << true;
    QTest::newRow("public IPv4") << "203.0.113.7" << true;
    QTest::newRow("IPv4 loopback") << "127.0.0.1" << false;
    QTest::newRow("IPv4 loopback range") << "127.8.0.1" << false;
    QTest::newRow("IPv4 link-local") << "169.254.3.4" << false;
    QTest::newRow("IPv4 unspecified") << "0.0.0.0" << false;
    QTest::newRow("global IPv6") << "2001:db8::1" << true;
    QTest::newRow("unique local IPv6") << "fd00::5" << true;
    QTest::newRow("IPv6 loopback") << "::1" << false;
    QTest::newRow("IPv6 link-local") << "fe80::1" << false;
    QTest::newRow("IPv6 unspecified") << "::" << false;
    // An IPv4 address written in its IPv6-mapped form is judged by the IPv4 address inside it, so
    // loopback cannot slip in under another spelling.
    QTest::newRow("mapped loopback") << "::ffff:127.0.0.1" << false;
    QTest::newRow("no address") << "server.example.org" << false;
  }
  void OnlyReachableAddressesAreListed() {
    QFETCH(QString, address);
    QFETCH(bool, listed);
    QCOMPARE(IsCertificateAddress(address.toStdString()), listed);
  }

  // The machine's own list follows the rule.
  void TheMachinesAddressesFollowTheRule() {
    // Checks only that nothing unsuitable is listed. On a machine with no suitable address the
    // loop has nothing to do and the test passes.
    for (const QString& address : LocalAddresses()) {
      QVERIFY2(IsCertificateAddress(address.toStdString()), qPrintable(address));
    }
  }

  // The self-signed path: 0, 1, 3, 4, 5. The authority's request is sent on leaving card 1 and
  // fills card 2 with the server's paths and the password typed; the server certificate is
  // signed by that authority, names exactly the memos' non-empty trimmed lines, and its key opens
  // with the password typed on card 3. No password shows in the result.
  void TheSelfSignedPathMakesAVerifiableCertificate() {
    CertificateConsole console;
    QVERIFY(console.LogIn(server_->Port()));
    test::UiRecorder ui;
    TfrmCertificateTools wizard(console.client);
    wizard.Prepare("DE", "", {});
    QCOMPARE(wizard.NextButton()->text(), QString("&Next >"));
    QCOMPARE(wizard.BackButton()->text(), QString("< &Back"));
    QCOMPARE(wizard.CloseButton()->text(), QString("Cancel"));
    // Using an existing authority is the default, so the test has to choose rbNewCA itself to get
    // to card 1.
    QVERIFY(wizard.rbUseCA->isChecked());
    QVERIFY(!wizard.BackButton()->isEnabled());
    wizard.rbNewCA->setChecked(true);
    QVERIFY(ClickNext(wizard));
    QCOMPARE(wizard.CurrentPage(), int(Card::kRootProperties));
    QCOMPARE(wizard.edtCommonNameCA->text(), QString("Kelvane Root CA"));
    QCOMPARE(wizard.nbValidCA->value(), 10);
    wizard.edtOrganizationCA->setText("Example Ltd");
    wizard.edtEmailCA->setText("pki@example.org");
    wizard.edtPasswordCA->SetText(ca_password_);
    QVERIFY(ClickNext(wizard));
    QCOMPARE(ui.warnings, QStringList());
    // The wizard goes from card 1 straight to card 3. Card 2 is never shown on this path, yet its
    // fields are filled, and the checks below read the authority's paths from them.
    QCOMPARE(wizard.CurrentPage(), int(Card::kServerProperties));
    // These are paths on the server. The test can compare and open them because the server runs on
    // the same machine with a home folder the test knows.
    const QString ca_folder = QString::fromStdString((server_->Home() / "CA").string());
    ca_certificate_ = wizard.edtCertificate->text();
    ca_key_ = wizard.edtKeyFile->text();
    QVERIFY2(ca_certificate_.startsWith(ca_folder + "/") && ca_certificate_.endsWith("_CA.crt"),
             qPrintable(ca_certificate_));
    QVERIFY2(ca_key_.startsWith(ca_folder + "/") && ca_key_.endsWith("_CA.key"), qPrintable(ca_key_));
    QCOMPARE(wizard.edtPassUseCA->Text(), ca_password_);

    QCOMPARE(wizard.edtCommonName->text(), QString("Kelvane Enterprise Server"));
    QCOMPARE(wizard.nbValid->value(), 1);
    wizard.edtPassword->SetText("server pass 22");
    QVERIFY(ClickNext(wizard));
    // Four lines, of which two count: the one with only spaces and the empty last one drop out,
    // and "  localhost  " is trimmed. The address memo below likewise yields two entries.
    wizard.memDomains->setPlainText("kx.example.org\n   \n  localhost  \n");
    wizard.memAddresses->setPlainText(" 127.0.0.1\n\n192.0.2.44 ");
    QVERIFY(ClickNext(wizard));
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(wizard.CurrentPage(), int(Card::kCompleted));
    QCOMPARE(wizard.NextButton()->text(), QString("&Finish"));
    // The extra parentheses around the vector are needed: the preprocessor would otherwise take
    // the comma between the braces as the start of another QCOMPARE argument.
    QCOMPARE(console.CertificateRequests(),
             (std::vector<std::uint32_t>{kRequestCreateCACertificate, kRequestCreateServerCertificate}));

    const nlohmann::json ca_body = console.LastBody(kRequestCreateCACertificate);
    QCOMPARE(ca_body["CA"]["CN"].get<std::string>(), std::string("Kelvane Root CA"));
    QCOMPARE(ca_body["CA"]["C"].get<std::string>(), std::string("DE"));
    // The validity travels as text, not as a number, and the key's case differs between the
    // requests: "YEARS" for the authority, "years" for the server certificate. A change to either
    // spelling has to be made together with the server.
    QCOMPARE(ca_body["CA"]["YEARS"].get<std::string>(), std::string("10"));
    const nlohmann::json body = console.LastBody(kRequestCreateServerCertificate);
    // A braced list of two plain strings becomes a JSON array, not a key with its value, so this
    // also checks the order of the names.
    QCOMPARE(body["Domains"], nlohmann::json({"kx.example.org", "localhost"}));
    QCOMPARE(body["Addresses"], nlohmann::json({"127.0.0.1", "192.0.2.44"}));
    QCOMPARE(body["SERVER"]["years"].get<std::string>(), std::string("1"));

    const NewServerCertificate made = wizard.Result();
    const QString cert_folder = QString::fromStdString((server_->Home() / "Cert").string());
    QVERIFY2(made.certificate_file.startsWith(cert_folder + "/") && made.certificate_file.endsWith("_SERVER.crt"),
             qPrintable(made.certificate_file));
    QVERIFY(made.key_file.endsWith("_SERVER.key"));
    // The password is turned back into text by data and size, so the comparison does not depend on
    // a terminating zero.
    QCOMPARE(QString::fromUtf8(made.key_password.data(), made.key_password.size()), QString("server pass 22"));

    // openssl exits with 0 only if the certificate chains to the authority given as the CA file,
    // so this proves the signature and not merely that the files exist.
    const ToolRun verify = OpenSSL(
        {"verify", "-CAfile", ca_certificate_.toStdString(), made.certificate_file.toStdString()});
    QVERIFY2(verify.status == 0, verify.output.c_str());
    const ToolRun names = OpenSSL(
        {"x509", "-in", made.certificate_file.toStdString(), "-noout", "-ext", "subjectAltName"});
    QVERIFY2(names.status == 0, names.output.c_str());
    // The line break at the end of the expected text matters: it shows that no further name
    // follows the last address. The order is that of the memos, domains first and then addresses.
    QVERIFY2(names.output.find("DNS:kx.example.org, DNS:localhost, IP Address:127.0.0.1, IP Address:192.0.2.44\n") !=
                 std::string::npos,
             names.output.c_str());
    const ToolRun key = OpenSSL(
        {"pkey", "-in", made.key_file.toStdString(), "-passin", "pass:server pass 22", "-noout"});
    QVERIFY2(key.status == 0, key.output.c_str());

    const QString log = wizard.memLog->toPlainText();
    QVERIFY(!log.contains(ca_password_) && !log.contains("server pass 22"));
    QVERIFY(log.contains("Root certificate password: " + QString(ca_password_.size(), '*') + "\n"));
    // "server pass 22" has 14 characters, spaces included.
    QVERIFY(log.contains("Password: " + QString(14, '*')));
    // The command names only the file, without its server folder, while the list of files further
    // down gives full paths.
    QVERIFY(log.contains("certutil -addstore \"ROOT\" " + ServerFileName(ca_certificate_) + "\n"));
    QVERIFY(log.contains("Server certificate - public key:\n" + made.certificate_file + "\n"));
    console.client.ForceDisconnect();
  }

  // The default path, 0, 2, 3, 4, 5, with the CA files named by their bare names: the server
  // takes them from its CA folder, and only the server certificate's request is sent.
  void TheDefaultPathUsesTheExistingAuthorityByItsFileNames() {
    QVERIFY2(!ca_certificate_.isEmpty(), "needs the authority of the self-signed path");
    CertificateConsole console;
    QVERIFY(console.LogIn(server_->Port()));
    test::UiRecorder ui;
    TfrmCertificateTools wizard(console.client);
    wizard.Prepare("", "", {"127.0.0.1"});
    // The bare file names stand in for full paths here, and the empty last argument asks for a
    // server key without a password.
    ThroughExistingAuthority(wizard, ServerFileName(ca_certificate_), ServerFileName(ca_key_), "");
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(wizard.CurrentPage(), int(Card::kCompleted));
    QCOMPARE(console.CertificateRequests(), std::vector<std::uint32_t>{kRequestCreateServerCertificate});
    const ToolRun verify = OpenSSL(
        {"verify", "-CAfile", ca_certificate_.toStdString(), wizard.Result().certificate_file.toStdString()});
    QVERIFY2(verify.status == 0, verify.output.c_str());
    // A key without a password has no password line.
    QVERIFY(!wizard.memLog->toPlainText().contains("\nPassword: "));
    console.client.ForceDisconnect();
  }

  // Back: from card 2 to 0; from 3 to 1 after a new authority, and leaving 1 again makes a
  // second one. Validities typed beyond the boxes' maximum are sent as 20 and 3 years.
  void BackAndTheValidityLimits() {
    CertificateConsole console;
    QVERIFY(console.LogIn(server_->Port()));
    test::UiRecorder ui;
    TfrmCertificateTools wizard(console.client);
    wizard.Prepare("", "", {"127.0.0.1"});
    // Prepare() leaves rbUseCA chosen, so Next leads to card 2 and Back from there returns to the
    // choice.
    QVERIFY(ClickNext(wizard));
    QCOMPARE(wizard.CurrentPage(), int(Card::kExistingRoot));
    QVERIFY(ClickBack(wizard));
    QCOMPARE(wizard.CurrentPage(), int(Card::kWelcome));

    wizard.rbNewCA->setChecked(true);
    QVERIFY(ClickNext(wizard));
    // 25 lies above the box's maximum of 20. The value is 20 once the card has been left, both in
    // the box on coming back and in the request.
    TypeNumber(wizard.nbValidCA, "25");
    QVERIFY(ClickNext(wizard));
    QCOMPARE(wizard.CurrentPage(), int(Card::kServerProperties));
    QVERIFY(ClickBack(wizard));
    QCOMPARE(wizard.CurrentPage(), int(Card::kRootProperties));
    QCOMPARE(wizard.nbValidCA->value(), 20);
    QVERIFY(ClickNext(wizard));
    QCOMPARE(wizard.CurrentPage(), int(Card::kServerProperties));
    // Nothing is reused on the second pass: each time card 1 is left with Next, another authority
    // is requested from the server.
    QCOMPARE(console.recorder.Of(kRequestCreateCACertificate).size(), std::size_t{2});
    QCOMPARE(console.LastBody(kRequestCreateCACertificate)["CA"]["YEARS"].get<std::string>(), std::string("20"));

    TypeNumber(wizard.nbValid, "9");
    // The first click only moves on to card 4; the second generates. Card 4 lets it through
    // because Prepare() put "localhost" and an address into the memos.
    QVERIFY(ClickNext(wizard));
    QVERIFY(ClickNext(wizard));
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(wizard.CurrentPage(), int(Card::kCompleted));
    QCOMPARE(console.LastBody(kRequestCreateServerCertificate)["SERVER"]["years"].get<std::string>(), std::string("3"));
    console.client.ForceDisconnect();
  }

  // The enabling table's conditions: empty common names, an empty path, empty memos.
  void NextWaitsForTheRequiredFields() {
    // No login is needed. The one step taken with Next leaves card 0, which sends nothing, and
    // GoTo() reaches the other cards without running the steps between them.
    CertificateConsole console;
    TfrmCertificateTools wizard(console.client);
    wizard.Prepare("", "", {});
    wizard.rbNewCA->setChecked(true);
    QVERIFY(ClickNext(wizard));
    // A name of spaces only counts as empty.
    wizard.edtCommonNameCA->setText("  ");
    QVERIFY(!ClickNext(wizard));
    QVERIFY(wizard.BackButton()->isEnabled());
    wizard.GoTo(Card::kExistingRoot);
    // Only the certificate is filled in; the key file is still empty, and one path without the
    // other is not enough.
    wizard.edtCertificate->setText("a.crt");
    QVERIFY(!ClickNext(wizard));
    wizard.GoTo(Card::kServerProperties);
    wizard.edtCommonName->clear();
    QVERIFY(!ClickNext(wizard));
    wizard.GoTo(Card::kNamesAndAddresses);
    wizard.memDomains->setPlainText(" \n ");
    wizard.memAddresses->clear();
    // The button is inspected here instead of clicked: once it is enabled, a click would send the
    // request from a console that never logged in.
    wizard.RefreshButtons();
    QVERIFY(!wizard.NextButton()->isEnabled());
    // One memo with an entry is enough; the domain memo still holds only blank lines.
    wizard.memAddresses->setPlainText("10.0.0.1");
    wizard.RefreshButtons();
    QVERIFY(wizard.NextButton()->isEnabled());
  }

  // A user without the server-administrator role: the server's text in a warning, the wizard
  // on the same card; on card 4 the result keeps the lines written before the request.
  void ARefusalShowsTheServersTextAndStays() {
    QVERIFY2(!ca_certificate_.isEmpty(), "needs the authority of the self-signed path");
    CertificateConsole console;
    QVERIFY(console.LogIn(server_->Port(), "ulla"));
    test::UiRecorder ui;
    TfrmCertificateTools wizard(console.client);
    wizard.Prepare("", "", {"127.0.0.1"});
    wizard.rbNewCA->setChecked(true);
    QVERIFY(ClickNext(wizard));
    // Next is enabled, so the click goes through and the request is sent. The refusal shows only
    // in the card staying the same and in the warning.
    QVERIFY(ClickNext(wizard));
    QCOMPARE(wizard.CurrentPage(), int(Card::kRootProperties));
    QCOMPARE(ui.warnings.size(), 1);
    QVERIFY(!ui.warnings.first().isEmpty());
    QCOMPARE(ui.warnings.first(), console.client.FLastServerResponse);
    // A step disables Next while it runs. It must be enabled again after a failure, or the
    // administrator could not retry.
    QVERIFY(wizard.NextButton()->isEnabled());

    // The helper starts from card 0 with the existing authority chosen, so both are restored
    // before it is called.
    wizard.rbUseCA->setChecked(true);
    wizard.GoTo(Card::kWelcome);
    ThroughExistingAuthority(wizard, ca_certificate_, ca_key_, "x");
    QCOMPARE(wizard.CurrentPage(), int(Card::kNamesAndAddresses));
    QCOMPARE(ui.warnings.size(), 2);
    // Both requests are refused with the same text, the first on card 1 and the second on card 4.
    QCOMPARE(ui.warnings.last(), ui.warnings.first());
    QVERIFY(wizard.memLog->toPlainText().startsWith("Root certificate - public key"));
    QVERIFY(wizard.memLog->toPlainText().contains(ca_key_));
    console.client.ForceDisconnect();
  }

  // Finish enters the new certificate for each ticked box and asks for a restart; with no box
  // it returns True and leaves the options; Cancel returns False.
  void FinishInstallsForTheTickedListeners_data() {
    QTest::addColumn<bool>("main");
    QTest::addColumn<bool>("rest");
    QTest::newRow("both") << true << true;
    QTest::newRow("main") << true << false;
    QTest::newRow("none") << false << false;
  }
  void FinishInstallsForTheTickedListeners() {
    QFETCH(bool, main);
    QFETCH(bool, rest);
    QVERIFY2(!ca_certificate_.isEmpty(), "needs the authority of the self-signed path");
    CertificateConsole console;
    QVERIFY(console.LogIn(server_->Port()));
    // A copy, not a reference: Finish changes console.state.Options, and the checks below need the
    // values from before.
    const ServerOptionsCopy before = console.state.Options;
    test::UiRecorder ui;
    test::ModalDriver driver;
    NewServerCertificate made;
    // ShowCertificateTools() does not return until the wizard is closed, so the steps are
    // registered beforehand and run while it is open. The captured locals are still alive then,
    // because the call has not returned.
    driver.OnNextModal([&](QWidget* modal) {
      auto* wizard = qobject_cast<TfrmCertificateTools*>(modal);
      ThroughExistingAuthority(*wizard, ca_certificate_, ca_key_, "install pass");
      // Taken while the wizard is still open and before the boxes are set: the checks use only the
      // paths from it, and the choice of listeners comes from the data row.
      made = wizard->Result();
      wizard->chkInstallAsMain->setChecked(main);
      wizard->chkInstallAsREST->setChecked(rest);
      ClickNext(*wizard);
    });
    // Starts as the opposite of the expected answer, so the test also fails if the function leaves
    // the flag untouched. With "both" it goes from false to true, with "none" from true to false.
    bool restart = !(main || rest);
    QVERIFY(ShowCertificateTools(nullptr, console.client, restart));
    QVERIFY(driver.Done());
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(restart, main || rest);
    const ServerOptionsCopy& options = console.state.Options;
    const std::string certificate = made.certificate_file.toStdString();
    const std::string key = made.key_file.toStdString();
    QCOMPARE(options.SSLCertFile, main ? certificate : before.SSLCertFile);
    QCOMPARE(options.SSLKeyFile, main ? key : before.SSLKeyFile);
    QCOMPARE(options.SSLKeyFilePassword, main ? std::string("install pass") : before.SSLKeyFilePassword);
    // Installing switches TLS on for the listener but never off: without the tick the flag keeps
    // its earlier value.
    QCOMPARE(options.UseServerSSL, main || before.UseServerSSL);
    QCOMPARE(options.SSLCertFileREST, rest ? certificate : before.SSLCertFileREST);
    QCOMPARE(options.SSLKeyFileREST, rest ? key : before.SSLKeyFileREST);
    QCOMPARE(options.SSLKeyFilePasswordREST, rest ? std::string("install pass") : before.SSLKeyFilePasswordREST);
    QCOMPARE(options.UseSSLforREST, rest || before.UseSSLforREST);
    // Compares the complete generated options. With no box ticked they must be identical, which
    // also covers options not checked one by one above; with a tick they must differ.
    QCOMPARE(GenerateServerOptions(options) == GenerateServerOptions(before), !(main || rest));
    console.client.ForceDisconnect();
  }
  void CancelReturnsFalse() {
    CertificateConsole console;
    test::ModalDriver driver;
    driver.OnNextModal([](QWidget* modal) { qobject_cast<TfrmCertificateTools*>(modal)->CloseButton()->click(); });
    // Starts as true to show that cancelling clears the flag and does not just leave it alone.
    bool restart = true;
    QVERIFY(!ShowCertificateTools(nullptr, console.client, restart));
    QVERIFY(driver.Done());
    QVERIFY(!restart);
    QVERIFY(console.recorder.requests.empty());
  }

  // The CA files' browse buttons open a file dialog on this machine only when it is the server's:
  // certificates first for the public key, key files first for the private key, the current
  // file preset when it exists.
  void BrowsingIsForALocalServerOnly() {
    CertificateConsole local;
    QVERIFY(local.LogIn(server_->Port()));
    QStringList asked;
    TfrmCertificateTools wizard(local.client);
    // Takes the place of the real file dialog, which would wait for a user. Each call records
    // three entries in the order preset, preselected filter, all filters, and answers with the
    // same path, so two browse actions give the six entries compared below.
    wizard.SetOpenFile(
        [&asked](QWidget*, const QString&, const QString& preset, const QString& filters, const QString& selected) {
          asked << preset << selected << filters;
          return QString("/picked/file.pem");
        });
    QVERIFY(wizard.acBrowseCertificate->isEnabled() && wizard.acBrowseKey->isEnabled());
    wizard.edtCertificate->setText(ca_certificate_);
    // No such file exists, so the dialog is expected to open without a preset, unlike the
    // certificate, whose path points to a real file.
    wizard.edtKeyFile->setText("/no/such/file.key");
    wizard.acBrowseCertificate->trigger();
    wizard.acBrowseKey->trigger();
    // Both fields offer the same list of filters; only the preselected one differs.
    const QString filters = "Certificates (*.crt *.pem);;Key files (*.key *.pem);;All files (*)";
    QCOMPARE(asked, (QStringList{ca_certificate_, "Certificates (*.crt *.pem)", filters, QString(),
                                 "Key files (*.key *.pem)", filters}));
    QCOMPARE(wizard.edtKeyFile->text(), QString("/picked/file.pem"));
    local.client.ForceDisconnect();

    CertificateConsole remote;  // knows no server machine
    TfrmCertificateTools remote_wizard(remote.client);
    QVERIFY(!remote_wizard.acBrowseCertificate->isEnabled() && !remote_wizard.acBrowseKey->isEnabled());
  }

  // The result list's texts that count.
  void MemoLinesAndNames() {
    // The carriage return of a Windows line end is trimmed as well, and a line holding only a
    // space and a tab counts as blank.
    QCOMPARE(MemoLines(" a \n\n \t\nb\r\n"), (QStringList{"a", "b"}));
    // Characters are counted, not bytes: the word has 8 characters but takes 9 bytes in UTF-8,
    // because the umlaut takes two.
    QCOMPARE(MaskedPassword("pässwort"), QString("********"));
    QCOMPARE(ServerFileName("/srv/kx/CA/20261217_CA.crt"), QString("20261217_CA.crt"));
    // Both separators are understood whatever system the console runs on, since the path comes
    // from the server's machine.
    QCOMPARE(ServerFileName("C:\\KX\\CA\\root.crt"), QString("root.crt"));
    QCOMPARE(ServerFileName("root.crt"), QString("root.crt"));
  }
};

// The class with Q_OBJECT is defined in a .cpp file, so the .moc include at the end is needed to
// supply its meta-object code, through which Qt Test finds the slots.
KX_QTEST(CertificateToolsTest);

}  // namespace kx

#include "certificate_tools_test.moc"
