// Save and load of the settings storage of installations of 1,000, 10,000 and 100,000 users (a
// fifth as many databases with 5 permissions each, a fiftieth as many groups). The server
// saves the whole storage at every auto-save and loads it at every start.
//
// The load reads the file from disk; its limit, measured in the same benchmark iteration by
// iteration, is reading the same file, deriving its key with raw PBKDF2 as its header asks and
// deciphering its body with raw AES-256-CBC. "ratio" is ours over the limit's time; "kdf_ms" is
// the key derivation's share of the limit, a fixed cost whatever the size, and "ratio_no_kdf"
// ours over reading and deciphering alone. "us_per_user" is ours per user; "peak_bytes" is the
// heap peak of one load or save, measured apart from the timed runs.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/alloc_tracker.h"
#include "bench/large_settings.h"
#include "core/base/stream.h"
#include "core/model/settings_storage.h"
#include "core/storage/crypto/encrypt_header.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double Milliseconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The storage's file in a folder of its own, removed at the end.
class SettingsFile {
public:
  explicit SettingsFile(int users)
      : folder_(std::filesystem::temp_directory_path() /
                ("kx_settings_bench_" + std::to_string(::getpid()) + "_" + std::to_string(users))) {
    std::filesystem::create_directories(folder_);
    kx::TKVLServerSettingsStorage storage;
    kx::bench::FillInstallation(storage, users);
    storage.SaveToFile(Path());
  }
  ~SettingsFile() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::filesystem::path Path() const { return folder_ / "kvl_srv.cfg"; }

private:
  std::filesystem::path folder_;
};

// Reads the file, derives a key as its header asks (PBKDF2-HMAC-SHA1, 32 bytes, the header's
// iteration count) and deciphers what follows the header, as one block; kdf_ms grows by the time
// of the derivation.
void ReadAndDecrypt(const std::filesystem::path& path, double& kdf_ms) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (bytes.size() < kx::kEncryptHeaderSize) std::abort();
  std::uint32_t iterations = 0;
  std::memcpy(&iterations, bytes.data() + 44, sizeof iterations);
  if (iterations == 0) iterations = 4096;
  unsigned char key[32];
  static const unsigned char password[32] = {}, iv[16] = {};
  const auto kdf_start = Clock::now();
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password), sizeof password,
                        reinterpret_cast<const unsigned char*>(bytes.data() + 8), 32, static_cast<int>(iterations),
                        EVP_sha1(), sizeof key, key) != 1) {
    std::abort();
  }
  kdf_ms += std::chrono::duration<double, std::milli>(Clock::now() - kdf_start).count();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv) != 1) std::abort();
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  auto* body = reinterpret_cast<unsigned char*>(bytes.data() + kx::kEncryptHeaderSize);
  const int length = static_cast<int>((bytes.size() - kx::kEncryptHeaderSize) / 16 * 16);
  int out = 0;
  if (EVP_DecryptUpdate(ctx, body, &out, body, length) != 1) std::abort();
  EVP_CIPHER_CTX_free(ctx);
  benchmark::DoNotOptimize(bytes.data());
}

void BM_SettingsStorage_Load(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  const SettingsFile file(users);
  const std::size_t peak = kx::bench::PeakOf([&] {
    kx::TKVLServerSettingsStorage storage;
    storage.LoadFromFile(file.Path());
  });
  double ours = 0, theirs = 0, kdf = 0;
  for (auto _ : state) {
    auto storage = std::make_unique<kx::TKVLServerSettingsStorage>();
    const double ms = Milliseconds([&] {
      if (!storage->LoadFromFile(file.Path())) std::abort();
    });
    state.SetIterationTime(ms / 1000);
    ours += ms;
    if (storage->Users.Count() < static_cast<std::size_t>(users)) std::abort();
    storage.reset();
    theirs += Milliseconds([&] { ReadAndDecrypt(file.Path(), kdf); });
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file.Path()));
  state.counters["limit_ms"] = theirs / runs;
  state.counters["ratio"] = ours / theirs;
  state.counters["kdf_ms"] = kdf / runs;
  state.counters["ratio_no_kdf"] = ours / (theirs - kdf);
  state.counters["us_per_user"] = 1000.0 * ours / runs / users;
  state.counters["peak_bytes"] = static_cast<double>(peak);
}

void BM_SettingsStorage_Save(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  kx::TKVLServerSettingsStorage storage;
  kx::bench::FillInstallation(storage, users);
  std::size_t size = 0;
  const std::size_t peak = kx::bench::PeakOf([&] {
    kx::MemoryStream out;
    storage.SaveToStream(out);
    size = out.Size();
  });
  for (auto _ : state) {
    kx::MemoryStream out;
    storage.SaveToStream(out);
    benchmark::DoNotOptimize(out.Size());
  }
  state.counters["file_bytes"] = static_cast<double>(size);
  state.counters["peak_bytes"] = static_cast<double>(peak);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(1.0)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SettingsStorage_Load)->Apply(Sizes)->UseManualTime();
BENCHMARK(BM_SettingsStorage_Save)->Apply(Sizes);

}  // namespace
