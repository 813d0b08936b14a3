// Save and load of a database document of 10,000 entries: in clear, encrypted with the ECB and
// the CBC framing, and compressed then encrypted. The baselines, measured in the same run, are
// the parts the format is made of: raw zlib (level 1) on the same body, raw AES-256 through
// OpenSSL on the same bytes, and our XML parser on the same text.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <memory>
#include <string>

#include "alloc_tracker.h"
#include "core/base/stream.h"
#include "core/storage/classlib/xml_parser.h"
#include "core/storage/crypto/aes.h"
#include "core/storage/crypto/stream_cipher.h"
#include "core/storage/document/pass_file.h"

namespace {

const kx::TKey256 kKey = [] {
  kx::TKey256 key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<kx::Byte>(i * 13 + 5);
  return key;
}();

// Entries shaped like a team's database: a few folders, protected fields, a custom field.
std::unique_ptr<kx::TPassFile> MakeDocument(int mode) {
  auto doc = std::make_unique<kx::TPassFile>();
  doc->EncType = mode == 2 || mode == 4 ? kx::TEncryptionType::etAES_CBC : kx::TEncryptionType::etAES_ECB;
  doc->Compressed = mode >= 3;
  for (int f = 0; f < 20; ++f) {
    kx::TInfo2Item& folder = doc->Passwords.Add();
    folder.IsGroup = true;
    folder.ID = "Department " + std::to_string(f);
    for (int i = 0; i < 500; ++i) {
      kx::TInfo2Item& e = folder.SubItems().Add();
      const std::string n = std::to_string(f * 500 + i);
      e.ID = "Server account " + n;
      e.SetLogin("admin" + n);
      e.SetPass("P@ssw0rd-" + n + "-long-enough");
      e.SetURL("https://intranet.example.com/login?user=" + n);
      e.SetComment(std::string(120, 'c'));
      e.SetCDate(45000.25 + i);
      e.Category = "Servers";
      kx::TPswField& field = e.Fields().Add();
      field.name = "PIN";
      field.SetValue("1234" + n);
    }
  }
  doc->Loaded();
  return doc;
}

std::string SavedText(int mode) {
  auto doc = MakeDocument(mode);
  kx::MemoryStream out;
  doc->SaveToStream(out, mode != 0, kKey);
  return out.ToString();
}

const std::string& PlainText() {
  static const std::string text = SavedText(0);
  return text;
}

const char* ModeName(int mode) {
  static const char* const names[] = {"plain", "ecb", "cbc", "zlib+ecb", "zlib+cbc"};
  return names[mode];
}

void BM_Document_Save10k(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  auto doc = MakeDocument(mode);
  std::size_t size = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    kx::bench::ResetPeak();
    kx::MemoryStream out;
    doc->SaveToStream(out, mode != 0, kKey);
    size = out.Size();
    peak = kx::bench::PeakSinceReset();
  }
  state.SetLabel(ModeName(mode));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PlainText().size()));
  state.counters["file_bytes"] = static_cast<double>(size);
  state.counters["peak_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_Document_Save10k)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_Document_Load10k(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const std::string text = SavedText(mode);
  std::size_t peak = 0;
  for (auto _ : state) {
    kx::MemoryStream in(text);
    kx::bench::ResetPeak();
    auto doc = kx::LoadPassFileFromStream(in, kKey);
    peak = kx::bench::PeakSinceReset();
    benchmark::DoNotOptimize(doc->EntriesCount());
  }
  state.SetLabel(ModeName(mode));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PlainText().size()));
  state.counters["file_bytes"] = static_cast<double>(text.size());
  state.counters["peak_bytes"] = static_cast<double>(peak);
  // The clear document's size stands for the body's (they differ by the header).
  state.counters["peak_per_body"] = static_cast<double>(peak) / static_cast<double>(PlainText().size());
}
BENCHMARK(BM_Document_Load10k)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// ---- the parts ----

void BM_DocumentParts_ZlibFastest(benchmark::State& state) {
  const std::string& text = PlainText();
  for (auto _ : state) {
    kx::MemoryStream in(text);
    kx::MemoryStream out;
    kx::CompressStream(in, out, {}, kx::TCompressionLevel::clFastest);
    benchmark::DoNotOptimize(out.Size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DocumentParts_ZlibFastest)->Unit(benchmark::kMillisecond);

void BM_DocumentParts_Inflate(benchmark::State& state) {
  const std::string& text = PlainText();
  kx::MemoryStream in(text);
  kx::MemoryStream deflated;
  kx::CompressStream(in, deflated, {}, kx::TCompressionLevel::clFastest);
  for (auto _ : state) {
    deflated.Rewind();
    kx::MemoryStream out;
    kx::DecompressStream(deflated, out);
    benchmark::DoNotOptimize(out.Size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DocumentParts_Inflate)->Unit(benchmark::kMillisecond);

// Raw OpenSSL AES-256 over the body's whole blocks (0: ECB, 1: CBC encryption).
void BM_DocumentParts_RawAes(benchmark::State& state) {
  const bool cbc = state.range(0) == 1;
  std::string buffer = PlainText();
  buffer.resize(buffer.size() / 16 * 16);
  const kx::Byte iv[16] = {};
  for (auto _ : state) {
    auto ctx = kx::MakeAesContext(kKey.data(), kKey.size(), cbc, iv, true);
    auto* bytes = reinterpret_cast<kx::Byte*>(buffer.data());
    kx::AesUpdate(ctx.get(), bytes, bytes, buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetLabel(cbc ? "cbc" : "ecb");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_DocumentParts_RawAes)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The parse alone, in place: its peak is the tree.
void BM_DocumentParts_XmlParse(benchmark::State& state) {
  const std::string& text = PlainText();
  std::size_t peak = 0;
  for (auto _ : state) {
    kx::bench::ResetPeak();
    kx::TXmlParser parser;
    parser.LoadFromMemory(text);
    peak = kx::bench::PeakSinceReset();
    benchmark::DoNotOptimize(parser.Root().ChildNodes().Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["peak_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_DocumentParts_XmlParse)->Unit(benchmark::kMillisecond);

// The baseline of loading the zlib+cbc document: raw zlib inflate of its deflated body, raw
// OpenSSL AES-256-CBC decryption of its cipher text and the in-place parse of the body, one after
// the other on the same bytes. BM_Document_Load10k/4 against this is the cost of the format's
// own work (Base64, the framing, building the entries) on top of its parts.
void BM_DocumentParts_LoadBaseline(benchmark::State& state) {
  const std::string& text = PlainText();
  kx::MemoryStream in(text);
  kx::MemoryStream deflated;
  kx::CompressStream(in, deflated, {}, kx::TCompressionLevel::clFastest);
  std::string cipher = deflated.ToString();
  cipher.resize((cipher.size() / 16 + 1) * 16);
  const kx::Byte iv[16] = {};
  {
    auto ctx = kx::MakeAesContext(kKey.data(), kKey.size(), true, iv, true);
    auto* bytes = reinterpret_cast<kx::Byte*>(cipher.data());
    kx::AesUpdate(ctx.get(), bytes, bytes, cipher.size());
  }
  std::string decrypted(cipher.size(), '\0');
  std::string body(text.size(), '\0');
  for (auto _ : state) {
    auto ctx = kx::MakeAesContext(kKey.data(), kKey.size(), true, iv, false);
    kx::AesUpdate(ctx.get(), reinterpret_cast<const kx::Byte*>(cipher.data()),
                  reinterpret_cast<kx::Byte*>(decrypted.data()), cipher.size());
    uLongf body_size = body.size();
    uncompress(reinterpret_cast<Bytef*>(body.data()), &body_size, reinterpret_cast<const Bytef*>(deflated.Memory()),
               deflated.Size());
    kx::TXmlParser parser;
    parser.LoadFromMemory(std::string_view(body.data(), body_size));
    benchmark::DoNotOptimize(parser.Root().ChildNodes().Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DocumentParts_LoadBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
