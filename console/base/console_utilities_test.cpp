/*
 * Checks the console's free helpers: e-mail and date parsing, identity texts, the choice of the
 * data folder, the parts of the machine token and the read-only state of a form. A slot ending in
 * _data fills a table, and Qt runs the slot of the same name once for each row. Tests that touch
 * files make their own temporary folders, so the order of the slots does not matter. The identity
 * tests run against the real machine and therefore check the shape of a text more than its value.
 */
#include "console/base/console_utilities.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include "console/base/machine_identity.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/temp_dir.h"

namespace kx {

namespace fs = std::filesystem;

class ConsoleUtilitiesTest : public QObject {
  Q_OBJECT

private slots:
  void IsValidEMail_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("six characters") << "a@b.de" << false;
    QTest::newRow("seven characters") << "ab@b.de" << true;
    QTest::newRow("dots in local part and domain") << "first.last@mail.example.com" << true;
    QTest::newRow("no dot after @") << "someone@localhost" << false;
    QTest::newRow("trailing dot") << "someone@example.com." << false;
    QTest::newRow("trailing hyphen") << "someone@example-" << false;
    QTest::newRow("label starts with hyphen") << "someone@-example.com" << false;
    // Two hyphens in a row are accepted inside a label; the two rows above reject one at the end
    // of the domain or at the start of a label.
    QTest::newRow("hyphens inside a label") << "someone@ex--ample.com" << true;
    QTest::newRow("quoted local part with a blank") << "\"john doe\"@example.com" << true;
    QTest::newRow("escaped quote") << "\"a\\\"b\"@example.com" << true;
    QTest::newRow("umlaut in local part") << QString::fromUtf8("äb@b.de") << true;
    QTest::newRow("umlaut in domain") << QString::fromUtf8("info@müller.de") << true;
    // The euro sign is U+20AC, that is 8364, while the accepted umlauts lie below 256 (ä is 228, ü
    // is 252).
    QTest::newRow("character above 255") << QString::fromUtf8("€b@b.de") << false;
    // Quoting admits a blank, as the "john doe" row shows, but not a control character.
    QTest::newRow("tab in quoted part") << "\"a\tb\"@b.de" << false;
    QTest::newRow("two @") << "a@b@example.com" << false;
    QTest::newRow("double dot in local part") << "a..b@example.com" << false;
    QTest::newRow("underscore in domain") << "someone@ex_ample.com" << false;
  }
  void IsValidEMail() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // The kx:: is needed: inside the class the slot of the same name hides the function under
    // test.
    QCOMPARE(kx::IsValidEMail(text), valid);
  }

  void ISOStrToDateTime_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("valid") << "2022-11-24 13:05:09" << EncodeDateTime({2022, 11, 24, 13, 5, 9, 0});
    // Slashes, a "T" and dots give the same value as hyphens, a blank and colons.
    QTest::newRow("other separators") << "2022/11/24T13.05.09" << EncodeDateTime({2022, 11, 24, 13, 5, 9, 0});
    QTest::newRow("month 13") << "2022-13-01 00:00:00" << 0.0;
    QTest::newRow("date alone") << "2022-11-24" << EncodeDate(2022, 11, 24);
    // A bad time voids the whole text: the result is 0.0, not the day without its time.
    QTest::newRow("hour 25") << "2022-11-24 25:00:00" << 0.0;
  }
  void ISOStrToDateTime() {
    QFETCH(QString, text);
    QFETCH(double, expected);
    // QCOMPARE compares doubles with a relative tolerance, which shrinks to nothing at zero, so
    // the rows expecting 0.0 accept no other value.
    QCOMPARE(kx::ISOStrToDateTime(text), expected);
  }

  void InfoClassToStr() {
    QCOMPARE(kx::InfoClassToStr(0), QString("Password"));
    QCOMPARE(kx::InfoClassToStr(9), QString("PuTTY"));
    QCOMPARE(kx::InfoClassToStr(11), QString("Certificate"));
    QCOMPARE(kx::InfoClassToStr(12), QString("Other"));
    // A number below the range gets the fallback text as well, instead of an error.
    QCOMPARE(kx::InfoClassToStr(-1), QString("Other"));
  }

  void IdentityTexts() {
    // The text ends in the Unix user id: user 1000 gives S-1-22-1-1000.
    QCOMPARE(GetUserSIDStr(), QStringLiteral("S-1-22-1-%1").arg(::getuid()));
    QVERIFY(!GetComputerNameStr().isEmpty());
    // No dot may remain, so a host name that carries a domain has to come back without it.
    QVERIFY(!GetComputerNameStr().contains('.'));
    // The factor is relative to 96 dots per inch: 144 / 96 = 1.5.
    QCOMPARE(ScaleFactor96(144), 1.5);
    QVERIFY(GetExeVersionStr().count('.') == 2);
  }

  void PortableModeKeepsTheProgramFolderAndCreatesNothing() {
    test::TempDir program;
    test::TempDir data;
    // The file is empty: its presence beside the program is enough to select portable mode.
    test::WriteFileBytes(program / "usb.ini", "");
    QCOMPARE(AppDataFolderFor(program.Path(), QString::fromStdString(data.Path().string())),
             QString::fromStdString(program.Path().string()));
    // Choosing the program folder must not leave a half-made profile in the other place.
    QVERIFY(fs::is_empty(data.Path()));
  }

  void DataFolderIsPrivate() {
    test::TempDir program;
    test::TempDir data;
    const QString folder = AppDataFolderFor(program.Path(), QString::fromStdString(data.Path().string()));
    QCOMPARE(folder, QString::fromStdString((data.Path() / "Morwick" / "Kelvane 16").string()));
    // AppDataFolderFor has to create the folder itself, since nothing else here does. The mode
    // must be exactly 0700: any bit for the group or for others fails the comparison.
    QCOMPARE(fs::status(folder.toStdString()).permissions() & fs::perms::all, fs::perms::owner_all);
  }

  void MachineTokenHashesSerialMacAndSecret() {
    // The secret enters the hash as text, not as raw bytes: 32 bytes of 01 become 64 characters
    // "0101...".
    const QByteArray secret(32, '\x01');
    const QString secret_hex = QString(secret.toHex());
    const auto sha1 = [](const QString& text) {
      return QString(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
    };
    // The three parts are joined without a separator, in the order serial, address, secret.
    // Another order or a separator would change the token of each machine.
    QCOMPARE(MachineTokenFrom("1A2B3C4D", "00:11:22:AA:BB:CC", secret),
             sha1("1A2B3C4D00:11:22:AA:BB:CC" + secret_hex));
    // No adapter: the serial and the secret alone.
    QCOMPARE(MachineTokenFrom("1A2B3C4D", "", secret), sha1("1A2B3C4D" + secret_hex));
    // A SHA-1 digest has 20 bytes, hence 40 hexadecimal digits.
    QCOMPARE(MachineTokenFrom("1A2B3C4D", "", secret).size(), 40);
  }

  void ProfileSecretIsMadeOnceAndPrivate() {
    test::TempDir data;
    const QByteArray first = ProfileTokenSecret(data.Path());
    QCOMPARE(first.size(), 32);
    const fs::path file = data / "machine_token.key";
    QCOMPARE(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The second call has to read the file back; a newly drawn secret would differ from the first.
    QCOMPARE(ProfileTokenSecret(data.Path()), first);
    test::TempDir other;
    QVERIFY(ProfileTokenSecret(other.Path()) != first);
  }

  void MacAddressIsHexPairsOrEmpty() {
    const QString mac = GetMACAddressStr();
    if (mac.isEmpty()) return;  // a machine without adapters
    // The pattern takes two or more pairs instead of exactly six, because the length of the
    // address comes from the adapter.
    QVERIFY2(QRegularExpression("^[0-9A-F]{2}(:[0-9A-F]{2})+$").match(mac).hasMatch(), qPrintable(mac));
  }

  void SetFormReadOnlyKeepsOnlyClosingButtons() {
    QDialog form;
    auto* layout = new QVBoxLayout(&form);
    auto* edit = new QLineEdit(&form);
    auto* spin = new QSpinBox(&form);
    auto* combo = new QComboBox(&form);
    auto* check = new QCheckBox(&form);
    auto* date = new QDateEdit(&form);
    auto* browse = new QPushButton("...", &form);
    // A split button: its own command and those of its menu add to what the dialog holds.
    auto* add = new QToolButton(&form);
    auto* add_users = new QAction("Add users", &form);
    auto* add_by_department = new QAction("Add users by Department", &form);
    auto* add_menu = new QMenu(add);
    add_menu->addActions({add_users, add_by_department});
    add->setMenu(add_menu);
    add->setPopupMode(QToolButton::MenuButtonPopup);
    // A tool button copies text and enabled state from its default action whenever that action
    // changes. Disabling the button alone would therefore not last; the action has to be disabled
    // too.
    add->setDefaultAction(add_users);
    // An edit's own icon button (showing a password) is the edit's.
    auto* secret = new QLineEdit(&form);
    secret->addAction(new QAction("Show", secret), QLineEdit::TrailingPosition);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &form);
    // The list type is spelled out because the pointers are of different classes and a plain
    // braced list would not deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{edit, spin, combo, check, date, browse, add, secret, buttons}) {
      layout->addWidget(w);
    }
    SetFormReadOnly(&form);
    QVERIFY(!add->isEnabled());
    QVERIFY(!add_users->isEnabled());
    QVERIFY(!add_by_department->isEnabled());
    // A change of the command's state elsewhere does not bring the button back.
    add_users->setText("Add users...");
    QVERIFY(!add->isEnabled());
    // The icon inside a line edit is itself a QToolButton, so a search for tool buttons in the
    // form finds it as well and has to leave it out.
    for (QToolButton* icon : secret->findChildren<QToolButton*>()) QVERIFY(icon->isEnabled());
    // Text and spin boxes become read-only instead of disabled, so their content can still be
    // selected and copied.
    QVERIFY(edit->isReadOnly());
    QVERIFY(spin->isReadOnly());
    QVERIFY(!combo->isEnabled());
    QVERIFY(!check->isEnabled());
    QVERIFY(!date->isEnabled());
    QVERIFY(!browse->isEnabled());
    // OK and Cancel are push buttons like the disabled "..." one, but they stay usable: without
    // them the form could not be closed by a button.
    QVERIFY(buttons->button(QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(buttons->button(QDialogButtonBox::Cancel)->isEnabled());
  }
};

KX_QTEST(ConsoleUtilitiesTest);

}  // namespace kx

#include "console_utilities_test.moc"
