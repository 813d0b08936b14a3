#pragma once
// Where notification e-mails go: the e-mail sender thread's queue. The sender itself comes
// later; until then a server without one refuses to queue.

#include <string_view>

namespace kx {

class EmailQueue {
public:
  virtual ~EmailQueue() = default;
  // Appends one message. Raises kx::Exception when it cannot be queued.
  virtual void AddMessage(std::string_view address, std::string_view subject, std::string_view body) = 0;
};

}  // namespace kx
