/*
 * Holds the secret in two places: the active editor (the line edit itself, or a QPlainTextEdit
 * laid over it) and the private copy FText. Typing changes only the editor, so FText lags until
 * Text() or SetText brings it up to date through ReplaceCopy, which wipes the old characters
 * first.
 */
#include "console/widgets/password_edit_xp.h"

#include <openssl/crypto.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kx {

namespace {

// Overwrites the characters of text in place. A copy shared with another string is detached
// first, so only our own buffer is overwritten.
void WipeString(QString& text) {
  if (text.isEmpty()) return;
  text.detach();
  // A plain memset right before the buffer is given up could be optimised away. The size is in
  // bytes, two for each QChar.
  OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
  text.clear();
}

}  // namespace

PasswordEditXP::PasswordEditXP(QWidget* parent) : QLineEdit(parent) {
  setContextMenuPolicy(Qt::NoContextMenu);
  setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                      Qt::ImhNoAutoUppercase);
  SetPasswordCharXP(password_char_);
}

PasswordEditXP::~PasswordEditXP() { SecureClear(); }

void PasswordEditXP::ReplaceCopy(const QString& text) {
  if (text == FText) return;
  WipeString(FText);
  FText = text;
  // Gives FText its own buffer instead of one shared with the caller's string.
  FText.detach();
}

QString PasswordEditXP::Text() {
  ReplaceCopy(multiline_ != nullptr ? multiline_->toPlainText() : text());
  return FText;
}

void PasswordEditXP::SetText(const QString& value) {
  // Both must match: after SetText("a") and a typed "b", FText is still "a" while the editor shows
  // "ab", so a second SetText("a") has to write.
  if (value == FText && value == (multiline_ != nullptr ? multiline_->toPlainText() : text())) return;
  ReplaceCopy(value);
  if (multiline_ != nullptr) {
    multiline_->setPlainText(value);
  } else {
    setText(value);
  }
}

void PasswordEditXP::SetPasswordCharXP(QChar mask) {
  password_char_ = mask;
  if (mask.isNull()) {
    setStyleSheet(QString());
    setEchoMode(QLineEdit::Normal);
  } else {
    setStyleSheet(QStringLiteral("lineedit-password-character: %1").arg(mask.unicode()));
    setEchoMode(QLineEdit::Password);
  }
}

void PasswordEditXP::SetMultiline(bool multiline) {
  if (multiline == Multiline()) return;
  // Read before multiline_ changes, since Text() asks whichever editor is active.
  const QString current = Text();
  want_returns_ = multiline;
  want_tabs_ = multiline;
  if (multiline) {
    multiline_ = new QPlainTextEdit(this);
    multiline_->setObjectName("multilineEdit");
    multiline_->setContextMenuPolicy(Qt::NoContextMenu);
    multiline_->setInputMethodHints(inputMethodHints());
    multiline_->setTabChangesFocus(!want_tabs_);
    multiline_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(multiline_);
    setFocusProxy(multiline_);
    setMinimumHeight(sizeHint().height() * 3);
    // Empties the line edit underneath, so the text is not kept there as well.
    setText(QString());
    multiline_->setPlainText(current);
  } else {
    setFocusProxy(nullptr);
    // A widget holds one layout at a time; leaving this one would block the layout of a later
    // switch to multi-line.
    delete layout();
    multiline_->clear();
    delete multiline_;
    multiline_ = nullptr;
    setMinimumHeight(0);
    setText(current);
  }
}

void PasswordEditXP::SetWantTabs(bool want) {
  want_tabs_ = want;
  if (multiline_ != nullptr) multiline_->setTabChangesFocus(!want);
}

bool PasswordEditXP::eventFilter(QObject* watched, QEvent* event) {
  // Without WantReturns, Enter belongs to the dialog (its default button).
  if (watched == multiline_ && event->type() == QEvent::KeyPress && !want_returns_) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // The line edit leaves Enter unaccepted, so it travels on to the parent dialog. Returning
      // true keeps the editor from inserting a line break.
      QCoreApplication::sendEvent(this, event);
      return true;
    }
  }
  return QLineEdit::eventFilter(watched, event);
}

QAction* PasswordEditXP::AddButton(const QIcon& icon, const QString& tool_tip) {
  QAction* action = addAction(icon, QLineEdit::TrailingPosition);
  action->setToolTip(tool_tip);
  return action;
}

void PasswordEditXP::SecureClear() {
  // Measured on the editor, not on FText, which may be behind what was typed.
  const qsizetype length = (multiline_ != nullptr ? multiline_->toPlainText() : text()).size();
  WipeString(FText);
  if (length == 0) return;
  FText = QString(length, QLatin1Char('P'));
  if (multiline_ != nullptr) {
    multiline_->setPlainText(FText);
  } else {
    setText(FText);
  }
}

}  // namespace kx
