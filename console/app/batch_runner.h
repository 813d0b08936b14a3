#pragma once
// The loop behind the commands that send one request per selected object (delete, disconnect,
// assign ...): the wait window names the object being sent, its Cancel is honoured between
// objects, the first failure ends the loop with the server's text and the object's name, and the
// list is refreshed afterwards whatever happened, so that the page shows what the server holds.

#include <QString>
#include <functional>
#include <vector>

namespace kx {

struct BatchItem {
  QString name;       // the object's name, for a failure's message
  QString wait_text;  // the wait window's text while it is sent; empty: the text shown before
  std::function<void()> send;  // sends the object's request; throws on a refusal
};

enum class BatchOutcome {
  Completed,  // every item was sent
  Cancelled,  // the wait window's Cancel, or a lost connection: stopped without a message
  Failed      // an item was refused: its message was shown, the items after it were not sent
};

// Runs the items in order behind the wait window (caption: its default text when empty), then
// closes it and calls refresh. Items sent before a stop stay changed on the server. A lost
// connection during the refresh is silent; any other refresh error reaches the caller.
BatchOutcome RunBatch(const std::vector<BatchItem>& items, const std::function<void()>& refresh,
                      const QString& caption = {});

}  // namespace kx
