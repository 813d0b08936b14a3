// Database documents of 1,000, 10,000 and 100,000 entries, each against its limit measured in
// the same benchmark, iteration by iteration, so that a busy machine slows both alike:
//   load, plain       pugixml's parse of the same file text;
//   load, cbc         pugixml's parse of the outer text, Base64 decoding of its body, raw
//                     AES-256-CBC of the cipher text and pugixml's parse of the plain body;
//   load, zlib+cbc    the same with raw zlib inflating the deflated body;
//   save              pugixml's serialisation of the same document (plain), then raw deflate
//                     (level 1), AES-256-CBC and Base64 as the mode has them.
// The time is ours; "limit_ms" is the limit's, "ratio" ours over the limit's, "us_per_entry"
// ours per entry. "peak_per_body" is the heap peak of one load (or save) over the size of the
// plain body, measured apart from the timed runs. The loads also time the release of the
// finished document: "release_ms" per iteration is what dropping it costs the thread that drops
// it, "release_ratio" that over our load time. A large document's entries are then freed on the
// releaser's thread: "freed_ratio" is the whole release over our load time, until the releaser is
// done with it, which each iteration waits for outside the timed runs so that the next load does
// not share the machine with it (the release of pugixml's tree stays untimed).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <pugixml.hpp>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/alloc_tracker.h"
#include "bench/document_texts.h"
#include "core/base/deferred_release.h"
#include "core/base/stream.h"
#include "core/storage/document/pass_file.h"

namespace {

using Clock = std::chrono::steady_clock;

using kx::bench::Files;
using kx::bench::FilesOf;
using kx::bench::kDocumentKey;
using kx::bench::MakeDocument;
using kx::bench::Mode;
using kx::bench::kCbc;
using kx::bench::kPlain;
using kx::bench::kZlibCbc;

const char* const kModeNames[] = {"plain", "cbc", "zlib+cbc"};
const kx::TKey256& kKey = kDocumentKey;

void Need(bool ok) {
  if (!ok) std::abort();
}

// ---- raw transforms of the limits -----------------------------------------------------------

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// AES-256-CBC over whole blocks, in place.
void RawAesCbc(std::string& bytes, bool encrypt) {
  static const unsigned char iv[16] = {};
  CipherCtx c;
  Need(EVP_CipherInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, kKey.data(), iv, encrypt ? 1 : 0) == 1);
  EVP_CIPHER_CTX_set_padding(c.ctx, 0);
  bytes.resize(bytes.size() / 16 * 16);
  int out = 0;
  auto* data = reinterpret_cast<unsigned char*>(bytes.data());
  Need(EVP_CipherUpdate(c.ctx, data, &out, data, static_cast<int>(bytes.size())) == 1);
}

std::string RawBase64Encode(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::string RawBase64Decode(std::string_view text) {
  std::string bytes(3 * (text.size() / 4) + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  Need(n >= 0);
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

std::string RawDeflate(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  Need(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                 bytes.size(), 1) == Z_OK);
  out.resize(size);
  return out;
}

void RawInflate(const std::string& deflated, std::string& out) {
  uLongf size = out.size();
  Need(uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(deflated.data()),
                  deflated.size()) == Z_OK);
}

// The Base64 text of the outer tree's data element.
std::string_view DataText(const pugi::xml_document& outer) {
  return outer.child("passwordfile").child("data").text().get();
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

template <class F>
double Milliseconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Report(benchmark::State& state, double ours_ms, double limit_ms, int entries, std::size_t peak,
            std::size_t body) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["limit_ms"] = limit_ms / runs;
  state.counters["ratio"] = ours_ms / limit_ms;
  state.counters["us_per_entry"] = 1000.0 * ours_ms / runs / entries;
  state.counters["peak_per_body"] = static_cast<double>(peak) / static_cast<double>(body);
}

// ---- load ----------------------------------------------------------------------------------

// The limit's work, with the inputs it needs made once.
class LoadLimit {
public:
  LoadLimit(const Files& files, Mode mode) : files_(files), mode_(mode) {
    if (mode == kZlibCbc) {
      deflated_ = RawDeflate(files.plain);
      inflated_.resize(files.plain.size());
    }
  }
  void Run() {
    if (mode_ == kPlain) {
      pugi::xml_document doc;
      Need(doc.load_buffer(files_.file.data(), files_.file.size()));
      benchmark::DoNotOptimize(doc.first_child());
      return;
    }
    pugi::xml_document outer;
    Need(outer.load_buffer(files_.file.data(), files_.file.size()));
    std::string cipher = RawBase64Decode(DataText(outer));
    RawAesCbc(cipher, false);
    benchmark::DoNotOptimize(cipher.data());
    const std::string* body = &files_.plain;
    if (mode_ == kZlibCbc) {
      RawInflate(deflated_, inflated_);
      body = &inflated_;
    }
    pugi::xml_document inner;
    Need(inner.load_buffer(body->data(), body->size()));
    benchmark::DoNotOptimize(inner.first_child());
  }

private:
  const Files& files_;
  Mode mode_;
  std::string deflated_;
  std::string inflated_;
};

void LoadBenchmark(benchmark::State& state, int folder_size) {
  const int entries = static_cast<int>(state.range(0));
  const auto mode = static_cast<Mode>(state.range(1));
  const Files& files = FilesOf(entries, mode, folder_size);
  LoadLimit limit(files, mode);
  kx::MemoryStream in(files.file);
  const std::size_t peak = kx::bench::PeakOf([&] { kx::LoadPassFileFromStream(in, kKey); });
  double ours = 0, theirs = 0, release = 0, freed = 0;
  for (auto _ : state) {
    std::unique_ptr<kx::TPassFile> doc;
    const double ms = Milliseconds([&] { doc = kx::LoadPassFileFromStream(in, kKey); });
    state.SetIterationTime(ms / 1000);
    ours += ms;
    Need(doc->PasswordsCount() == entries);
    const double dropped = Milliseconds([&] { doc.reset(); });
    release += dropped;
    freed += dropped + Milliseconds([] { kx::WaitForReleases(); });
    theirs += Milliseconds([&] { limit.Run(); });
  }
  state.SetLabel(kModeNames[mode]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.plain.size()));
  Report(state, ours, theirs, entries, peak, files.plain.size());
  state.counters["release_ms"] = release / static_cast<double>(state.iterations());
  state.counters["release_ratio"] = release / ours;
  state.counters["freed_ratio"] = freed / ours;
}

void BM_Document_Load(benchmark::State& state) { LoadBenchmark(state, 500); }

// Every entry in one folder: the cost per entry must not grow with the folder.
void BM_Document_LoadOneFolder(benchmark::State& state) { LoadBenchmark(state, 0); }

// ---- save ----------------------------------------------------------------------------------

void BM_Document_Save(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const auto mode = static_cast<Mode>(state.range(1));
  auto doc = MakeDocument(entries, mode);
  const Files& files = FilesOf(entries, mode);
  pugi::xml_document tree;
  Need(tree.load_buffer(files.plain.data(), files.plain.size()));
  const std::size_t peak = kx::bench::PeakOf([&] {
    kx::MemoryStream out;
    doc->SaveToStream(out, mode != kPlain, kKey);
  });
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double ms = Milliseconds([&] {
      kx::MemoryStream out;
      doc->SaveToStream(out, mode != kPlain, kKey);
      benchmark::DoNotOptimize(out.Size());
    });
    state.SetIterationTime(ms / 1000);
    ours += ms;
    theirs += Milliseconds([&] {
      StringWriter writer;
      tree.save(writer, "", pugi::format_raw);
      if (mode == kPlain) return;
      std::string bytes = mode == kZlibCbc ? RawDeflate(writer.out) : std::move(writer.out);
      RawAesCbc(bytes, true);
      benchmark::DoNotOptimize(RawBase64Encode(bytes).size());
    });
  }
  state.SetLabel(kModeNames[mode]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.plain.size()));
  Report(state, ours, theirs, entries, peak, files.plain.size());
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const int entries : {1000, 10000, 100000}) {
    for (const int mode : {kPlain, kCbc, kZlibCbc}) b->Args({entries, mode});
  }
  b->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void OneFolderSizes(benchmark::internal::Benchmark* b) {
  b->Args({1000, kPlain})->Args({10000, kPlain})->Args({100000, kPlain});
  b->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Document_Load)->Apply(Sizes);
BENCHMARK(BM_Document_LoadOneFolder)->Apply(OneFolderSizes);
BENCHMARK(BM_Document_Save)->Apply(Sizes);

}  // namespace
