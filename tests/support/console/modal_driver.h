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

}  // namespace kx::test
