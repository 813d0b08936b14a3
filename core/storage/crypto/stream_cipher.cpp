#include "core/storage/crypto/stream_cipher.h"

#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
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
  std::vector<Byte> in(kZChunk, 0), out(kZChunk, 0);
  const WipeOnExit wipe_in(in), wipe_out(out);
  const std::uint64_t total = source.Size();
  std::uint64_t read = 0;
  try {
    int flush = Z_NO_FLUSH;
    do {
      const std::size_t got = source.Read(in.data(), in.size());
      read += got;
      flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(got);
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) throw ECompressionError("Compression failed.");
        dest.WriteBuffer(out.data(), out.size() - z.avail_out);
      } while (z.avail_out == 0);
      if (progress && got != 0) {
        bool abort = false;
        progress(read, total, abort);
        if (abort) Abort();
      }
    } while (flush != Z_FINISH);
  } catch (...) {
    deflateEnd(&z);
    throw;
  }
  deflateEnd(&z);
}

void DecompressStream(Stream& source, Stream& dest, const TCryptProgressEvent& progress,
                      std::uint64_t max_output) {
  z_stream z{};
  if (inflateInit2(&z, 15) != Z_OK) throw EDecompressionError("Decompression initialisation failed.");
  std::vector<Byte> in(kZChunk, 0), out(kZChunk, 0);
  const WipeOnExit wipe_in(in), wipe_out(out);
  std::uint64_t written = 0;
  bool finished = false;
  try {
    while (!finished) {
      const std::size_t got = source.Read(in.data(), in.size());
      if (got == 0) break;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(got);
      // Drain: inflate may hold output back when the buffer fills, even with no input left.
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
          throw EDecompressionError("Decompression failed.");
        }
        const std::size_t produced = out.size() - z.avail_out;
        if (produced > max_output - written) throw EDecompressionError("Decompressed data is too large.");
        dest.WriteBuffer(out.data(), produced);
        written += produced;
        finished = rc == Z_STREAM_END;
        if (rc == Z_BUF_ERROR && produced == 0) break;
      } while (!finished && (z.avail_in > 0 || z.avail_out == 0));
      // Bytes after the end of the zlib stream are left unread in the source.
      if (finished && z.avail_in > 0) source.SetPosition(source.Position() - z.avail_in);
      if (progress) {
        bool abort = false;
        progress(written, written, abort);
        if (abort) Abort();
      }
    }
    if (!finished) throw EDecompressionError("Decompression failed: the data ends early.");
  } catch (...) {
    inflateEnd(&z);
    throw;
  }
  inflateEnd(&z);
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

void DecryptDecompressStream(Stream& source, Stream& dest, const TKey256& key, TEncryptionType type) {
  MemoryStream temp;
  if (type == TEncryptionType::etAES_CBC) {
    EncryptStreamCBC(source, temp, key.data(), key.size(), false);
  } else {
    EncryptStreamECB(source, temp, key.data(), key.size(), false);
  }
  temp.Rewind();
  DecompressStream(temp, dest);
}

std::int64_t CopyStreamWiped(Stream& dest, Stream& source, std::int64_t count) {
  return static_cast<std::int64_t>(dest.CopyFrom(source, count <= 0 ? 0 : static_cast<std::uint64_t>(count)));
}

}  // namespace kx
