#pragma once
// The search box of the list pages: filtering waits until typing pauses (each change restarts
// a one-shot timer), and runs only when the trimmed text differs from the one in effect. The
// trailing button shows a magnifier while the box is empty and clears it otherwise; clearing
// applies at once.

#include <QLineEdit>

class QAction;
class QTimer;

namespace kx {

class FilterEdit : public QLineEdit {
  Q_OBJECT

public:
  explicit FilterEdit(QWidget* parent = nullptr, int delay_ms = 200);

  QTimer* Timer1;
  QAction* btnRight;

  // The trimmed text in effect.
  const QString& SearchTerm() const { return search_term_; }
  // What the timer runs: the text takes effect now (filterChanged when it differs).
  void Flush();

signals:
  void filterChanged(const QString& term);

protected:
  void changeEvent(QEvent* event) override;

private:
  void TextEdited();
  void UpdateButton();
  QString search_term_;
};

}  // namespace kx
