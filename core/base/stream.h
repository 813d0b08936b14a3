#pragma once
// Byte streams with a position, a size and (for memory streams) a capacity. The file formats
// are defined in terms of stream positions, so the codecs work on this interface rather than
// on iostreams.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/key_types.h"

namespace kx {

class Stream {
public:
  virtual ~Stream() = default;

  // Reads up to count bytes; returns how many were read (0 at the end).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes count bytes at the position, growing the stream as needed; returns the count written.
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;

  virtual std::uint64_t Position() const = 0;
  virtual void SetPosition(std::uint64_t position) = 0;
  virtual std::uint64_t Size() const = 0;
  // Grows (zero-filled) or truncates the stream; the position is clamped to the new size.
  virtual void SetSize(std::uint64_t size) = 0;

  // Bytes between the position and the end.
  std::uint64_t Remaining() const;
  void Rewind() { SetPosition(0); }

  // Reads exactly count bytes or raises EReadError.
  void ReadBuffer(void* buffer, std::size_t count);
  // Writes exactly count bytes or raises EWriteError.
  void WriteBuffer(const void* buffer, std::size_t count);
  void WriteBuffer(std::span<const Byte> bytes) { WriteBuffer(bytes.data(), bytes.size()); }

  // Little-endian fixed-size integers, as every format of the system stores them.
  std::uint32_t ReadUInt32();
  void WriteUInt32(std::uint32_t value);

  // Zero-copy access for bulk transforms. DirectRead returns the next count bytes in place and
  // advances the position, or nullptr when the stream cannot (or has fewer bytes); DirectWrite
  // makes room for count bytes at the position, advances it and returns where to put them, or
  // nullptr. Streams without contiguous memory keep the defaults.
  virtual const Byte* DirectRead(std::size_t /*count*/) { return nullptr; }
  virtual Byte* DirectWrite(std::size_t /*count*/) { return nullptr; }

  // Copies count bytes from source's position (all of source from position 0 when count is 0),
  // through a buffer that is wiped afterwards. Returns the number of bytes copied.
  std::uint64_t CopyFrom(Stream& source, std::uint64_t count);
};

// A stream in memory. Every buffer it releases (on growth, Clear or destruction) is wiped
// first, so plaintext held in a memory stream never lingers in freed heap blocks.
class MemoryStream final : public Stream {
public:
  MemoryStream() = default;
  explicit MemoryStream(std::span<const Byte> bytes);
  explicit MemoryStream(std::string_view bytes);
  ~MemoryStream() override;
  MemoryStream(MemoryStream&& other) noexcept;
  MemoryStream& operator=(MemoryStream&& other) noexcept;
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::uint64_t Position() const override { return position_; }
  void SetPosition(std::uint64_t position) override;
  std::uint64_t Size() const override { return size_; }
  void SetSize(std::uint64_t size) override;

  const Byte* DirectRead(std::size_t count) override;
  Byte* DirectWrite(std::size_t count) override;

  std::size_t Capacity() const { return capacity_; }
  // Reserves room for at least capacity bytes; never shrinks.
  void SetCapacity(std::size_t capacity);
  // Wipes and releases the buffer: size, position and capacity become 0.
  void Clear();

  Byte* Memory() { return data_.get(); }
  const Byte* Memory() const { return data_.get(); }
  std::span<const Byte> Bytes() const { return {data_.get(), size_}; }
  std::string ToString() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

private:
  void Reallocate(std::size_t capacity);
  void GrowFor(std::size_t needed);

  std::unique_ptr<Byte[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t position_ = 0;
  // High-water mark of the size: the bytes that may hold data and are wiped on release.
  std::size_t used_ = 0;
};

// A read-only stream over a sequence of byte ranges owned elsewhere: lets a codec stream a
// record's fields without first copying them into one buffer.
class ConcatStream final : public Stream {
public:
  explicit ConcatStream(std::vector<std::span<const Byte>> parts);

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::uint64_t Position() const override { return position_; }
  void SetPosition(std::uint64_t position) override { position_ = position; }
  std::uint64_t Size() const override { return size_; }
  void SetSize(std::uint64_t) override;
  const Byte* DirectRead(std::size_t count) override;

private:
  // The part holding position_ and the offset within it; false at the end.
  bool Locate(std::size_t& part, std::uint64_t& offset) const;

  std::vector<std::span<const Byte>> parts_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

// A file opened through POSIX descriptors.
class FileStream final : public Stream {
public:
  enum class Mode { OpenRead, OpenReadWrite, Create };

  // Create truncates or creates the file with the given permission bits.
  FileStream(const std::filesystem::path& path, Mode mode, unsigned permissions = 0600);
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::uint64_t Position() const override { return position_; }
  void SetPosition(std::uint64_t position) override { position_ = position; }
  std::uint64_t Size() const override;
  void SetSize(std::uint64_t size) override;

  // Flushes the file's data and metadata to disk (fsync).
  void Sync();
  const std::filesystem::path& Path() const { return path_; }

private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t position_ = 0;
};

}  // namespace kx
