#pragma once
// One blocking call (a directory query, a mail or web request) made off the GUI thread: the
// window keeps repainting and the wait window's Cancel button stays usable while the call runs.

#include <QString>
#include <functional>

namespace kx {

class OffThread {
public:
  // Runs call on a worker thread while the GUI thread waits in a nested event loop behind the
  // wait window with text (none when silent; a wait window already up is reused and left up);
  // progress text and g_ProgressCancelled pass through (the call may use UpdateProgress and
  // test the flag); the call's exception is raised again on the GUI thread. GUI thread only.
  static void Run(const std::function<void()>& call, const QString& text, bool silent = false);
};

}  // namespace kx
