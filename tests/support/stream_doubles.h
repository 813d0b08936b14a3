#pragma once
// Stream doubles for tests (header only).
//
// ForwardingStream passes every call on to another stream and counts the bytes that went
// through; hooks see each read and write before it is forwarded (and may raise), and reads can
// be cut into short pieces as a pipe or a socket hands them out. FailingStream is a forwarding
// stream that fails once a given number of bytes has been read or written: the bytes up to the
// limit pass, then EReadError or EWriteError is raised, as a device that breaks half-way would.
//
// Neither offers direct (zero-copy) access, so that every byte passes the counters and limits.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>

#include "core/base/exceptions.h"
#include "core/base/stream.h"

namespace kx::test {

class ForwardingStream : public Stream {
public:
  // Forwards to target, which must outlive this stream.
  explicit ForwardingStream(Stream& target) : target_(&target) {}
  // Forwards to a memory stream of its own that starts with bytes (position 0).
  explicit ForwardingStream(std::string_view bytes)
      : owned_(std::make_unique<MemoryStream>(bytes)), target_(owned_.get()) {}

  std::size_t Read(void* buffer, std::size_t count) override {
    count = std::min(count, read_chunk);
    if (on_read) on_read(count);
    const std::size_t n = target_->Read(buffer, count);
    bytes_read += n;
    return n;
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    if (on_write) on_write(count);
    const std::size_t n = target_->Write(buffer, count);
    bytes_written += n;
    return n;
  }
  std::uint64_t Position() const override { return target_->Position(); }
  void SetPosition(std::uint64_t position) override { target_->SetPosition(position); }
  std::uint64_t Size() const override { return target_->Size(); }
  void SetSize(std::uint64_t size) override { target_->SetSize(size); }

  Stream& Target() { return *target_; }

  // Bytes that came back from the target's Read and went into its Write.
  std::uint64_t bytes_read = 0;
  std::uint64_t bytes_written = 0;
  // The most one Read asks of the target; smaller values give short reads.
  std::size_t read_chunk = std::numeric_limits<std::size_t>::max();
  // Called with the count of each Read (after read_chunk) and Write before it is forwarded.
  std::function<void(std::size_t count)> on_read;
  std::function<void(std::size_t count)> on_write;

private:
  std::unique_ptr<MemoryStream> owned_;
  Stream* target_;
};

class FailingStream : public ForwardingStream {
public:
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
  // How many bytes may be read and written in all before the stream fails.
  struct Limits {
    std::uint64_t read = kNever;
    std::uint64_t write = kNever;
  };

  FailingStream(Stream& target, Limits limits) : ForwardingStream(target), limits_(limits) {}
  FailingStream(std::string_view bytes, Limits limits) : ForwardingStream(bytes), limits_(limits) {}

  std::size_t Read(void* buffer, std::size_t count) override {
    const std::uint64_t room = limits_.read - std::min(limits_.read, bytes_read);
    if (count > room) {
      if (room > 0) ForwardingStream::Read(buffer, static_cast<std::size_t>(room));
      ++failures;
      throw EReadError();
    }
    return ForwardingStream::Read(buffer, count);
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    const std::uint64_t room = limits_.write - std::min(limits_.write, bytes_written);
    if (count > room) {
      if (room > 0) ForwardingStream::Write(buffer, static_cast<std::size_t>(room));
      ++failures;
      throw EWriteError();
    }
    return ForwardingStream::Write(buffer, count);
  }

  // How many times the stream raised.
  int failures = 0;

private:
  Limits limits_;
};

}  // namespace kx::test
