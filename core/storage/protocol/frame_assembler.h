#pragma once
// Assembles one frame of the binary protocol from bytes as they arrive. The announced length
// is checked against the caller's limit before anything is kept for the body, and the body
// grows only with the bytes that actually came, so a peer that announces a large frame and
// then stalls holds no more memory than it sent. Server sessions and the protocol client both
// read through it, so that they apply the same limits.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base/key_types.h"
#include "core/base/stream.h"

namespace kx {

enum class FrameStatus {
  NeedMore,   // the header or the body is still incomplete
  Complete,   // a whole frame is there: take its body
  BadMagic,   // the first word is not the packet magic
  BadLength,  // the announced length is below the header or above the limit
};

// The frame limit in force on a connection: small until the transport key is agreed.
std::uint64_t FrameLimit(bool key_agreed);

class FrameAssembler {
public:
  explicit FrameAssembler(std::uint64_t max_length) : max_length_(max_length) {}

  // Applies to the next header read; a frame under way keeps the limit it was checked with.
  void SetMaxLength(std::uint64_t max_length) { max_length_ = max_length; }

  // Takes bytes up to the end of the current frame and returns how many it took. Bytes after
  // the frame's end are left to the caller for the next frame. Once the status is not
  // NeedMore, nothing more is taken until TakeBody (after Complete).
  std::size_t Feed(std::span<const Byte> bytes);

  FrameStatus Status() const { return status_; }
  // The announced total length once the header is read (for messages).
  std::uint32_t AnnouncedLength() const { return length_; }
  // True once a byte of the current frame has arrived.
  bool Started() const { return header_filled_ > 0; }
  // How many more bytes the current frame needs.
  std::uint64_t Missing() const;

  // The body of a complete frame (from the flags word on), rewound; the assembler starts over.
  MemoryStream TakeBody();

private:
  std::uint64_t max_length_;
  FrameStatus status_ = FrameStatus::NeedMore;
  Byte header_[8] = {};
  std::size_t header_filled_ = 0;
  std::uint32_t length_ = 0;
  MemoryStream body_;
};

}  // namespace kx
