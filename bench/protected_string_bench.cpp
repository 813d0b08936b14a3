// Protected strings: a database of 10,000 entries holds about 40,000 protected fields, each
// unprotected when the document is read and protected when it is written. The baseline does the
// bare work of one field (AES-128 over its blocks and Base64) with OpenSSL alone, so the ratio
// shows what the stream framing and the wiping cost on top.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "core/base/deployment.h"
#include "core/storage/crypto/protected_string.h"

namespace {

// Typical field sizes: a password, a user name with domain, a URL with a query.
const std::string& Field(int64_t length) {
  static const std::string text(256, 'k');
  static std::string field;
  field = text.substr(0, static_cast<std::size_t>(length));
  return field;
}

void BM_ProtectString(benchmark::State& state) {
  const std::string plain = Field(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(kx::ProtectString(plain));
  state.SetItemsProcessed(state.iterations());
}

void BM_UnprotectString(benchmark::State& state) {
  const std::string protected_text = kx::ProtectString(Field(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kx::UnprotectString(protected_text));
  state.SetItemsProcessed(state.iterations());
}

void BM_UnprotectStringWithKey(benchmark::State& state) {
  const kx::TKey128 key{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  const std::string protected_text = kx::ProtectStringWithKey(Field(state.range(0)), &key);
  for (auto _ : state) benchmark::DoNotOptimize(kx::UnprotectStringWithKey(protected_text, &key));
  state.SetItemsProcessed(state.iterations());
}

// Baseline: one field's AES-128-ECB (framed length) and Base64 through OpenSSL, nothing else.
void BM_BaselineEvpAesBase64(benchmark::State& state) {
  const std::string plain = Field(state.range(0));
  const std::size_t framed = (plain.size() / 16 + 1) * 16;
  std::string block(framed, '\0');
  block.replace(0, plain.size(), plain);
  std::string cipher(framed, '\0');
  std::string text(4 * ((framed + 2) / 3) + 1, '\0');
  const auto& key = kx::Deployment().string_key;
  for (auto _ : state) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int n = 0;
    EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &n,
                      reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(framed));
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                    reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(framed));
    benchmark::DoNotOptimize(std::string(text));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BaselineEvpAesBase64)->Arg(12)->Arg(40)->Arg(120);
BENCHMARK(BM_ProtectString)->Arg(12)->Arg(40)->Arg(120);
BENCHMARK(BM_UnprotectString)->Arg(12)->Arg(40)->Arg(120);
BENCHMARK(BM_UnprotectStringWithKey)->Arg(12)->Arg(40)->Arg(120);

}  // namespace
