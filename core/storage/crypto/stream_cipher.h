#pragma once
// AES in the system's ECB and CBC framings over whole streams, zlib transforms, and the two
// combined transforms used for documents kept in a database container.
//
// Framing of the last block: the final 16-byte block holds the r = n mod 16 remaining bytes,
// zero padding, and r in byte 15. It is always written, so the output is one block longer than
// the whole blocks of the input (CBC adds an enciphered random block in front, whose cipher
// text is the first chaining value).

#include <cstdint>
#include <functional>

#include "core/base/exceptions.h"
#include "core/base/key_types.h"
#include "core/base/stream.h"

namespace kx {

// Reports progress: bytes done so far, total bytes; setting abort ends the transform with the
// silent abort.
using TCryptProgressEvent = std::function<void(std::uint64_t done, std::uint64_t total, bool& abort)>;

enum class TEncryptionType : std::uint8_t { etAES_ECB = 0, etAES_CBC = 1 };

// The class library's compression levels.
enum class TCompressionLevel : std::uint8_t { clNone = 0, clFastest = 1, clDefault = 2, clMax = 3 };

// Transforms the bytes from source's position to its end and writes the result at dest's
// position. Raises ECipherException "Invalid file format." on a damaged framing.
void EncryptStreamECB(Stream& source, Stream& dest, const Byte* key, std::size_t key_len, bool encrypt,
                      const TCryptProgressEvent& progress = {});
void EncryptStreamCBC(Stream& source, Stream& dest, const Byte* key, std::size_t key_len, bool encrypt,
                      const TCryptProgressEvent& progress = {});

// zlib format, window bits 15, memory level 8. Errors raise ECompressionError. Work buffers are
// sized to the input, so a small input costs little.
void CompressStream(Stream& source, Stream& dest, const TCryptProgressEvent& progress = {},
                    TCompressionLevel level = TCompressionLevel::clDefault);

// Raised by the inflater when the output would pass its limit.
class EDecompressedTooLarge : public EDecompressionError {
public:
  EDecompressedTooLarge() : EDecompressionError("Decompressed data is too large.") {}
};

// The deflate forms the inflater reads: zlib streams (RFC 1950) and the raw deflate data of zip
// entries.
enum class TZlibFormat : std::uint8_t { Zlib, RawDeflate };

// Every decompression of the system goes through this inflater. It reads from source's position;
// damaged or truncated input raises EDecompressionError, and so does output that would exceed
// max_output bytes, before any byte past the limit is kept (a small bomb cannot exhaust memory).
void DecompressStream(Stream& source, Stream& dest, const TCryptProgressEvent& progress = {},
                      std::uint64_t max_output = UINT64_MAX, TZlibFormat format = TZlibFormat::Zlib);
// Inflates into one memory block of exactly the inflated size (position 0), so that the peak is
// the output itself. size_hint is a first guess of the size: when the output fits it, one pass
// is enough; otherwise (or without a guess) the size is counted first, without storing anything,
// and a second pass fills an exact block. Limits and errors as DecompressStream.
MemoryStream DecompressToMemory(Stream& source, std::uint64_t max_output, std::uint64_t size_hint = 0,
                                TZlibFormat format = TZlibFormat::Zlib);

// Compresses (stored, level 0) into a temporary stream, then encrypts it with the 32-byte key.
void CompressEncryptStream(Stream& source, Stream& dest, const TKey256& key, TEncryptionType type);
// Decrypts into a temporary stream, then inflates it, at most max_output bytes.
void DecryptDecompressStream(Stream& source, Stream& dest, const TKey256& key, TEncryptionType type,
                             std::uint64_t max_output);

// Copies count bytes from source's position (all of source from position 0 when count <= 0)
// through a wiped buffer. Returns the bytes copied; a short read raises EReadError.
std::int64_t CopyStreamWiped(Stream& dest, Stream& source, std::int64_t count);

}  // namespace kx
