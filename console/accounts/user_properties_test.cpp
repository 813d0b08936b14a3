// The user properties dialog on a console state built by hand: the checks OK runs (which text,
// which page), what the save writes into the user (the password material, the super
// administrator's account, roles), and the several-users display.

#include "console/accounts/user_properties.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <memory>

#include "console/session/console_state.h"
#include "console/widgets/password_edit_xp.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"

namespace kx {

namespace {

// wendy (own credentials) and dirk (a directory account) are on the server.
struct Users {
  // In each test the Users object is declared before the dialog, so the state is destroyed after
  // the dialog that was constructed from it.
  ConsoleState state;
  Users() {
    TKVLUserObject& wendy = state.Users.Add();
    wendy.SetName("wendy");
    wendy.SetAuthMode(kAuthModeOwn);
    TKVLUserObject& dirk = state.Users.Add();
    dirk.SetName("dirk");
    dirk.SetAuthMode(kAuthModeDirectory);
    dirk.SetAdsPath("LDAP://dc1/CN=dirk,DC=corp");
    // The default is a caller who may see the Roles page; the test of the hidden page switches
    // this off before it builds its dialog.
    state.RoleServerAdmin = true;
  }
  // The callers dereference the result without a check, so the name has to be one that the
  // constructor added. The returned pointer shares ownership with the list.
  std::shared_ptr<TKVLUserObject> User(const std::string& name) {
    return state.Users.SharedOf(state.Users.FindByName(name));
  }
};

using Fill = std::function<void(TfrmUserProps&)>;

// An empty password skips SetText altogether, so the field stays untouched instead of being set to
// nothing. The rows about a missing password rely on that.
void Own(TfrmUserProps& dialog, const QString& name, const QString& password) {
  dialog.rbKXServer->click();
  dialog.edClientLogin->setText(name);
  if (!password.isEmpty()) dialog.edClientPassword->SetText(password);
}

}  // namespace

// Every slot builds its own Users and dialog, so what one test saves is never seen by another.
// Q_OBJECT in a .cpp file is also why the moc output is included at the end.
class UserPropertiesTest : public QObject {
  Q_OBJECT

private slots:
  void OkChecksTheEntries_data() {
    QTest::addColumn<QString>("user");  // empty: a new user
    QTest::addColumn<Fill>("fill");
    QTest::addColumn<QString>("warning");  // empty: the dialog closes with OK
    QTest::addColumn<QString>("page");

    // The blanks are trimmed and the case ignored for the comparison, so " WENDY " meets wendy,
    // but the warning quotes the text exactly as it was typed.
    const Fill taken = [](TfrmUserProps& d) { Own(d, " WENDY ", "x"); };
    QTest::newRow("name taken in other letters and blanks")
        << QString() << taken << "The user account \" WENDY \" already exists."
        << "tsAccount";
    QTest::newRow("blank name") << QString() << Fill([](TfrmUserProps& d) { Own(d, "   ", "x"); })
                                << "The \"Username\" field must not be empty."
                                << "tsAccount";
    QTest::newRow("backslash") << QString() << Fill([](TfrmUserProps& d) { Own(d, "corp\\bob", "x"); })
                               << "This user name cannot be used to log in."
                               << "tsAccount";
    QTest::newRow("new user without password")
        << QString() << Fill([](TfrmUserProps& d) { Own(d, "bob", ""); }) << "The \"Password\" field must not be empty."
        << "tsAccount";
    // Dirk is a directory account, so there is no earlier password to keep and an empty field is
    // refused. His own name is not reported as taken, because the account that holds it is the one
    // being edited.
    QTest::newRow("directory user switched to own credentials")
        << "dirk" << Fill([](TfrmUserProps& d) { Own(d, "dirk", ""); }) << "The \"Password\" field must not be empty."
        << "tsAccount";
    // The counterpart of the row above: wendy already has own credentials, so the untouched
    // password field is accepted while only the address changes.
    QTest::newRow("own credentials kept without password")
        << "wendy" << Fill([](TfrmUserProps& d) { d.edClientEmail->setText("w@example.org"); }) << QString()
        << QString();
    // The directory branch compares names without regard to case too, but words its warning
    // differently from the own-credentials branch.
    QTest::newRow("new directory user of a taken name") << QString() << Fill([](TfrmUserProps& d) {
      d.rbWindows->click();
      d.edtSamAccountName->setText("Wendy");
    }) << "This user name already exists."
                                                        << "tsAccount";
    // Null and empty texts mean different things here: {} gives a null QString and picks the range
    // button, while "" is empty but not null and picks the fixed address. The row with an empty
    // fixed address depends on this difference.
    const auto ip = [](const QString& fixed, const QString& from, const QString& to) {
      return Fill([fixed, from, to](TfrmUserProps& d) {
        // The account page gets valid entries first, so that a warning can only come from the
        // address check.
        Own(d, "bob", "x");
        d.ckbVerifyIP->click();
        (fixed.isNull() ? d.rbtnIPRange : d.rbtnFixed)->click();
        d.edClientFixedIP->setText(fixed);
        d.edClientIPFrom->setText(from);
        d.edClientIPTo->setText(to);
      });
    };
    // An IPv4 part ends at 255, so 300 is no address.
    QTest::newRow("fixed address out of range") << QString() << ip("10.0.0.300", {}, {}) << "Invalid IP address."
                                                << "tsAdvanced";
    QTest::newRow("empty fixed address") << QString() << ip("", {}, {}) << "Invalid IP address."
                                         << "tsAdvanced";
    QTest::newRow("range upside down") << QString() << ip({}, "10.0.0.9", "10.0.0.1") << "Invalid IP address."
                                       << "tsAdvanced";
    // An IPv4 start and an IPv6 end are each valid on their own; the pair is refused because the
    // two cannot be ordered within one family.
    QTest::newRow("range of two families") << QString() << ip({}, "10.0.0.1", "::1") << "Invalid IP address."
                                           << "tsAdvanced";
    QTest::newRow("range") << QString() << ip({}, "10.0.0.1", "10.0.0.9") << QString() << QString();
    QTest::newRow("IPv6 range") << QString() << ip({}, "fd00::1", "fd00::ff") << QString() << QString();
    // The box is not clicked in this row, so the unreadable address must not keep the dialog from
    // closing.
    QTest::newRow("addresses unchecked without Verify IP") << QString() << Fill([](TfrmUserProps& d) {
      Own(d, "bob", "x");
      d.edClientFixedIP->setText("nonsense");
    }) << QString() << QString();
  }
  void OkChecksTheEntries() {
    QFETCH(QString, user);
    QFETCH(Fill, fill);
    QFETCH(QString, warning);
    QFETCH(QString, page);
    Users users;
    TKVLUserObject fresh;
    // The shared pointer from User is gone at the end of this statement; the reference stays valid
    // because the list in users.state still holds the object. A new user lives outside that list.
    TKVLUserObject& target = user.isEmpty() ? fresh : *users.User(user.toStdString());
    test::UiRecorder ui;
    TfrmUserProps dialog(users.state);
    dialog.LoadSingle(target, user.isEmpty());
    dialog.show();
    fill(dialog);
    // A click on a disabled button does nothing in Qt, so without this line a disabled OK would
    // look like a check that failed silently.
    QVERIFY(dialog.OkButton()->isEnabled());
    dialog.OkButton()->click();
    if (warning.isEmpty()) {
      QCOMPARE(ui.warnings, QStringList());
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
    } else {
      // Comparing the whole list also proves that a refused OK warns once and does not go on to
      // report further entries.
      QCOMPARE(ui.warnings, QStringList{warning});
      QVERIFY(dialog.isVisible());
      QCOMPARE(dialog.Pages()->currentWidget()->objectName(), page);
    }
  }

  // A new user opens with no method chosen; OK waits for one and a name.
  void ANewUserNeedsAMethodAndAName() {
    Users users;
    TKVLUserObject fresh;
    TfrmUserProps dialog(users.state);
    dialog.LoadSingle(fresh, true);
    QCOMPARE(dialog.windowTitle(), QString("Add user"));
    QVERIFY(!dialog.rbKXServer->isChecked() && !dialog.rbWindows->isChecked() && !dialog.rbAzure->isChecked());
    QVERIFY(!dialog.OkButton()->isEnabled());
    dialog.rbKXServer->click();
    // The method alone is not enough; the button follows the name field as well.
    QVERIFY(!dialog.OkButton()->isEnabled());
    dialog.edClientLogin->setText("bob");
    QVERIFY(dialog.OkButton()->isEnabled());
    // A new user has no password that could stay unchanged, so the hint shown for existing users
    // is absent.
    QCOMPARE(dialog.edClientPassword->placeholderText(), QString());
  }

  // The typed password becomes its SHA-256 (lower-case hex of the UTF-8) and the protected
  // password; the name is saved trimmed; the field keeps nothing of it.
  void ATypedPasswordIsHashedAndWiped() {
    Users users;
    TKVLUserObject fresh;
    test::UiRecorder ui;
    TfrmUserProps dialog(users.state);
    dialog.LoadSingle(fresh, true);
    Own(dialog, "  carol ", QString::fromUtf8("Pa$$wörd"));
    dialog.OkButton()->click();
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(fresh.Name(), std::string("carol"));
    QCOMPARE(fresh.AuthMode(), kAuthModeOwn);
    // The password has 8 characters but 9 bytes in UTF-8, since the ö takes two, so hashing any
    // other encoding would fail this comparison.
    QCOMPARE(fresh.PassHash, std::string("2acb968efb3a8a2340519d353ee46d607ecab36a01528f0f9e58f661ea81fed3"));
    QCOMPARE(std::string(fresh.Password().view()), std::string("Pa$$wörd"));
    QVERIFY(!dialog.edClientPassword->text().contains(QString::fromUtf8("Pa$$wörd")));
  }

  // An untouched password field of a user with own credentials leaves the material alone.
  void AnUntouchedPasswordStays() {
    Users users;
    const auto wendy = users.User("wendy");
    // This value is no possible SHA-256 text, so any hashing during the save would replace it
    // visibly.
    wendy->PassHash = "abc";
    test::UiRecorder ui;
    TfrmUserProps dialog(users.state);
    dialog.LoadSingle(*wendy, false);
    QCOMPARE(dialog.edClientPassword->placeholderText(), QString("unchanged"));
    QCOMPARE(dialog.windowTitle(), QString("Properties of wendy"));
    dialog.OkButton()->click();
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(wendy->PassHash, std::string("abc"));
  }

  // The super administrator keeps its own credentials, stays enabled and keeps bit 1; the
  // server administrator box adds bit 2.
  void TheSuperAdministratorKeepsItsWayIn() {
    Users users;
    const auto wendy = users.User("wendy");
    // The account starts with the super administrator bit alone, and the next lines set the flags
    // that the save has to clear again.
    wendy->ServerRoles = kRoleSuperAdmin;
    wendy->SetDisabled(true);
    wendy->CannotChangePass = true;
    wendy->MustChangePass = true;
    test::UiRecorder ui;
    TfrmUserProps dialog(users.state);
    dialog.LoadSingle(*wendy, false);
    QVERIFY(dialog.rbKXServer->isChecked());
    QVERIFY(!dialog.rbWindows->isEnabled());
    QVERIFY(!dialog.rbAzure->isEnabled());
    QVERIFY(!dialog.chkDisabled->isEnabled());
    QVERIFY(dialog.chkRoleServerAdmin->isChecked());
    dialog.OkButton()->click();
    QCOMPARE(ui.warnings, QStringList());
    QVERIFY(!wendy->Disabled());
    QVERIFY(!wendy->CannotChangePass);
    QVERIFY(!wendy->MustChangePass);
    // The box was shown ticked although the server administrator bit was not set, and saving it
    // untouched writes both bits.
    QCOMPARE(wendy->ServerRoles, kRoleSuperAdmin | kRoleServerAdmin);
    QCOMPARE(wendy->AuthMode(), kAuthModeOwn);
  }

  // Several users: grey boxes where they differ, a directory first user does not tick "may not
  // change password", and the caption names three.
  void SeveralUsersShowWhatTheyShare() {
    Users users;
    std::vector<std::shared_ptr<TKVLUserObject>> selection;
    for (const char* name : {"d1", "d2", "d3", "d4"}) {
      TKVLUserObject& user = users.state.Users.Add();
      user.SetName(name);
      user.SetAuthMode(kAuthModeDirectory);
      selection.push_back(users.state.Users.SharedOf(&user));
    }
    // Only d2 is disabled and only d3 may not change the password, so each of those boxes has
    // differing values to show, while Verify IP is the same for all four.
    selection[1]->SetDisabled(true);
    selection[2]->CannotChangePass = true;
    TfrmUserProps dialog(users.state);
    dialog.LoadMultiple(selection);
    QCOMPARE(dialog.windowTitle(), QString("Properties of [d1, d2, d3, ...]"));
    QCOMPARE(dialog.chkDisabled->checkState(), Qt::PartiallyChecked);
    QCOMPARE(dialog.chkCannotChangePassword->checkState(), Qt::PartiallyChecked);
    QCOMPARE(dialog.ckbVerifyIP->checkState(), Qt::Unchecked);
    // The state belongs to a server administrator here, so it is the multiple selection that hides
    // the page.
    QVERIFY(!dialog.Pages()->isTabVisible(dialog.Pages()->indexOf(dialog.tsRoles)));
    QVERIFY(dialog.OkButton()->isEnabled());
    QCOMPARE(dialog.lblName->text(), QString("Multiple users selected."));
    // With two users left the caption lists both names and no dots: four users gave three names
    // and "...".
    selection.resize(2);
    TfrmUserProps two(users.state);
    two.LoadMultiple(selection);
    QCOMPARE(two.windowTitle(), QString("Properties of [d1, d2]"));
  }

  // The group list: ids of no cached group are dropped, a group is listed once, Delete removes
  // the selected rows, and the save writes what the list holds.
  void TheGroupListIsTheMembership() {
    Users users;
    for (const char* id : {"{G1}", "{G2}"}) {
      TKVLGroupObject& group = users.state.Groups.Add();
      group.SetID(id);
      group.SetName(std::string("team") + id);
    }
    const auto wendy = users.User("wendy");
    wendy->MemberOfGroups.Add("{G1}");
    wendy->MemberOfGroups.Add("{GONE}");
    test::UiRecorder ui;
    TfrmUserProps dialog(users.state);
    dialog.LoadSingle(*wendy, false);
    QCOMPARE(dialog.lvGroups->topLevelItemCount(), 1);
    QVERIFY(dialog.btnDeleteGroup->isEnabled());
    // "{g2}" finds the cached {G2} without regard to case, {G1} is already listed and {NONE} has
    // no group, so the list grows from one row to two.
    dialog.AddGroups({"{g2}", "{G1}", "{NONE}"});
    QCOMPARE(dialog.lvGroups->topLevelItemCount(), 2);
    dialog.lvGroups->clearSelection();
    QVERIFY(!dialog.btnDeleteGroup->isEnabled());
    // Row 0 is {G1}, the group loaded with the user. After its removal the save writes "{G2}", the
    // spelling of the cached group and not the one passed to AddGroups.
    dialog.lvGroups->topLevelItem(0)->setSelected(true);
    dialog.btnDeleteGroup->click();
    dialog.OkButton()->click();
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(wendy->MemberOfGroups.Texts(), std::vector<std::string>{"{G2}"});
  }

  // The Roles page only for a server administrator.
  void RolesOnlyForServerAdministrators() {
    Users users;
    users.state.RoleServerAdmin = false;
    TfrmUserProps dialog(users.state);
    dialog.LoadSingle(*users.User("wendy"), false);
    QVERIFY(!dialog.Pages()->isTabVisible(dialog.Pages()->indexOf(dialog.tsRoles)));
    // With Roles hidden the dialog must still open on a page that can be seen.
    QCOMPARE(dialog.Pages()->currentWidget(), dialog.tsAccount);
  }
};

KX_QTEST(UserPropertiesTest);

}  // namespace kx

#include "user_properties_test.moc"
