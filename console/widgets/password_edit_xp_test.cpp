/*
 * Exercises the edit through simulated keys and clicks, in both single-line and multi-line form.
 * The tests compare what the form gets from Text() with what the widget displays or reports to
 * accessibility, and check that Enter and the frame buttons reach their targets.
 */
#include "console/widgets/password_edit_xp.h"

#include <QAccessible>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include "tests/support/console/qt_test_runner.h"

namespace kx {

class PasswordEditXPTest : public QObject {
  Q_OBJECT

private slots:
  void TypedSecretIsMaskedForOthersAndRealForTheForm() {
    PasswordEditXP edit;
    edit.setObjectName("edPassword");
    edit.show();
    QTest::keyClicks(&edit, "s3cr3t!");
    QCOMPARE(edit.Text(), QString("s3cr3t!"));
    QVERIFY(!edit.displayText().contains("s3cr3t"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&edit);
    QVERIFY(accessible != nullptr);
    // One "*" for each of the seven characters of "s3cr3t!".
    QCOMPARE(accessible->text(QAccessible::Value), QString("*******"));
    QCOMPARE(edit.contextMenuPolicy(), Qt::NoContextMenu);
    QVERIFY(edit.inputMethodHints().testFlags(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText));
  }

  void SecureClearLeavesAsManyPs() {
    PasswordEditXP edit;
    edit.SetText("letmein");
    edit.SecureClear();
    // Text() covers the private copy and text() the line edit's own content; both must hold seven
    // letters, the length of "letmein".
    QCOMPARE(edit.Text(), QString("PPPPPPP"));
    QCOMPARE(edit.text(), QString("PPPPPPP"));
  }

  void MaskOffShowsTheTextAndOnMasksItAgain() {
    PasswordEditXP edit;
    edit.SetText("visible");
    // A null QChar switches the echo mode to Normal.
    edit.SetPasswordCharXP(QChar());
    QCOMPARE(edit.displayText(), QString("visible"));
    edit.SetPasswordCharXP('*');
    QCOMPARE(edit.echoMode(), QLineEdit::Password);
    QVERIFY(edit.displayText() != QString("visible"));
    QCOMPARE(edit.Text(), QString("visible"));
  }

  void MultilineTakesEnterAndTabAndKeepsTheText() {
    PasswordEditXP edit;
    edit.SetText("first");
    edit.SetMultiline(true);
    QVERIFY(edit.WantReturns());
    QVERIFY(edit.WantTabs());
    edit.show();
    auto* editor = edit.findChild<QPlainTextEdit*>("multilineEdit");
    QVERIFY(editor != nullptr);
    // setPlainText leaves the cursor at the start, so without this the keys would land before
    // "first".
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Return);
    // Inserted as a character because switching to multi-line turned WantTabs on; otherwise Tab
    // would move the focus.
    QTest::keyClick(editor, Qt::Key_Tab);
    QTest::keyClicks(editor, "second");
    QCOMPARE(edit.Text(), QString("first\n\tsecond"));
    edit.SecureClear();
    // "first" has 5 characters, the line break and the tab add 2 and "second" 6, which makes 13.
    QCOMPARE(edit.Text(), QString(13, 'P'));
    // Switching back carries the 13 letters over into the line edit.
    edit.SetMultiline(false);
    QCOMPARE(edit.text(), QString(13, 'P'));
  }

  void EnterWithoutWantReturnsPressesTheDefaultButton() {
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new PasswordEditXP(&dialog);
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    layout->addWidget(edit);
    layout->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    edit->SetMultiline(true);
    // Must follow SetMultiline(true), which sets WantReturns to true.
    edit->SetWantReturns(false);
    dialog.show();
    QTest::keyClicks(edit->findChild<QPlainTextEdit*>("multilineEdit"), "abc");
    // The event filter passes the key to the line edit, from where it reaches the dialog and
    // clicks the default button.
    QTest::keyClick(edit->findChild<QPlainTextEdit*>("multilineEdit"), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // No line break was added to the text.
    QCOMPARE(edit->Text(), QString("abc"));
  }

  void ButtonsInTheFrameSendTheirAction() {
    PasswordEditXP edit;
    edit.resize(200, edit.sizeHint().height());
    QAction* browse = edit.AddButton(QIcon(), "Browse");
    browse->setObjectName("acBrowse");
    edit.show();
    QSignalSpy triggered(browse, &QAction::triggered);
    QToolButton* button = nullptr;
    // QLineEdit shows an added action as a tool button of its own, which is recognised by its
    // default action.
    for (QToolButton* candidate : edit.findChildren<QToolButton*>()) {
      if (candidate->defaultAction() == browse) button = candidate;
    }
    QVERIFY(button != nullptr);
    // A trailing button sits at the right end, so in a 200 pixel wide edit it starts beyond 100.
    QVERIFY(button->geometry().left() > edit.width() / 2);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(triggered.count(), 1);
  }
};

KX_QTEST(PasswordEditXPTest);

}  // namespace kx

#include "password_edit_xp_test.moc"
