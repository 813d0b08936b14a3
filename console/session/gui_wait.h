#pragma once
// The GUI thread's wait for a request that runs on the session's worker thread: a nested event
// loop, so that the window repaints and the answer (posted back to this thread) can arrive, while
// an input gate keeps the user from starting anything else in the main window meanwhile. The
// user can still reach what is meant to stop the wait (widgets or actions whose dynamic property
// "kxPassInput" is true: the toolbar's Log Out, the log-in card's Cancel) and dialogs, which are
// windows of their own (the two-factor prompts, message boxes).

#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <memory>

namespace kx {

// The name of the dynamic property that lets a widget or action through the gate.
inline constexpr const char* kPassInputProperty = "kxPassInput";

class GuiWait {
public:
  // gated_window: the window whose input is dropped while Run() waits; nullptr gates nothing.
  explicit GuiWait(QWidget* gated_window);
  ~GuiWait();
  GuiWait(const GuiWait&) = delete;
  GuiWait& operator=(const GuiWait&) = delete;

  // Waits in a nested event loop until Finish() or Fail(); returns at once when one of them came
  // first. Then re-raises the exception Fail() stored. Each Finish() ends one Run(), so the object
  // can wait again afterwards. Not re-entrant: a Run() inside a running one throws.
  void Run();
  // Ends the wait. GUI thread only (the session posts its results there).
  void Finish();
  // Ends the wait; Run() raises error once it has returned. The first error of a wait is kept.
  void Fail(std::exception_ptr error);
  bool Running() const { return running_; }

private:
  class InputGate;

  QPointer<QWidget> gated_window_;
  QEventLoop loop_;
  std::unique_ptr<InputGate> gate_;
  std::exception_ptr error_;
  bool running_ = false;
  bool finished_ = false;
};

}  // namespace kx
