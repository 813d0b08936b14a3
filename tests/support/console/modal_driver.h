#pragma once
// Acts on the next modal widget: the action runs inside the modal's own event loop once the
// widget is the active modal one, so a test can click through a dialog that exec() shows.

#include <QWidget>
#include <functional>
#include <memory>

namespace kx::test {

class ModalDriver {
public:
  ModalDriver() = default;
  // Disarms it: an action that never ran stops looking.
  ~ModalDriver() { *done_ = true; }
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

  // Arms the driver; the action runs once, on the first modal widget shown after this call.
  void OnNextModal(std::function<void(QWidget*)> action);
  // True once the action ran.
  bool Done() const { return *done_; }

private:
  std::shared_ptr<bool> done_ = std::make_shared<bool>(false);
};

// Runs command; the dialog of type Dialog it opens is handed to act, which clicks OK or not; a
// dialog still open afterwards is cancelled, a modal of another type closed. False when no modal
// opened.
template <class Dialog>
bool ThroughDialog(const std::function<void()>& command, const std::function<void(Dialog&)>& act) {
  ModalDriver driver;
  driver.OnNextModal([&act](QWidget* modal) {
    auto* dialog = qobject_cast<Dialog*>(modal);
    if (dialog == nullptr) {
      modal->close();
      return;
    }
    act(*dialog);
    if (dialog->isVisible()) dialog->reject();
  });
  command();
  return driver.Done();
}

}  // namespace kx::test
