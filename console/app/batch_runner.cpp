#include "console/app/batch_runner.h"

#include "console/base/ui.h"
#include "core/base/exceptions.h"

namespace kx {

namespace {

// Sends every item, stopping at a cancel or the first refusal; the wait window is up meanwhile.
BatchOutcome SendAll(const std::vector<BatchItem>& items, const QString& caption) {
  const ProgressScope wait(caption, static_cast<int>(items.size()));
  const int count = static_cast<int>(items.size());
  for (int i = 0; i < count; ++i) {
    const BatchItem& item = items[static_cast<std::size_t>(i)];
    // Pumps the event queue once, so that a Cancel pressed during the last request counts here.
    UpdateProgress(item.wait_text, i, count);
    if (g_ProgressCancelled) return BatchOutcome::Cancelled;
    try {
      item.send();
    } catch (const EAbort&) {
      return BatchOutcome::Cancelled;
    } catch (const std::exception& error) {
      CurrentUi().warning(QStringLiteral("%1: %2").arg(item.name, QString::fromUtf8(error.what())));
      return BatchOutcome::Failed;
    }
  }
  return BatchOutcome::Completed;
}

}  // namespace

BatchOutcome RunBatch(const std::vector<BatchItem>& items, const std::function<void()>& refresh,
                      const QString& caption) {
  BatchOutcome outcome = BatchOutcome::Cancelled;
  try {
    outcome = SendAll(items, caption);
  } catch (...) {
    // Whatever ended the loop, the list shows what the server now holds.
    try {
      if (refresh) refresh();
    } catch (const EAbort&) {
    }
    throw;
  }
  try {
    if (refresh) refresh();
  } catch (const EAbort&) {
  }
  return outcome;
}

}  // namespace kx
