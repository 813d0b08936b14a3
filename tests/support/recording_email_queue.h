#pragma once
// An e-mail queue for tests (header only): records the messages instead of sending them, or
// refuses them while refuse is set.

#include <mutex>
#include <string>
#include <vector>

#include "core/base/exceptions.h"
#include "server/core/mail/email_queue.h"

namespace kx::test {

class RecordingEmailQueue final : public EmailQueue {
public:
  struct Message {
    std::string address, subject, body;
  };

  void AddMessage(std::string_view address, std::string_view subject, std::string_view body) override {
    std::lock_guard lock(mutex_);
    if (refuse) throw Exception("The e-mail queue is full.");
    messages_.push_back({std::string(address), std::string(subject), std::string(body)});
  }

  std::vector<Message> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  bool refuse = false;

private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
};

}  // namespace kx::test
