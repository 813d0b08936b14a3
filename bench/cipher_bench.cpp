// Our ECB/CBC framings against raw OpenSSL EVP over the same 64 MiB buffer, the packet codec's
// encode plus decode at three sizes, and the decode of small packets with and without
// compression.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>

#include "bench/alloc_tracker.h"
#include "core/base/stream.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/protocol/packet.h"

namespace kx {
namespace {

constexpr std::size_t k64MiB = 64u << 20;

const TKey256 kKey = [] {
  TKey256 k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = Byte(i * 13 + 5);
  return k;
}();

std::string RandomBytes(std::size_t n) {
  std::mt19937_64 gen(7);
  std::string s(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const auto v = gen();
    std::memcpy(s.data() + i, &v, 8);
  }
  return s;
}

const std::string& Plain64() {
  static const std::string plain = RandomBytes(k64MiB);
  return plain;
}

// mode: 0 ECB, 1 CBC; direction: 1 encrypt, 0 decrypt.
void BM_Framing(benchmark::State& state) {
  const bool cbc = state.range(0) == 1;
  const bool encrypt = state.range(1) == 1;
  MemoryStream src(Plain64());
  std::string cipher_text;
  if (!encrypt) {
    MemoryStream tmp;
    src.Rewind();
    cbc ? EncryptStreamCBC(src, tmp, kKey.data(), 32, true) : EncryptStreamECB(src, tmp, kKey.data(), 32, true);
    src = MemoryStream(tmp.Bytes());
  }
  MemoryStream dst;
  dst.SetCapacity(k64MiB + 64);
  // One pass before timing, so that first-touch page faults of the output are not measured:
  // the raw baseline reuses a buffer too.
  src.Rewind();
  cbc ? EncryptStreamCBC(src, dst, kKey.data(), 32, encrypt) : EncryptStreamECB(src, dst, kKey.data(), 32, encrypt);
  for (auto _ : state) {
    src.Rewind();
    dst.SetPosition(0);  // overwrite in place: no truncation wipe inside the timing
    cbc ? EncryptStreamCBC(src, dst, kKey.data(), 32, encrypt) : EncryptStreamECB(src, dst, kKey.data(), 32, encrypt);
    benchmark::DoNotOptimize(dst.Memory());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k64MiB));
  state.SetLabel(std::string(cbc ? "CBC " : "ECB ") + (encrypt ? "encrypt" : "decrypt"));
}
BENCHMARK(BM_Framing)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);

// The baseline: one EVP call over the whole buffer, same cipher and mode, padding off.
void BM_RawEvp(benchmark::State& state) {
  const bool cbc = state.range(0) == 1;
  const bool encrypt = state.range(1) == 1;
  const std::string& plain = Plain64();
  std::vector<Byte> out(k64MiB);  // value-initialised: its pages are touched before timing
  const Byte iv[16] = {};
  for (auto _ : state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb(), nullptr, kKey.data(), iv, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int len = 0;
    EVP_CipherUpdate(ctx, out.data(), &len, reinterpret_cast<const Byte*>(plain.data()), static_cast<int>(k64MiB));
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k64MiB));
  state.SetLabel(std::string(cbc ? "CBC " : "ECB ") + (encrypt ? "encrypt" : "decrypt"));
}
BENCHMARK(BM_RawEvp)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);

// Encode plus decode of one packet whose first data part has range(0) bytes; flags range(1).
void BM_PacketRoundTrip(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto flags = static_cast<std::uint32_t>(state.range(1));
  TCSDataPacket packet;
  packet.dwRequestType = 0x16113;
  packet.SetData(std::string_view(Plain64()).substr(0, size));
  std::size_t peak = 0;
  for (auto _ : state) {
    bench::ResetPeak();
    MemoryStream frame;
    packet.SaveToStream(frame, kKey, flags);
    frame.SetPosition(kFrameHeaderSize);
    TCSDataPacket decoded;
    decoded.LoadFromStream(frame, kKey);
    benchmark::DoNotOptimize(decoded.lpData.data());
    peak = std::max(peak, bench::PeakSinceReset());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
}
BENCHMARK(BM_PacketRoundTrip)
    ->ArgsProduct({{1 << 10, 1 << 20, 64 << 20}, {0x4, 0x6}})
    ->Unit(benchmark::kMicrosecond);

// Decode alone of one small packet whose first data part has range(0) bytes of text, with
// flags range(1): 0x4 (CBC) against 0x6 (compressed, then CBC) in the same run. Each iteration
// decodes a fresh copy of the same frame (decoding empties the caller's stream).
void BM_PacketDecode(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto flags = static_cast<std::uint32_t>(state.range(1));
  std::string text;
  while (text.size() < size) text += "<entry name=\"Server account\" user=\"admin\"/>";
  text.resize(size);
  TCSDataPacket packet;
  packet.dwRequestType = 0x16113;
  packet.SetData(text);
  MemoryStream encoded;
  packet.SaveToStream(encoded, kKey, flags);
  const std::string frame = encoded.ToString();
  MemoryStream stream;
  stream.SetCapacity(frame.size());
  for (auto _ : state) {
    stream.SetSize(0);
    stream.WriteBuffer(frame.data(), frame.size());
    stream.SetPosition(kFrameHeaderSize);
    TCSDataPacket decoded;
    decoded.LoadFromStream(stream, kKey);
    benchmark::DoNotOptimize(decoded.lpData.data());
  }
  state.SetLabel(flags == 0x6 ? "compressed+cbc" : "cbc");
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
}
BENCHMARK(BM_PacketDecode)->ArgsProduct({{60, 1024}, {0x4, 0x6}})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kx
