#pragma once
// The XML form of a database document: a clear header that tools read without the key, and a
// body that is written in clear (for a client, inside an encrypted packet) or AES-256 encrypted
// (ECB or CBC framing), optionally zlib-compressed first, then Base64-encoded.
//
// The writer builds the text by formatting into a memory buffer and never holds a tree; the
// reader uses the system's own XML parser. Numbers and dates use their own format (',' as the
// decimal separator) whatever the process locale. Identifier texts are checked on the way in
// and escaped on the way out, so no stored value can change the document's structure.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/date_time.h"
#include "core/base/key_types.h"

namespace kx {

class Stream;
class TPassFile;

// The largest body a document may inflate to (default 1 GiB): a small crafted file cannot
// exhaust memory.
std::uint64_t MaxDocumentBodySize();
void SetMaxDocumentBodySize(std::uint64_t bytes);

// The format number the writer puts in "dataformat".
inline constexpr std::int32_t kDocumentDataFormat = 16;

void WritePassFile(TPassFile& document, Stream& stream, bool encrypt, const TKey256& key);
// Raises EInvalidFileFormat or EInvalidPassword as the format says; errors of Base64, the
// cipher and the decompressor pass unchanged. Plaintext buffers are wiped on every path.
void ReadPassFile(TPassFile& document, Stream& stream, const TKey256& key);

// The date form of the format, also used by the container reader. TAN amounts: tan_amount.h.
// A day number with up to 15 significant digits, ',' as separator, never an exponent.
std::string DocumentDateText(TDateTime value);

}  // namespace kx
