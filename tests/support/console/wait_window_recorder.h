#pragma once
// Records what the wait window showed while a step ran: each text and bar that UpdateProgress
// drew (it draws the window at once), a repeat of the last one left out. Header only.

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QStringList>
#include <vector>

#include "console/base/wait_window.h"

namespace kx::test {

class WaitWindowRecorder final : public QObject {
public:
  struct Shown {
    QString text;
    int position = 0;
    int maximum = 0;  // 0: a moving bar
    bool operator==(const Shown&) const = default;
  };

  WaitWindowRecorder() { QCoreApplication::instance()->installEventFilter(this); }
  ~WaitWindowRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }
  WaitWindowRecorder(const WaitWindowRecorder&) = delete;
  WaitWindowRecorder& operator=(const WaitWindowRecorder&) = delete;

  // The texts in the order shown.
  QStringList Texts() const {
    QStringList texts;
    for (const Shown& one : shown) {
      if (texts.isEmpty() || texts.back() != one.text) texts << one.text;
    }
    return texts;
  }

  std::vector<Shown> shown;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const TfrmProgress* window = ProgressWindow();
    if (event->type() == QEvent::Paint && window != nullptr && watched == window->Label2) {
      const Shown now{window->Label2->text(), window->ProgressBar1->value(), window->ProgressBar1->maximum()};
      if (shown.empty() || !(shown.back() == now)) shown.push_back(now);
    }
    return false;
  }
};

}  // namespace kx::test
