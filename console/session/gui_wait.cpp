#include "console/session/gui_wait.h"

#include <QApplication>
#include <QEvent>
#include <stdexcept>
#include <utility>

namespace kx {

namespace {

// Input that could start something: presses, typing, wheel turns, shortcuts, context menus and
// drops. Moves and hovering stay, so that the window still looks alive.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

bool PassesOnItsOwn(const QObject* object) { return object->property(kPassInputProperty).toBool(); }

}  // namespace

// Installed on the application while a wait runs, so it sees every event before its receiver.
class GuiWait::InputGate : public QObject {
public:
  explicit InputGate(QPointer<QWidget> gated_window) : gated_window_(std::move(gated_window)) {
    qApp->installEventFilter(this);
  }
  ~InputGate() override { qApp->removeEventFilter(this); }

protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    return IsUserInput(event->type()) && Gated(receiver);
  }

private:
  // True when the receiver belongs to the gated window and neither it nor a parent lets input
  // through. A shortcut arrives at its action or QShortcut object, which is judged by its own
  // property and then by the widget that owns it. A popup (a menu) belongs to the window that
  // opened it; another top-level window (a dialog, even one whose parent is the gated window) is
  // never gated.
  bool Gated(QObject* receiver) const {
    if (gated_window_.isNull()) return false;
    QObject* object = receiver;
    while (object != nullptr && !object->isWidgetType()) {
      if (PassesOnItsOwn(object)) return false;
      object = object->parent();
    }
    for (auto* widget = static_cast<QWidget*>(object); widget != nullptr; widget = widget->parentWidget()) {
      if (PassesOnItsOwn(widget)) return false;
      if (widget == gated_window_) return true;
      if (widget->isWindow() && widget->windowType() != Qt::Popup) return false;
    }
    return false;
  }

  QPointer<QWidget> gated_window_;
};

GuiWait::GuiWait(QWidget* gated_window) : gated_window_(gated_window) {}

GuiWait::~GuiWait() = default;

void GuiWait::Run() {
  if (running_) throw std::logic_error("GuiWait::Run while it waits");
  if (!finished_) {
    running_ = true;
    gate_ = std::make_unique<InputGate>(gated_window_);
    loop_.exec();
    gate_.reset();
    running_ = false;
  }
  finished_ = false;
  if (std::exception_ptr error = std::exchange(error_, nullptr)) std::rethrow_exception(error);
}

void GuiWait::Finish() {
  finished_ = true;
  if (running_) loop_.quit();
}

void GuiWait::Fail(std::exception_ptr error) {
  if (!error_) error_ = std::move(error);
  Finish();
}

}  // namespace kx
