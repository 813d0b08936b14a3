// The database encryption dialog: its checks before anything is sent, and the change it makes on
// the real kx_server, read back by a second administrator's session.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <nlohmann/json.hpp>

#include "console/base/console_utilities.h"
#include "console/databases/change_password.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/file_object.h"
#include "core/model/model_utils.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "tests/support/build_paths.h"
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

// What a user types into the dialog before clicking OK.
struct Typed {
  // Used directly as the index in cbKeyType: 0 picks the server's key, 1 a password of the
  // database's own.
  int key_type = 0;
  QString old_password, new_password, confirm;
};

// The key type has to come first, since changing it enables or empties the new-password fields.
// Like a user, Fill types only into enabled fields, so a row's old password is ignored when the
// database starts on the server's key.
void Fill(TfrmChangePassword& dialog, const Typed& typed) {
  dialog.cbKeyType->setCurrentIndex(typed.key_type);
  if (dialog.edtOldPassword->isEnabled()) QTest::keyClicks(dialog.edtOldPassword, typed.old_password);
  if (dialog.edtNewPassword->isEnabled()) QTest::keyClicks(dialog.edtNewPassword, typed.new_password);
  if (dialog.edtConfirmPassword->isEnabled()) QTest::keyClicks(dialog.edtConfirmPassword, typed.confirm);
}

}  // namespace

// Drives the dialog alone, with no session or server: each row types its values, clicks OK and
// looks at the warning, the focus and the dialog's result.
class ChangePasswordTest : public QObject {
  Q_OBJECT

private slots:
  // Each refused row is built so that the expected check is the one that stops it. The first has a
  // matching new password "a", leaving only the missing old one to refuse; the second shows that
  // the old password is needed even when the server's key is chosen; "Secret" against "secret"
  // shows that the comparison minds letter case.
  void TheChecksRefuseInOrderAndFocusTheField_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("old_password");
    QTest::addColumn<QString>("new_password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("warning");  // empty: accepted
    QTest::addColumn<QString>("focused");
    const QString current = "Please enter the current password for the database.";
    const QString empty = "Please enter a non-empty password for the database.";
    const QString differ = "The entered passwords do not match.";
    QTest::newRow("own, no old password") << 1 << 1 << "" << "a" << "a" << current << "edtOldPassword";
    QTest::newRow("own to server, no old password") << 1 << 0 << "" << "" << "" << current << "edtOldPassword";
    QTest::newRow("server to own, no new password") << 0 << 1 << "" << "" << "" << empty << "edtNewPassword";
    QTest::newRow("confirmation in other case") << 0 << 1 << "" << "Secret" << "secret" << differ << "edtNewPassword";
    QTest::newRow("old given, confirmation differs") << 1 << 1 << "x" << "abc" << "abd" << differ << "edtNewPassword";
    QTest::newRow("server to own") << 0 << 1 << "" << "Secret" << "Secret" << "" << "";
    QTest::newRow("own to server") << 1 << 0 << "x" << "" << "" << "" << "";
    QTest::newRow("server kept") << 0 << 0 << "" << "" << "" << "" << "";
  }
  void TheChecksRefuseInOrderAndFocusTheField() {
    QFETCH(int, current);
    QFETCH(int, chosen);
    QFETCH(QString, old_password);
    QFETCH(QString, new_password);
    QFETCH(QString, confirm);
    QFETCH(QString, warning);
    QFETCH(QString, focused);
    test::UiRecorder ui;
    TfrmChangePassword dialog(current, "Team.kvbe", nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Team.kvbe encryption settings"));
    QCOMPARE(dialog.edtOldPassword->isEnabled(), current == 1);
    // The dialog must be shown before OK is clicked, because a refusal moves the focus only to a
    // field that is visible.
    dialog.show();
    Fill(dialog, {chosen, old_password, new_password, confirm});
    // click() runs the whole of accept() before it returns, so the warnings and the result can be
    // checked on the next lines.
    dialog.btnOK->click();
    if (warning.isEmpty()) {
      QCOMPARE(ui.warnings, QStringList());
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
    } else {
      QCOMPARE(ui.warnings, QStringList{warning});
      QVERIFY(dialog.isVisible());
      // QWidget::focusWidget() names the child that was last given the focus, so the check doesn't
      // depend on the window being the active one.
      QCOMPARE(dialog.focusWidget()->objectName(), focused);
    }
  }

  void ChoosingTheServersKeyEmptiesAndDisablesTheNewFields() {
    TfrmChangePassword dialog(0, "Team.kvbe", nullptr);
    QVERIFY(!dialog.edtOldPassword->isEnabled());
    QVERIFY(!dialog.edtNewPassword->isEnabled());
    dialog.cbKeyType->setCurrentIndex(1);
    QVERIFY(dialog.edtNewPassword->isEnabled());
    QVERIFY(dialog.edtConfirmPassword->isEnabled());
    QTest::keyClicks(dialog.edtNewPassword, "abc");
    QTest::keyClicks(dialog.edtConfirmPassword, "abc");
    // Going back to index 0 applies the rule at once through currentIndexChanged, which must wipe
    // the "abc" in both fields and not just disable them.
    dialog.cbKeyType->setCurrentIndex(0);
    QVERIFY(!dialog.edtNewPassword->isEnabled());
    QCOMPARE(dialog.edtNewPassword->text(), QString());
    QCOMPARE(dialog.edtConfirmPassword->text(), QString());
  }
};

// The dialog on a logged-in console against the real server. A second administrator sets the
// starting key and then asks for the database's entries with a key: only the expected one opens.
class ChangePasswordE2ETest : public QObject {
  Q_OBJECT

  TCSDataPacket Ask(std::uint32_t code, const std::string& text, const std::string& data = {},
                    const std::string& data2 = {}) {
    // Goes through the second administrator's connection, so it neither touches the console's
    // state nor shows up in its recorded requests. The caller judges dwResult.
    return other_->Request(MakePacket(code, text, data, data2));
  }
  // Turns a password into the hex key that the server expects with a request for entries. The
  // derivation settings have to agree with the server's, or Opens would fail for the right
  // password too. An empty password gives an empty string, which stands for sending no key.
  static std::string KeyHex(const std::string& password) {
    if (password.empty()) return {};
    return KeyToHex(DeriveFileKey(SecureString(password), nullptr, kdfLMD, {}, 4096));
  }
  // Whether the server hands out the database's entries for the key of that password (none: empty).
  bool Opens(const std::string& id, const std::string& password) {
    // Any answer other than kStatusOK counts as not opened, whatever its reason.
    return Ask(kRequestGetDatabaseXML2, id, KeyHex(password)).dwResult == kStatusOK;
  }
  // Changes the key behind the console's back. The body has the same three fields that the test
  // later finds in the console's own request, with the key type written as a string, such as "1".
  void SetKey(const std::string& id, const std::string& old_password, const std::string& new_password, int type) {
    const nlohmann::json body = {{"oldpass", old_password}, {"newpass", new_password}, {"keytype", std::to_string(type)}};
    const TCSDataPacket answer = Ask(kRequestChangeDatabaseKey, id, body.dump());
    QCOMPARE(answer.dwResult, kStatusOK);
  }

private slots:
  // Runs once for all rows. The settings file is seeded before the server starts, and the second
  // connection exchanges keys before it sends its login, the first request made through Ask.
  void initTestCase() {
    app_data_ = std::make_unique<test::TempDir>();
    g_AppDataFolder = QString::fromStdString(app_data_->Path().string());
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    test::SeedSettingsFile(server_->Home(), test::AddOneUserPerRole);
    QVERIFY2(server_->Start(), server_->Output().c_str());
    other_ = std::make_unique<ProtocolClient>(std::chrono::seconds(30));
    other_->Connect("127.0.0.1", server_->Port());
    other_->ExchangeKeys();
    QCOMPARE(Ask(kRequestServerManagerLogin, "{}", "wendy", "wendy-secret").dwResult, kStatusOK);
  }
  // The client goes before the server it is connected to.
  void cleanupTestCase() {
    other_.reset();
    server_.reset();
    g_AppDataFolder.clear();
  }

  // The wrong old password passes the dialog, which only checks that it isn't empty, so a request
  // is sent and refused and "first" still opens the database. In the last two rows OK is accepted
  // but nothing has changed, so no request goes out and the result is false.
  void TheDatabaseOpensOnlyWithTheChosenKey_data() {
    QTest::addColumn<QString>("start");  // the database's own password before; empty: the server's key
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("old_password");
    QTest::addColumn<QString>("new_password");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("opens_with");  // empty: the server's key
    QTest::addColumn<QString>("refused_with");  // a key that must not open it any more
    QTest::newRow("server to own") << "" << 1 << "" << "alpha" << true << true << "alpha" << "";
    QTest::newRow("own to server") << "first" << 0 << "first" << "" << true << true << "" << "";
    QTest::newRow("own to server, wrong old") << "first" << 0 << "wrong" << "" << true << false << "first" << "";
    QTest::newRow("own, a new one") << "first" << 1 << "first" << "second" << true << true << "second" << "first";
    QTest::newRow("own, the same") << "first" << 1 << "first" << "first" << false << false << "first" << "";
    QTest::newRow("server kept") << "" << 0 << "" << "" << false << false << "" << "";
  }
  void TheDatabaseOpensOnlyWithTheChosenKey() {
    QFETCH(QString, start);
    QFETCH(int, chosen);
    QFETCH(QString, old_password);
    QFETCH(QString, new_password);
    QFETCH(bool, sent);
    QFETCH(bool, result);
    QFETCH(QString, opens_with);
    QFETCH(QString, refused_with);
    // Every row gets a database of its own, Crypt1.kvbe for the first and so on, so a key set by
    // one row can't affect the next.
    const std::string name = "Crypt" + std::to_string(++row_) + ".kvbe";
    QCOMPARE(Ask(kRequestCreateDatabase, name).dwResult, kStatusOK);
    std::string id;
    {
      ConsoleState state;
      test::RecordingSessionHost host;
      SessionClient client(state, host);
      QString password = QString::fromStdString(std::string(Deployment().initial_admin_password));
      client.ProcessLogin("127.0.0.1", QString::number(server_->Port()), "admin", password);
      QVERIFY(state.LoggedIn);
      // The database was created through the other connection; this refresh brings it into the
      // console's list, where the test looks it up.
      client.SendRefresh(0);
      TKVLFileObject* cached = state.Databases.FindByName(name);
      QVERIFY(cached != nullptr);
      id = cached->ID();
      if (!start.isEmpty()) {
        SetKey(id, "", start.toStdString(), 1);
        // SetKey changed the type on the server only. The console must refresh and look the
        // database up again, or the dialog would start from the server's key and leave the old
        // password disabled.
        client.SendRefresh(0);
        cached = state.Databases.FindByName(name);
        QCOMPARE(cached->KeyType, kDatabaseKeyOwn);
        // The key the console remembers from opening it before.
        state.SetOpenDatabaseKey(QString::fromStdString(id), QString::fromStdString(KeyHex(start.toStdString())));
      }
      const QString remembered = state.OpenDatabaseKey(QString::fromStdString(id));
      const int before = cached->KeyType;

      test::UiRecorder ui;
      // Created after the login and the refreshes, so that it holds only what the dialog causes.
      test::RequestRecorder recorder(client);
      test::ModalDriver driver;
      // ShowChangePassword blocks in exec() until the dialog closes, so the steps that fill it in
      // have to be registered beforehand. They run inside that call, while the locals captured by
      // reference are still alive.
      driver.OnNextModal([&](QWidget* widget) {
        auto* dialog = qobject_cast<TfrmChangePassword*>(widget);
        if (dialog == nullptr) return;
        // The new password also serves as the confirmation, so these rows never stop at the
        // mismatch check, which ChangePasswordTest covers.
        Fill(*dialog, {chosen, old_password, new_password, new_password});
        dialog->btnOK->click();
      });
      QCOMPARE(ShowChangePassword(nullptr, client, *cached), result);
      QVERIFY(driver.Done());
      const std::vector<test::RecordedRequest> changes = recorder.Of(kRequestChangeDatabaseKey);
      QCOMPARE(changes.size(), std::size_t(sent ? 1 : 0));
      // Both counts being equal means that the dialog sent no request of another kind.
      QCOMPARE(recorder.requests.size(), changes.size());
      if (sent) {
        const nlohmann::json body = nlohmann::json::parse(changes.front().data);
        QCOMPARE(changes.front().text, id);
        QCOMPARE(body.at("keytype"), nlohmann::json(std::to_string(chosen)));
        QCOMPARE(body.at("oldpass"), nlohmann::json(old_password.toStdString()));
        QCOMPARE(body.at("newpass"), nlohmann::json(new_password.toStdString()));
      }
      // Only an accepted change makes the remembered key useless.
      QCOMPARE(state.OpenDatabaseKey(QString::fromStdString(id)), result ? QString() : remembered);
      if (result) {
        // No refresh has happened since the change, so the new type must have been written into
        // the cached object itself.
        QCOMPARE(cached->KeyType, chosen);
        QCOMPARE(ui.informations.size(), 1);
        QCOMPARE(ui.warnings, QStringList());
      } else {
        QCOMPARE(cached->KeyType, before);
        QCOMPARE(ui.informations, QStringList());
        if (sent) {
          QCOMPARE(ui.warnings.size(), 1);
          // The warning only has to contain the system's text for the error; the words around it
          // are free to change.
          QVERIFY2(ui.warnings.first().contains(QString::fromStdString(SysErrorMessage(1323))),
                   qPrintable(ui.warnings.first()));
        } else {
          QCOMPARE(ui.warnings, QStringList());
        }
      }
      client.ForceDisconnect();
    }
    // Asked once the console's session is gone, so the answer rests on what the server stored.
    // After "own to server", opens_with is empty and the database must open with no key sent.
    QVERIFY(Opens(id, opens_with.toStdString()));
    // A database with a key of its own opens with no other, the server's included.
    if (!opens_with.isEmpty()) QVERIFY(!Opens(id, ""));
    // Only "own, a new one" uses this: after the change to "second", the key made from "first"
    // must be turned down.
    if (!refused_with.isEmpty()) QVERIFY(!Opens(id, refused_with.toStdString()));
  }

private:
  std::unique_ptr<test::TempDir> app_data_;
  std::unique_ptr<test::ServerProcess> server_;
  std::unique_ptr<ProtocolClient> other_;
  // Counts up across the rows, because Qt Test runs them all on the same object.
  int row_ = 0;
};

// Both classes declare Q_OBJECT in a .cpp file, which is why the .moc file has to be included at
// the end.
KX_QTEST(ChangePasswordTest);
KX_QTEST(ChangePasswordE2ETest);

}  // namespace kx

#include "change_password_test.moc"
