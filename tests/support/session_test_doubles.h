#pragma once
// Test doubles for the session layer (header only, for tests): a stub user until the object
// model's users exist, a connection that records frames instead of writing them, and a clock
// whose monotonic time a test moves forward.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/date_time.h"
#include "core/base/stream.h"
#include "core/storage/protocol/packet.h"
#include "server/core/kx_context.h"
#include "server/core/session_user.h"

namespace kx::test {

class StubUser final : public SessionUser {
public:
  explicit StubUser(std::string name, std::string id = "") : name_(std::move(name)), id_(id.empty() ? "ID-" + name_ : id) {}
  std::string ID() const override { return id_; }
  std::string UserName() const override { return name_; }
  bool Disabled() const override { return disabled; }
  bool IsAdmin() const override { return admin; }
  bool ControlPanel() const override { return control_panel; }
  std::string CurrentFile() const override {
    std::lock_guard lock(mutex_);
    return current_file_;
  }
  void SetCurrentFile(std::string file) {
    std::lock_guard lock(mutex_);
    current_file_ = std::move(file);
  }

  std::atomic<bool> disabled{false};
  std::atomic<bool> admin{false};
  std::atomic<bool> control_panel{false};

private:
  std::string name_;
  std::string id_;
  mutable std::mutex mutex_;
  std::string current_file_;
};

class RecordingConnection final : public SessionConnection {
public:
  bool Send(MemoryStream frame) override {
    std::lock_guard lock(mutex_);
    if (!connected_) return false;
    frames_.push_back(frame.ToString());
    return true;
  }
  void Disconnect() override {
    std::lock_guard lock(mutex_);
    connected_ = false;
  }
  bool Connected() const override {
    std::lock_guard lock(mutex_);
    return connected_;
  }
  std::vector<std::string> Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }

private:
  mutable std::mutex mutex_;
  bool connected_ = true;
  std::vector<std::string> frames_;
};

// Decodes a recorded frame under key; also gives the frame's flags word.
inline TCSDataPacket DecodeFrame(const std::string& frame, const TKey256& key, std::uint32_t* flags = nullptr) {
  MemoryStream stream(frame);
  stream.SetPosition(kFrameHeaderSize);
  if (flags) *flags = LoadLE32(frame.data() + kFrameHeaderSize);
  TCSDataPacket packet;
  packet.LoadFromStream(stream, key);
  return packet;
}

class ManualClock final : public Clock {
public:
  std::chrono::system_clock::time_point SystemNow() const override {
    return std::chrono::system_clock::now() + offset_.load();
  }
  std::chrono::steady_clock::time_point MonotonicNow() const override {
    return std::chrono::steady_clock::now() + offset_.load();
  }
  void Advance(std::chrono::milliseconds by) { offset_ = offset_.load() + by; }

private:
  std::atomic<std::chrono::milliseconds> offset_{std::chrono::milliseconds(0)};
};

// Installs a ManualClock for the scope.
class ManualClockScope {
public:
  ManualClockScope() : clock_(std::make_shared<ManualClock>()) { SetClockForTesting(clock_); }
  ~ManualClockScope() { SetClockForTesting(nullptr); }
  ManualClock& operator*() { return *clock_; }
  ManualClock* operator->() { return clock_.get(); }

private:
  std::shared_ptr<ManualClock> clock_;
};

}  // namespace kx::test
