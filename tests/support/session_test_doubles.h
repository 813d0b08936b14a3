#pragma once
// Test doubles for the session layer (header only, for tests): users outside any storage, a
// connection that records frames instead of writing them and one whose writes break. Tests that
// move time forward use the fake clock (fake_clock.h).

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/stream.h"
#include "core/model/user.h"
#include "core/storage/protocol/packet.h"
#include "server/core/net/kx_context.h"
#include "tests/support/stream_doubles.h"

namespace kx::test {

// A user of the object model for session tests, held by no settings storage.
inline std::shared_ptr<TKVLUserObject> MakeSessionUser(const std::string& name, const std::string& id = "") {
  auto user = std::make_shared<TKVLUserObject>();
  user->SetName(name);
  user->SetID(id.empty() ? "ID-" + name : id);
  return user;
}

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
  void CloseNow() override {
    std::lock_guard lock(mutex_);
    connected_ = false;
    closed_now_ = true;
  }
  bool Connected() const override {
    std::lock_guard lock(mutex_);
    return connected_;
  }
  std::vector<std::string> Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // True once CloseNow was called (a stop), not only Disconnect.
  bool ClosedNow() const {
    std::lock_guard lock(mutex_);
    return closed_now_;
  }

private:
  mutable std::mutex mutex_;
  bool connected_ = true;
  bool closed_now_ = false;
  std::vector<std::string> frames_;
};

// A connection whose socket breaks: frames are written into a stream that fails after so many
// bytes, and Send raises the stream's EWriteError from then on. Counts the frames it took.
class BreakingConnection final : public SessionConnection {
public:
  explicit BreakingConnection(std::uint64_t write_limit) : socket_(written_, {.write = write_limit}) {}
  bool Send(MemoryStream frame) override {
    std::lock_guard lock(mutex_);
    if (!connected_) return false;
    socket_.WriteBuffer(frame.Memory(), static_cast<std::size_t>(frame.Size()));
    ++frames_;
    return true;
  }
  void Disconnect() override {
    std::lock_guard lock(mutex_);
    connected_ = false;
  }
  void CloseNow() override { Disconnect(); }
  bool Connected() const override {
    std::lock_guard lock(mutex_);
    return connected_;
  }
  int Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  int Failures() const {
    std::lock_guard lock(mutex_);
    return socket_.failures;
  }

private:
  mutable std::mutex mutex_;
  MemoryStream written_;
  FailingStream socket_;
  bool connected_ = true;
  int frames_ = 0;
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

}  // namespace kx::test
