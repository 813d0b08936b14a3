#pragma once
// A single-line (or multi-line) edit for secrets. It masks its text with "*", asks input methods
// not to learn or predict it, offers no context menu, keeps a private copy of its text that it
// overwrites before it goes, and hosts buttons inside its frame (trailing actions) with the text
// kept clear of them.
//
// Other programs cannot ask a Qt widget for its text, and the accessibility interface reports a
// masked edit's value as "*" characters only. Qt's own buffers (the edit's text, undo history)
// cannot be wiped from here: SecureClear overwrites what it can reach, and replaces the text Qt
// holds with "P" characters so that the displayed buffer no longer holds the secret.

#include <QLineEdit>

class QPlainTextEdit;

namespace kx {

class PasswordEditXP : public QLineEdit {
  Q_OBJECT

public:
  explicit PasswordEditXP(QWidget* parent = nullptr);
  ~PasswordEditXP() override;

  // The text, refreshing the private copy (from the multi-line editor when Multiline is on).
  QString Text();
  void SetText(const QString& text);

  // "*" masks the text; QChar() (#0) shows it. Switching keeps the text.
  QChar PasswordCharXP() const { return password_char_; }
  void SetPasswordCharXP(QChar mask);

  // Kept for the forms that set it; nothing on this system can hook the edit's messages.
  bool PreventHooks() const { return prevent_hooks_; }
  void SetPreventHooks(bool prevent) { prevent_hooks_ = prevent; }

  // A multi-line plain-text editor inside the frame (never masked, as multi-line edits are not).
  // Switching it on or off sets WantReturns and WantTabs to the same value.
  bool Multiline() const { return multiline_ != nullptr; }
  void SetMultiline(bool multiline);
  bool WantReturns() const { return want_returns_; }
  void SetWantReturns(bool want) { want_returns_ = want; }
  bool WantTabs() const { return want_tabs_; }
  void SetWantTabs(bool want);

  // A button inside the frame, after the text.
  QAction* AddButton(const QIcon& icon, const QString& tool_tip);

  // Overwrites the private copy, then sets a text of as many "P" characters as the secret had.
  void SecureClear();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ReplaceCopy(const QString& text);

  QString FText;
  QChar password_char_ = QLatin1Char('*');
  bool prevent_hooks_ = true;
  bool want_returns_ = false;
  bool want_tabs_ = false;
  QPlainTextEdit* multiline_ = nullptr;
};

}  // namespace kx
