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

// zlib format, window bits 15, memory level 8. Errors raise ECompressionError.
void CompressStream(Stream& source, Stream& dest, const TCryptProgressEvent& progress = {},
                    TCompressionLevel level = TCompressionLevel::clDefault);
// Inflates a zlib stream from source's position. Raises EDecompressionError on damaged input,
// and also when the output would exceed max_output bytes (so a small bomb cannot exhaust
// memory).
void DecompressStream(Stream& source, Stream& dest, const TCryptProgressEvent& progress = {},
                      std::uint64_t max_output = UINT64_MAX);

// Compresses (stored, level 0) into a temporary stream, then encrypts it with the 32-byte key.
void CompressEncryptStream(Stream& source, Stream& dest, const TKey256& key, TEncryptionType type);
// Decrypts into a temporary stream, then inflates it.
void DecryptDecompressStream(Stream& source, Stream& dest, const TKey256& key, TEncryptionType type);

// Copies count bytes from source's position (all of source from position 0 when count <= 0)
// through a wiped buffer. Returns the bytes copied; a short read raises EReadError.
std::int64_t CopyStreamWiped(Stream& dest, Stream& source, std::int64_t count);

}  // namespace kx
