#include "tests/support/console/modal_driver.h"

#include <QApplication>
#include <QTimer>

namespace kx::test {

namespace {

// Looks again at every pass of the event loop until a modal widget is active. A test whose
// dialog never opens ends with its own failure, not here.
void Poll(std::shared_ptr<std::function<void(QWidget*)>> action, std::shared_ptr<bool> done) {
  QTimer::singleShot(0, qApp, [action, done] {
    if (*done) return;
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) {
      *done = true;
      (*action)(modal);
      return;
    }
    Poll(action, done);
  });
}

}  // namespace

void ModalDriver::OnNextModal(std::function<void(QWidget*)> action) {
  *done_ = false;
  Poll(std::make_shared<std::function<void(QWidget*)>>(std::move(action)), done_);
}

}  // namespace kx::test
