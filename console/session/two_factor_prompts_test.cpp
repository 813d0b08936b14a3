/*
 * Drives the prompts as a user would: a handler given to the modal driver receives the open
 * dialog, finds widgets by object name, types and clicks, and records what it sees, while the call
 * under test blocks until the dialog closes. The checks follow once that call has returned, on the
 * recorded values and the caller's variables. One test builds the activation dialog directly,
 * because its widgets have to be looked at after the wipe.
 */
#include "console/session/two_factor_prompts.h"

#include <QBuffer>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QtTest>
#include <functional>

#include "console/widgets/password_edit_xp.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// A missing widget ends the run through qFatal. A failed QVERIFY inside a handler would just
// return from the handler and leave the dialog open, with the test blocked in exec.
template <typename T>
T* Child(QWidget* dialog, const char* name) {
  T* child = dialog->findChild<T*>(name);
  if (child == nullptr) qFatal("no %s in %s", name, qPrintable(dialog->objectName()));
  return child;
}

// Sends a mouse event, so a disabled button ignores it and the dialog stays open.
void Click(QWidget* dialog, const char* button) { QTest::mouseClick(Child<QPushButton>(dialog, button), Qt::LeftButton); }

// A picture the size of a provisioning code, as a PNG.
QByteArray Png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  // The temporary painter is gone at the end of the statement, so it has released the image before
  // save reads it. For 41 by 41 the black corner is 20 by 20, as the halves are rounded down.
  QPainter(&image).fillRect(0, 0, width / 2, height / 2, Qt::black);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

}  // namespace

class TwoFactorPromptsTest : public QObject {
  Q_OBJECT

private slots:
  void TheCodeDialogAcceptsDigitsAndOffersTrustOnlyWhenAllowed_data() {
    QTest::addColumn<bool>("trust_allowed");
    QTest::newRow("trusting allowed") << true;
    QTest::newRow("trusting forbidden") << false;
  }
  void TheCodeDialogAcceptsDigitsAndOffersTrustOnlyWhenAllowed() {
    QFETCH(bool, trust_allowed);
    struct Seen {
      QString window_title;
      bool trust_enabled = false, trust_checked = false;
      // These start at the opposite of what is expected, so a handler that did not run fails the
      // checks.
      bool ok_at_start = true, ok_after_letters = true, ok_after_digit = false;
      bool code_focused = false;
    } seen;
    test::ModalDriver driver;
    driver.OnNextModal([&](QWidget* dialog) {
      seen.window_title = dialog->windowTitle();
      auto* trust = Child<QCheckBox>(dialog, "chkTrustThisDevice");
      seen.trust_enabled = trust->isEnabled();
      seen.trust_checked = trust->isChecked();
      auto* code = Child<QLineEdit>(dialog, "edtCode");
      // Asks the dialog for its focus widget, because hasFocus also depends on the window being
      // active on the test machine.
      seen.code_focused = dialog->focusWidget() == code;
      auto* ok = Child<QPushButton>(dialog, "btOK");
      seen.ok_at_start = ok->isEnabled();
      // None of these characters is a digit, so the box stays empty and OK stays disabled. The
      // next keys leave 123, with the x dropped.
      QTest::keyClicks(code, "ab -");
      seen.ok_after_letters = ok->isEnabled();
      QTest::keyClicks(code, "12x3");
      seen.ok_after_digit = ok->isEnabled();
      Click(dialog, "btOK");
    });
    QString code = "old";
    // Starts at the opposite of the expected result, so the last comparison shows that the prompt
    // wrote it.
    bool trust = !trust_allowed;
    QVERIFY(ShowTwoFactorCode(nullptr, "Enter the code", trust_allowed, code, trust));
    QVERIFY(driver.Done());
    QCOMPARE(seen.window_title, QString("Kelvane Server"));
    QCOMPARE(seen.trust_enabled, trust_allowed);
    QCOMPARE(seen.trust_checked, trust_allowed);
    QVERIFY(seen.code_focused);
    QVERIFY(!seen.ok_at_start);
    QVERIFY(!seen.ok_after_letters);
    QVERIFY(seen.ok_after_digit);
    QCOMPARE(code, QString("123"));
    QCOMPARE(trust, trust_allowed);
  }

  void TheServersTextIsShownAsItCame() {
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    test::ModalDriver driver;
    driver.OnNextModal([&](QWidget* dialog) {
      auto* prompt = Child<QLabel>(dialog, "lblPrompt");
      shown = prompt->text();
      format = prompt->textFormat();
      Click(dialog, "btCancel");
    });
    QString code;
    bool trust = false;
    ShowTwoFactorCode(nullptr, "<b>x</b>", true, code, trust);
    // The text alone would prove little, since a label returns its string unchanged in any format;
    // the format check shows that the tags are not rendered.
    QCOMPARE(shown, QString("<b>x</b>"));
    QCOMPARE(format, Qt::PlainText);
  }

  // Cancel, by its button or by Escape, returns false from each prompt and leaves what the caller
  // had in its variables.
  void CancelKeepsTheOutputs() {
    struct Case {
      const char* name;
      const char* edit;  // the box typed into before cancelling
      // Gives the three prompts one signature. Those without a trust box ignore flag.
      std::function<bool(QString& text, bool& flag)> show;
    };
    const std::vector<Case> cases = {
        {"code", "edtCode",
         [](QString& text, bool& flag) { return ShowTwoFactorCode(nullptr, "Code?", true, text, flag); }},
        {"activation", "edtConfirmCode",
         [](QString& text, bool&) { return ShowTwoFactorActivate(nullptr, Png(41, 41), "JBFHX9CSUMMI2IFV", text); }},
        {"password", "edtPassword", [](QString& text, bool&) { return AskPassword(nullptr, text); }},
    };
    // Three prompts by two ways of cancelling make six runs, each with its own driver. Digits are
    // typed first, so that there is input which could wrongly reach the outputs.
    for (const Case& c : cases) {
      for (const bool by_escape : {false, true}) {
        test::ModalDriver driver;
        driver.OnNextModal([&](QWidget* dialog) {
          auto* edit = Child<QLineEdit>(dialog, c.edit);
          QTest::keyClicks(edit, "123456");
          if (by_escape) {
            // Sent to the edit and not to the dialog, which also shows that the box lets Escape
            // pass up to QDialog.
            QTest::keyClick(edit, Qt::Key_Escape);
          } else {
            Click(dialog, "btCancel");
          }
        });
        QString text = "kept";
        bool flag = true;
        QVERIFY2(!c.show(text, flag), c.name);
        QVERIFY2(driver.Done(), c.name);
        QVERIFY2(text == "kept" && flag, c.name);
      }
    }
  }

  void TheActivationDialogShowsTheCodeAndTheSecret() {
    struct Seen {
      bool square = false;
      int side = 0, box_height = 0;
      QString secret, selected;
      bool secret_read_only = false, secret_framed = true;
      bool ok_with_empty_code = false;
      QString code_after_letters;
    } seen;
    test::ModalDriver driver;
    driver.OnNextModal([&](QWidget* dialog) {
      auto* image = Child<QLabel>(dialog, "Image1");
      seen.square = image->pixmap().width() == image->pixmap().height();
      seen.side = image->pixmap().height();
      seen.box_height = image->height();
      auto* secret = Child<QLineEdit>(dialog, "edtSecret");
      seen.secret = secret->text();
      seen.secret_read_only = secret->isReadOnly();
      seen.secret_framed = secret->hasFrame();
      secret->setFocus();
      // A read-only edit still takes selection keys, so the user can mark the whole secret for
      // copying.
      QTest::keyClick(secret, Qt::Key_A, Qt::ControlModifier);  // select all
      seen.selected = secret->selectedText();
      seen.ok_with_empty_code = Child<QPushButton>(dialog, "btOK")->isEnabled();
      auto* code = Child<QLineEdit>(dialog, "edtConfirmCode");
      // Leaves 70, and OK accepts it: the dialog does not check the length its caption asks for.
      QTest::keyClicks(code, "x7y0");
      seen.code_after_letters = code->text();
      Click(dialog, "btOK");
    });
    QString code;
    QVERIFY(ShowTwoFactorActivate(nullptr, Png(41, 41), "JBFHX9CSUMMI2IFV", code));
    QVERIFY(seen.square);
    // A null pixmap would count as square, at 0 by 0, but it fails here against the box's 180.
    QCOMPARE(seen.side, seen.box_height);  // stretched to the box
    QCOMPARE(seen.secret, QString("JBFHX9CSUMMI2IFV"));
    QCOMPARE(seen.selected, QString("JBFHX9CSUMMI2IFV"));
    QVERIFY(seen.secret_read_only);
    QVERIFY(!seen.secret_framed);
    QVERIFY(seen.ok_with_empty_code);
    QCOMPARE(seen.code_after_letters, QString("70"));
    QCOMPARE(code, QString("70"));
  }

  void TheActivationDialogForgetsThePictureAndTheSecret() {
    TfrmTwoFactorActivate dialog(nullptr, Png(41, 41), "JBFHX9CSUMMI2IFV");
    // Checked first, because a picture that had failed to decode would make the check after the
    // wipe pass for nothing.
    QVERIFY(!dialog.Image1->pixmap().isNull());
    dialog.WipeSecrets();
    QVERIFY(dialog.Image1->pixmap().isNull());
    QVERIFY(dialog.edtSecret->text().isEmpty());
  }

  void ThePasswordIsMaskedAndReturnedOnOk() {
    QString shown;
    QString title;
    test::ModalDriver driver;
    driver.OnNextModal([&](QWidget* dialog) {
      title = dialog->windowTitle();
      auto* edit = Child<PasswordEditXP>(dialog, "edtPassword");
      QTest::keyClicks(edit, "s3cret!");
      // displayText is what the box draws, while text would return the password itself.
      shown = edit->displayText();
      // Return instead of a click, so the test also covers OK being the default button.
      QTest::keyClick(edit, Qt::Key_Return);
    });
    QString password;
    QVERIFY(AskPassword(nullptr, password));
    QCOMPARE(title, QString("Password required"));
    QCOMPARE(password, QString("s3cret!"));
    QVERIFY(!shown.contains("s3cret"));
  }
};

KX_QTEST(TwoFactorPromptsTest);

}  // namespace kx

#include "two_factor_prompts_test.moc"
