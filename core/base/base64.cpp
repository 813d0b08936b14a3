#include "core/base/base64.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/base/stream.h"

namespace kx {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Whole groups per read: 3,072 bytes give 4,096 characters.
constexpr std::size_t kEncodeChunk = 3 * 1024;
constexpr std::size_t kDecodeChunk = 4 * 1024;

constexpr Byte kBad = 0xFF;
constexpr Byte kPad = 0xFE;

constexpr std::array<Byte, 256> MakeDecodeTable() {
  std::array<Byte, 256> table{};
  for (auto& v : table) v = kBad;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<Byte>(i);
  table['='] = kPad;
  return table;
}
constexpr auto kDecode = MakeDecodeTable();

[[noreturn]] void InvalidCharacter() { throw Exception("Invalid Base64 Character"); }

// Reads until the buffer is full or the source is exhausted, so that a stream handing out
// short reads cannot make the encoder pad in the middle of the text.
std::size_t ReadFull(Stream& source, Byte* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t n = source.Read(buffer + done, size - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

// Encodes n bytes; padding is added only for a final group of 1 or 2 bytes.
std::size_t EncodeBlock(const Byte* in, std::size_t n, char* out) {
  char* o = out;
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (n - i == 1) {
    const std::uint32_t v = std::uint32_t(in[i]) << 16;
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = '=';
    *o++ = '=';
  } else if (n - i == 2) {
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8);
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = '=';
  }
  return static_cast<std::size_t>(o - out);
}

// Decodes the whole groups of n characters into out and returns the byte count. On a bad
// character it returns early with bad set; out then holds the groups before it.
std::size_t DecodeBlock(const Byte* in, std::size_t n, Byte* out, bool& bad) {
  Byte* o = out;
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    const Byte a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]], d = kDecode[in[i + 3]];
    if (a >= 64 || b >= 64 || c == kBad || d == kBad) {
      bad = true;
      break;
    }
    *o++ = static_cast<Byte>((a << 2) | (b >> 4));
    if (c == kPad) continue;
    *o++ = static_cast<Byte>((b << 4) | (c >> 2));
    if (d == kPad) continue;
    *o++ = static_cast<Byte>((c << 6) | d);
  }
  return static_cast<std::size_t>(o - out);
}

// A buffer of whole groups for what the source holds, at most chunk: short texts (the usual
// protected field) do not pay for a full chunk.
std::size_t BufferSize(const Stream& source, std::size_t chunk, std::size_t group) {
  const std::uint64_t remaining = source.Remaining();
  if (remaining >= chunk) return chunk;
  return std::max<std::size_t>(group, static_cast<std::size_t>(remaining + group - 1) / group * group);
}

}  // namespace

void Base64EncodeStream(Stream& source, Stream& dest) {
  std::vector<Byte> in(BufferSize(source, kEncodeChunk, 3));
  std::vector<char> out(in.size() / 3 * 4);
  const WipeOnExit wipe(in);
  for (;;) {
    const std::size_t n = ReadFull(source, in.data(), in.size());
    if (n == 0) break;
    dest.WriteBuffer(out.data(), EncodeBlock(in.data(), n, out.data()));
    if (n < in.size()) break;
  }
}

void Base64DecodeStream(Stream& source, Stream& dest) {
  std::vector<Byte> in(BufferSize(source, kDecodeChunk, 4));
  std::vector<Byte> out(in.size() / 4 * 3);
  const WipeOnExit wipe(out);
  for (;;) {
    const std::size_t n = ReadFull(source, in.data(), in.size());
    if (n == 0) break;
    bool bad = false;
    dest.WriteBuffer(out.data(), DecodeBlock(in.data(), n, out.data(), bad));
    if (bad || n % 4 != 0) InvalidCharacter();
    if (n < in.size()) break;
  }
}

std::string Base64Encode(std::span<const Byte> bytes) {
  std::string text((bytes.size() + 2) / 3 * 4, '\0');
  text.resize(EncodeBlock(bytes.data(), bytes.size(), text.data()));
  return text;
}

SecureBytes Base64Decode(std::string_view text) {
  SecureBytes bytes(text.size() / 4 * 3);
  bool bad = false;
  bytes.resize(DecodeBlock(reinterpret_cast<const Byte*>(text.data()), text.size(), bytes.data(), bad));
  if (bad || text.size() % 4 != 0) InvalidCharacter();
  return bytes;
}

}  // namespace kx
