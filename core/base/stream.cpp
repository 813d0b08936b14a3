/*
 * Implements positioned byte access over three kinds of storage: a growable memory block, a list
 * of borrowed ranges and a POSIX file. The shared helpers are built on the virtual calls and turn
 * a short count into an exception, so the concrete streams just report how far they got. Memory
 * growth goes through GrowFor and Reallocate, and both Reallocate and Clear wipe the used bytes
 * before handing a block to GiveBuffer. No position is locked, so one stream must not be used from
 * two threads at once.
 */
#include "core/base/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/exceptions.h"
#include "core/base/large_buffers.h"
#include "core/base/wipe.h"

namespace kx {

namespace {

// Reads errno itself, so it must run before another library call can overwrite the code.
std::string ErrnoText(const std::string& what, const std::filesystem::path& path) {
  return what + " \"" + path.string() + "\": " + std::strerror(errno);
}

}  // namespace

// ---- Stream ----

std::uint64_t Stream::Remaining() const {
  // The position may lie past the end, where the unsigned subtraction would wrap to a huge count;
  // that case yields 0.
  const auto size = Size();
  const auto position = Position();
  return position < size ? size - position : 0;
}

void Stream::ReadBuffer(void* buffer, std::size_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void Stream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

std::uint32_t Stream::ReadUInt32() {
  Byte b[4];
  ReadBuffer(b, 4);
  return LoadLE32(b);
}

void Stream::WriteUInt32(std::uint32_t value) {
  Byte b[4];
  StoreLE32(b, value);
  WriteBuffer(b, 4);
}

std::uint64_t Stream::CopyFrom(Stream& source, std::uint64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr std::uint64_t kMaxBuffer = 1 << 20;
  std::vector<Byte> buffer(std::min(count, kMaxBuffer));
  const WipeOnExit wipe(buffer);
  std::uint64_t left = count;
  while (left > 0) {
    // A count of 2,500,000 goes as two blocks of 1,048,576 and one of 402,848. An empty source
    // gives an empty buffer, but left is then 0 and the loop never runs. If a block throws, the
    // earlier ones stay written.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// ---- MemoryStream ----

MemoryStream::MemoryStream(std::span<const Byte> bytes) { WriteBuffer(bytes); position_ = 0; }

MemoryStream::MemoryStream(std::string_view bytes) {
  WriteBuffer(bytes.data(), bytes.size());
  position_ = 0;
}

MemoryStream::~MemoryStream() { Clear(); }

MemoryStream::MemoryStream(MemoryStream&& other) noexcept
    : data_(std::move(other.data_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      position_(std::exchange(other.position_, 0)),
      used_(std::exchange(other.used_, 0)) {}

MemoryStream& MemoryStream::operator=(MemoryStream&& other) noexcept {
  if (this != &other) {
    // Wipes the old bytes, which assigning to data_ alone would free as they are. Without the
    // self-check this would destroy the very data being moved.
    Clear();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    position_ = std::exchange(other.position_, 0);
    used_ = std::exchange(other.used_, 0);
  }
  return *this;
}

std::size_t MemoryStream::Read(void* buffer, std::size_t count) {
  if (position_ >= size_) return 0;
  const std::size_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, data_.get() + position_, n);
  position_ += n;
  return n;
}

std::size_t MemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  const std::size_t end = position_ + count;
  if (end > size_) {
    GrowFor(end);
    // A gap left by seeking past the end reads as zeros.
    if (position_ > size_) std::memset(data_.get() + size_, 0, position_ - size_);
    size_ = end;
    used_ = std::max(used_, size_);
  }
  std::memcpy(data_.get() + position_, buffer, count);
  position_ = end;
  return count;
}

void MemoryStream::SetPosition(std::uint64_t position) {
  position_ = static_cast<std::size_t>(position);
}

void MemoryStream::SetSize(std::uint64_t size) {
  const auto new_size = static_cast<std::size_t>(size);
  if (new_size > size_) {
    GrowFor(new_size);
    // The block can still hold bytes from before a truncation: "abcdef" cut to 2 and grown to 4
    // must read as "ab" and two zeros, not "abcd".
    std::memset(data_.get() + size_, 0, new_size - size_);
    used_ = std::max(used_, new_size);
  }
  // Truncated bytes stay owned by the stream, which wipes its whole buffer when it lets go.
  size_ = new_size;
  position_ = std::min(position_, size_);
}

const Byte* MemoryStream::DirectRead(std::size_t count) {
  if (position_ > size_ || size_ - position_ < count) return nullptr;
  const Byte* p = data_.get() + position_;
  position_ += count;
  return p;
}

// The size and used_ cover the new bytes before the caller has filled them, so they are wiped
// later even if filling stops halfway. The pointer holds only until the stream next grows or is
// cleared.
Byte* MemoryStream::DirectWrite(std::size_t count) {
  const std::size_t end = position_ + count;
  if (end > size_) {
    GrowFor(end);
    // The caller fills [position_, end); only a gap before it needs zeros.
    if (position_ > size_) std::memset(data_.get() + size_, 0, position_ - size_);
    size_ = end;
    used_ = std::max(used_, size_);
  }
  Byte* p = data_.get() + position_;
  position_ = end;
  return p;
}

void MemoryStream::SetCapacity(std::size_t capacity) {
  if (capacity > capacity_) Reallocate(capacity);
}

void MemoryStream::Clear() {
  // Bytes past the high-water mark were never written, so they never held anything to wipe.
  if (data_) SecureZero(data_.get(), used_);
  GiveBuffer(data_.release(), capacity_);
  size_ = capacity_ = position_ = used_ = 0;
}

// The first small write reserves 256 bytes. Needing 257 then takes max(257, 384, 256) = 384, while
// needing 1000 takes exactly 1000.
void MemoryStream::GrowFor(std::size_t needed) {
  if (needed <= capacity_) return;
  // Grow geometrically so that appending a byte at a time stays linear.
  Reallocate(std::max({needed, capacity_ + capacity_ / 2, std::size_t{256}}));
}

// Both callers pass more than capacity_, so size_ bytes fit. The new block is taken first, so an
// exception there leaves the stream intact. Pointers into the old block are stale afterwards.
void MemoryStream::Reallocate(std::size_t capacity) {
  std::unique_ptr<Byte[]> fresh(TakeBuffer(capacity));
  if (data_) {
    std::memcpy(fresh.get(), data_.get(), size_);
    SecureZero(data_.get(), used_);
    // Just size_ bytes were copied, so the mark drops too: after 100 bytes cut to 40, the new
    // block has 40 to wipe.
    used_ = size_;
    GiveBuffer(data_.release(), capacity_);
  }
  data_ = std::move(fresh);
  capacity_ = capacity;
}

// ---- ConcatStream ----

ConcatStream::ConcatStream(std::vector<std::span<const Byte>> parts) : parts_(std::move(parts)) {
  for (const auto& part : parts_) size_ += part.size();
}

void ConcatStream::SetSize(std::uint64_t) { throw EWriteError("The stream is read-only."); }

bool ConcatStream::Locate(std::size_t& part, std::uint64_t& offset) const {
  offset = position_;
  for (part = 0; part < parts_.size(); ++part) {
    // The strict test passes over empty parts: with sizes 3, 0 and 5, position 3 gives part 2 at
    // offset 0, and position 4 gives part 2 at offset 1.
    if (offset < parts_[part].size()) return true;
    offset -= parts_[part].size();
  }
  return false;
}

std::size_t ConcatStream::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<Byte*>(buffer);
  std::size_t done = 0;
  std::size_t part;
  std::uint64_t offset;
  if (!Locate(part, offset)) return 0;
  for (; part < parts_.size() && done < count; ++part, offset = 0) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(parts_[part].size() - offset, count - done));
    // An empty part may have a null data pointer, which memcpy must not get even for zero bytes.
    if (n != 0) std::memcpy(out + done, parts_[part].data() + offset, n);
    done += n;
  }
  position_ += done;
  return done;
}

const Byte* ConcatStream::DirectRead(std::size_t count) {
  std::size_t part;
  std::uint64_t offset;
  // A range that crosses into the next part is not contiguous. The position stays put, so the
  // caller can fall back to Read.
  if (!Locate(part, offset) || parts_[part].size() - offset < count) return nullptr;
  position_ += count;
  return parts_[part].data() + offset;
}

// ---- FileStream ----

FileStream::FileStream(const std::filesystem::path& path, Mode mode, unsigned permissions)
    : path_(path) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::OpenRead: flags |= O_RDONLY; break;
    case Mode::OpenReadWrite: flags |= O_RDWR; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  // The permissions count only when O_CREAT makes a new file, and the process umask still applies
  // to them.
  fd_ = ::open(path.c_str(), flags, permissions);
  if (fd_ < 0) {
    throw EFileError(ErrnoText(mode == Mode::Create ? "Cannot create file" : "Cannot open file", path));
  }
}

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileStream::Read(void* buffer, std::size_t count) {
  std::size_t done = 0;
  auto* out = static_cast<Byte*>(buffer);
  // pread may return less than asked, so the loop goes on until count is met. A call interrupted
  // by a signal is repeated; end of file or an error ends the loop with a short count, which
  // ReadBuffer turns into EReadError.
  while (done < count) {
    const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(position_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  position_ += done;
  return done;
}

std::size_t FileStream::Write(const void* buffer, std::size_t count) {
  std::size_t done = 0;
  const auto* in = static_cast<const Byte*>(buffer);
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(position_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  position_ += done;
  return done;
}

std::uint64_t FileStream::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw EFileError(ErrnoText("Cannot read size of", path_));
  return static_cast<std::uint64_t>(st.st_size);
}

void FileStream::SetSize(std::uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw EFileError(ErrnoText("Cannot resize", path_));
  position_ = std::min(position_, size);
}

void FileStream::Sync() {
  if (::fsync(fd_) != 0) throw EFileError(ErrnoText("Cannot flush", path_));
}

}  // namespace kx
