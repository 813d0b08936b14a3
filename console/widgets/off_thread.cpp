#include "console/widgets/off_thread.h"

#include <QEventLoop>
#include <exception>
#include <thread>

#include "console/base/ui.h"
#include "console/base/wait_window.h"

namespace kx {

void OffThread::Run(const std::function<void()>& call, const QString& text, bool silent) {
  // A window the caller opened stays the caller's to close.
  const bool own_window = !silent && ProgressWindow() == nullptr;
  if (own_window) {
    ShowProgress(text, 0);
  } else if (!silent) {
    UpdateProgress(text, 0, 0);
  }
  QEventLoop loop;
  bool finished = false;  // GUI thread only: set by the event the worker posts last
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      call();
    } catch (...) {
      error = std::current_exception();
    }
    QMetaObject::invokeMethod(
        &loop,
        [&] {
          finished = true;
          loop.quit();
        },
        Qt::QueuedConnection);
  });
  // Without a wait window nothing may start meanwhile: the user's input waits in the queue.
  while (!finished) loop.exec(silent ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
  worker.join();
  if (own_window) CloseProgress();
  if (error) std::rethrow_exception(error);
}

}  // namespace kx
