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
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

enum class FrameStatus {
  NeedMore,   // the header or the body is still incomplete
  Complete,   // a whole frame is there: take its body
  BadMagic,   // the first word is not the packet magic
  BadLength,  // the announced length is below the header or above the limit
};

// How far a connection has come; each step trusts the peer with more.
enum class ConnectionPhase {
  BeforeKey,  // only the transport-mode and key-exchange requests can be served
  KeyAgreed,  // the key is agreed, but nobody has logged in on this connection
  LoggedIn,   // a log-in succeeded on this connection
};

// What a connection may send: the longest frame (checked on the header, before the body is
// read) and the most a compressed payload may inflate to (never reserved past).
struct FrameLimits {
  std::uint64_t frame_length;
  std::uint64_t inflated_payload;
};

// The largest legal request before the key: a key exchange with the longest text and peer key.
inline constexpr std::uint64_t kMaxPayloadBeforeKey = kPayloadFixedSize + kMaxPreLoginTextSize + kMaxPeerKeySize;
// Until a log-in succeeds: far above the largest pre-log-in request (a Negotiate or Azure
// token), and far below what a maximal request after a log-in needs. Anyone can agree a key,
// so this, not the post-log-in limit, is what an anonymous peer can make the server hold.
inline constexpr std::uint64_t kMaxPayloadBeforeLogin = 1 << 20;

// The limits in force in each phase. The key exchange needs no credentials, so frames stay as
// small as before the key until a log-in; the limits of a maximal request apply only after it.
FrameLimits LimitsFor(ConnectionPhase phase);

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
