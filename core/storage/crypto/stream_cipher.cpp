#include "core/storage/crypto/stream_cipher.h"

#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/base/exceptions.h"
#include "core/base/wipe.h"
#include "core/storage/crypto/aes.h"

namespace kx {

namespace {

constexpr std::size_t kBlock = 16;
// Whole blocks are transformed in chunks of this size. It equals the progress interval, so a
// report falls exactly where a block-at-a-time loop would make it (after 65,536 bytes).
constexpr std::size_t kChunk = 65536;
constexpr std::size_t kQuietChunk = 1 << 20;
constexpr std::size_t kZChunk = 262144;

using Block = std::array<Byte, kBlock>;

// Counts processed bytes and calls the progress callback after every 64 KiB.
class ProgressCounter {
public:
  ProgressCounter(const TCryptProgressEvent& progress, std::uint64_t total)
      : progress_(progress), total_(total) {}

  bool Reports() const { return static_cast<bool>(progress_); }

  void Add(std::uint64_t bytes) {
    done_ += bytes;
    since_report_ += bytes;
    if (progress_ && since_report_ > 65535) {
      since_report_ = 0;
      bool abort = false;
      progress_(done_, total_, abort);
      if (abort) Abort();
    }
  }

private:
  const TCryptProgressEvent& progress_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::uint64_t since_report_ = 0;
};

void ReadFull(Stream& source, Byte* buffer, std::size_t count) {
  if (source.Read(buffer, count) != count) throw ECipherException();
}

// Transforms `blocks` whole blocks from source to dest through ctx, chunk by chunk. Memory
// streams are read and written in place, so a bulk transform costs no copies.
void TransformBlocks(EVP_CIPHER_CTX* ctx, Stream& source, Stream& dest, std::uint64_t blocks,
                     ProgressCounter& counter) {
  if (blocks == 0) return;
  std::vector<Byte> buffer;
  // Without a progress callback, larger steps cut the per-call overhead of the cipher.
  const std::size_t step = counter.Reports() ? kChunk : kQuietChunk;
  const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(blocks * kBlock, step));
  std::uint64_t left = blocks * kBlock;
  try {
    while (left > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk));
      const Byte* in = source.DirectRead(n);
      if (in == nullptr) {
        buffer.resize(chunk);
        ReadFull(source, buffer.data(), n);
        in = buffer.data();
      }
      if (Byte* out = dest.DirectWrite(n)) {
        AesUpdate(ctx, in, out, n);
      } else {
        buffer.resize(chunk);
        AesUpdate(ctx, in, buffer.data(), n);
        dest.WriteBuffer(buffer.data(), n);
      }
      left -= n;
      counter.Add(n);
    }
  } catch (...) {
    SecureZero(buffer.data(), buffer.size());
    throw;
  }
  SecureZero(buffer.data(), buffer.size());
}

// Encrypting: the final block holds the r remaining bytes and r in byte 15.
void WriteFinalBlock(EVP_CIPHER_CTX* ctx, Stream& source, Stream& dest, std::size_t r) {
  Block final{};
  const WipeOnExit wipe(final);
  ReadFull(source, final.data(), r);
  final[15] = static_cast<Byte>(r);
  AesUpdate(ctx, final.data(), final.data(), kBlock);
  dest.WriteBuffer(final.data(), kBlock);
}

// Decrypting: the count byte must lie in 0..15; the first r bytes are the data.
void ReadFinalBlock(EVP_CIPHER_CTX* ctx, Stream& source, Stream& dest) {
  Block final{};
  const WipeOnExit wipe(final);
  ReadFull(source, final.data(), kBlock);
  AesUpdate(ctx, final.data(), final.data(), kBlock);
  const std::size_t r = final[15];
  if (r > 15) throw ECipherException();
  dest.WriteBuffer(final.data(), r);
}

}  // namespace

void EncryptStreamECB(Stream& source, Stream& dest, const Byte* key, std::size_t key_len, bool encrypt,
                      const TCryptProgressEvent& progress) {
  const std::uint64_t n = source.Remaining();
  ProgressCounter counter(progress, n);
  auto ctx = MakeAesContext(key, key_len, false, nullptr, encrypt);
  if (encrypt) {
    TransformBlocks(ctx.get(), source, dest, n / kBlock, counter);
    WriteFinalBlock(ctx.get(), source, dest, static_cast<std::size_t>(n % kBlock));
  } else {
    if (n < kBlock) throw ECipherException();
    TransformBlocks(ctx.get(), source, dest, n / kBlock - 1, counter);
    ReadFinalBlock(ctx.get(), source, dest);
  }
}

void EncryptStreamCBC(Stream& source, Stream& dest, const Byte* key, std::size_t key_len, bool encrypt,
                      const TCryptProgressEvent& progress) {
  const std::uint64_t n = source.Remaining();
  ProgressCounter counter(progress, n);
  Block chain{};
  if (encrypt) {
    // The first block is a random block enciphered; its cipher text starts the chain.
    if (RAND_bytes(chain.data(), kBlock) != 1) throw ECipherException("Random generator failed.");
    auto ecb = MakeAesContext(key, key_len, false, nullptr, true);
    AesUpdate(ecb.get(), chain.data(), chain.data(), kBlock);
    dest.WriteBuffer(chain.data(), kBlock);
    auto ctx = MakeAesContext(key, key_len, true, chain.data(), true);
    TransformBlocks(ctx.get(), source, dest, n / kBlock, counter);
    WriteFinalBlock(ctx.get(), source, dest, static_cast<std::size_t>(n % kBlock));
  } else {
    if (n < 2 * kBlock) throw ECipherException();
    ReadFull(source, chain.data(), kBlock);
    auto ctx = MakeAesContext(key, key_len, true, chain.data(), false);
    TransformBlocks(ctx.get(), source, dest, n / kBlock - 2, counter);
    ReadFinalBlock(ctx.get(), source, dest);
  }
}

namespace {

// A work buffer for zlib: sized to the work, not filled before use, and wiped on release only as
// far as anything was written into it.
class ZBuffer {
public:
  explicit ZBuffer(std::size_t size) : data_(std::make_unique_for_overwrite<Byte[]>(size)), size_(size) {}
  ~ZBuffer() { SecureZero(data_.get(), written_); }
  ZBuffer(const ZBuffer&) = delete;
  ZBuffer& operator=(const ZBuffer&) = delete;

  Byte* Data() { return data_.get(); }
  std::size_t Size() const { return size_; }
  void Wrote(std::size_t count) { written_ = std::max(written_, count); }
  // Grows to size; the old content does not matter (every use starts at the front).
  void GrowTo(std::size_t size) {
    if (size <= size_) return;
    SecureZero(data_.get(), written_);
    data_ = std::make_unique_for_overwrite<Byte[]>(size);
    size_ = size;
    written_ = 0;
  }

private:
  std::unique_ptr<Byte[]> data_;
  std::size_t size_;
  std::size_t written_ = 0;
};

// Hands out the source's next bytes for zlib: in place where the stream holds them in memory,
// otherwise through a buffer no larger than what is left to read.
class ZInput {
public:
  explicit ZInput(Stream& source) : source_(source) {}

  // The next chunk (empty at the end of the source).
  std::span<const Byte> Next() {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(source_.Remaining(), kZChunk));
    if (n == 0) return {};
    if (const Byte* direct = source_.DirectRead(n)) return {direct, n};
    if (!buffer_) buffer_.emplace(n);
    const std::size_t got = source_.Read(buffer_->Data(), std::min(n, buffer_->Size()));
    buffer_->Wrote(got);
    return {buffer_->Data(), got};
  }

private:
  Stream& source_;
  std::optional<ZBuffer> buffer_;
};

// What the inflater did: the whole output size, and whether all of it went to the destination.
struct InflateResult {
  std::uint64_t total = 0;
  bool complete = true;
};

int ZlibWindowBits(TZlibFormat format) { return format == TZlibFormat::RawDeflate ? -15 : 15; }

// The one inflater behind every decompression. Output goes to dest (nullptr: counted only)
// until it reaches store_limit; past that it is still counted, so a caller can learn the size
// it needs. Output beyond max_output raises before it is kept anywhere.
InflateResult Inflate(Stream& source, Stream* dest, std::uint64_t store_limit, std::uint64_t max_output,
                      TZlibFormat format, const TCryptProgressEvent& progress) {
  z_stream z{};
  if (inflateInit2(&z, ZlibWindowBits(format)) != Z_OK) {
    throw EDecompressionError("Decompression initialisation failed.");
  }
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  ZInput input(source);
  // Small inputs get a small output buffer; it doubles while inflate keeps filling it.
  std::optional<ZBuffer> out;
  InflateResult result;
  bool finished = false;
  while (!finished) {
    const std::span<const Byte> chunk = input.Next();
    if (chunk.empty()) break;
    if (!out) out.emplace(std::clamp<std::size_t>(chunk.size() * 8, 4096, kZChunk));
    z.next_in = const_cast<Byte*>(chunk.data());
    z.avail_in = static_cast<uInt>(chunk.size());
    // With the whole rest of the input in view, Z_FINISH lets zlib skip its window when the
    // output fits.
    const int flush = source.Remaining() == 0 ? Z_FINISH : Z_NO_FLUSH;
    for (;;) {
      z.next_out = out->Data();
      z.avail_out = static_cast<uInt>(out->Size());
      const uInt in_before = z.avail_in;
      const int rc = inflate(&z, flush);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw EDecompressionError("Decompression failed.");
      const std::size_t produced = out->Size() - z.avail_out;
      out->Wrote(produced);
      if (produced > max_output - result.total) throw EDecompressedTooLarge();
      if (dest != nullptr && result.complete) {
        if (produced <= store_limit - result.total) {
          dest->WriteBuffer(out->Data(), produced);
        } else {
          result.complete = false;
        }
      }
      result.total += produced;
      finished = rc == Z_STREAM_END;
      if (finished || (z.avail_in == 0 && z.avail_out > 0)) break;
      if (produced == 0 && z.avail_in == in_before) throw EDecompressionError("Decompression failed.");
      // A full buffer may hold back more output, even when no input is left.
      if (z.avail_out == 0) out->GrowTo(std::min(out->Size() * 2, kZChunk));
    }
    // Bytes after the end of the zlib stream are left unread in the source.
    if (finished && z.avail_in > 0) source.SetPosition(source.Position() - z.avail_in);
    if (progress) {
      bool abort = false;
      progress(result.total, result.total, abort);
      if (abort) Abort();
    }
  }
  if (!finished) throw EDecompressionError("Decompression failed: the data ends early.");
  return result;
}

}  // namespace

void CompressStream(Stream& source, Stream& dest, const TCryptProgressEvent& progress,
                    TCompressionLevel level) {
  int zlevel = Z_DEFAULT_COMPRESSION;
  switch (level) {
    case TCompressionLevel::clNone: zlevel = 0; break;
    case TCompressionLevel::clFastest: zlevel = 1; break;
    case TCompressionLevel::clDefault: zlevel = Z_DEFAULT_COMPRESSION; break;
    case TCompressionLevel::clMax: zlevel = 9; break;
  }
  z_stream z{};
  if (deflateInit2(&z, zlevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw ECompressionError("Compression initialisation failed.");
  }
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end{z};
  const std::uint64_t total = source.Size();
  ZInput input(source);
  const auto bound = deflateBound(&z, static_cast<uLong>(std::min<std::uint64_t>(source.Remaining(), kZChunk)));
  ZBuffer out(std::min<std::size_t>(bound, kZChunk));
  std::uint64_t read = 0;
  int flush = Z_NO_FLUSH;
  do {
    const std::span<const Byte> chunk = input.Next();
    read += chunk.size();
    flush = chunk.empty() ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = const_cast<Byte*>(chunk.data());
    z.avail_in = static_cast<uInt>(chunk.size());
    do {
      z.next_out = out.Data();
      z.avail_out = static_cast<uInt>(out.Size());
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) throw ECompressionError("Compression failed.");
      const std::size_t produced = out.Size() - z.avail_out;
      out.Wrote(produced);
      dest.WriteBuffer(out.Data(), produced);
    } while (z.avail_out == 0);
    if (progress && !chunk.empty()) {
      bool abort = false;
      progress(read, total, abort);
      if (abort) Abort();
    }
  } while (flush != Z_FINISH);
}

void DecompressStream(Stream& source, Stream& dest, const TCryptProgressEvent& progress,
                      std::uint64_t max_output, TZlibFormat format) {
  Inflate(source, &dest, UINT64_MAX, max_output, format, progress);
}

MemoryStream DecompressToMemory(Stream& source, std::uint64_t max_output, std::uint64_t size_hint,
                                TZlibFormat format) {
  const std::uint64_t start = source.Position();
  const std::uint64_t first = std::min(size_hint, max_output);
  MemoryStream out;
  if (first > 0) {
    out.SetCapacity(static_cast<std::size_t>(first));
    const InflateResult result = Inflate(source, &out, first, max_output, format, {});
    if (result.complete) {
      out.Rewind();
      return out;
    }
    out.Clear();
    source.SetPosition(start);
    out.SetCapacity(static_cast<std::size_t>(result.total));
    Inflate(source, &out, result.total, result.total, format, {});
  } else {
    const std::uint64_t size = Inflate(source, nullptr, 0, max_output, format, {}).total;
    source.SetPosition(start);
    out.SetCapacity(static_cast<std::size_t>(size));
    Inflate(source, &out, size, size, format, {});
  }
  out.Rewind();
  return out;
}

void CompressEncryptStream(Stream& source, Stream& dest, const TKey256& key, TEncryptionType type) {
  MemoryStream temp;
  CompressStream(source, temp, {}, TCompressionLevel::clNone);
  temp.Rewind();
  if (type == TEncryptionType::etAES_CBC) {
    EncryptStreamCBC(temp, dest, key.data(), key.size(), true);
  } else {
    EncryptStreamECB(temp, dest, key.data(), key.size(), true);
  }
}

void DecryptDecompressStream(Stream& source, Stream& dest, const TKey256& key, TEncryptionType type,
                             std::uint64_t max_output) {
  MemoryStream temp;
  temp.SetCapacity(static_cast<std::size_t>(source.Remaining()));
  if (type == TEncryptionType::etAES_CBC) {
    EncryptStreamCBC(source, temp, key.data(), key.size(), false);
  } else {
    EncryptStreamECB(source, temp, key.data(), key.size(), false);
  }
  temp.Rewind();
  DecompressStream(temp, dest, {}, max_output);
}

std::int64_t CopyStreamWiped(Stream& dest, Stream& source, std::int64_t count) {
  return static_cast<std::int64_t>(dest.CopyFrom(source, count <= 0 ? 0 : static_cast<std::uint64_t>(count)));
}

}  // namespace kx
