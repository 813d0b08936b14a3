// The system's XML reader against pugixml on the same text, and the settings container's save
// and load of a 1 MB body.
//
// The reader reads the clear text of a database document of 1,000, 10,000 and 100,000 entries
// (6.8 MB at 10,000), both ways the system reads XML: into TXmlParser's nodes, whose names and
// texts are strings of their own (wiped when the tree goes), and into TXmlViewParser's views
// into the text, which is how documents are loaded. The limit, measured in the same benchmark
// iteration by iteration, is pugixml's load_buffer of the same bytes; both trees are released
// inside the timed part. "ratio" is ours over the limit's time.

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/document_texts.h"
#include "core/base/stream.h"
#include "core/storage/classlib/xml_parser.h"
#include "core/storage/classlib/xml_view.h"
#include "tests/support/settings_test_classes.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double Milliseconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void PugixmlParse(const std::string& text) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size())) std::abort();
  benchmark::DoNotOptimize(doc.first_child());
}

template <class Parse>
void ParserBenchmark(benchmark::State& state, const Parse& parse) {
  const std::string& text = kx::bench::FilesOf(static_cast<int>(state.range(0)), kx::bench::kPlain).plain;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double ms = Milliseconds([&] { parse(text); });
    state.SetIterationTime(ms / 1000);
    ours += ms;
    theirs += Milliseconds([&] { PugixmlParse(text); });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["limit_ms"] = theirs / static_cast<double>(state.iterations());
  state.counters["ratio"] = ours / theirs;
}

// Where the text lies, as documents are given to it.
void BM_XmlParser_Nodes(benchmark::State& state) {
  ParserBenchmark(state, [](const std::string& text) {
    kx::TXmlParser parser;
    parser.LoadFromMemory(text);
    benchmark::DoNotOptimize(parser.Root().ChildNodes().Count());
  });
}

void BM_XmlParser_Views(benchmark::State& state) {
  ParserBenchmark(state, [](const std::string& text) {
    kx::TXmlViewParser parser;
    parser.LoadFromMemory(text);
    benchmark::DoNotOptimize(parser.Root().ChildNodes().size());
  });
}

void ParserSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_XmlParser_Nodes)->Apply(ParserSizes);
BENCHMARK(BM_XmlParser_Views)->Apply(ParserSizes);

// A container whose body is about 1 MB: 16,000 lines of 60 characters.
void FillMegabyte(kx::test::TTestContainer& c) {
  for (int i = 0; i < 16000; ++i) c.Lines.Add(std::string(52, 'x') + std::to_string(10000000 + i));
}

void BM_SettingsContainer_Save1MB(benchmark::State& state) {
  kx::test::TTestContainer c;
  FillMegabyte(c);
  kx::MemoryStream first;
  c.SaveToStream(first);  // the header and key are made once, as for a loaded file
  for (auto _ : state) {
    kx::MemoryStream out;
    c.SaveToStream(out);
    benchmark::DoNotOptimize(out.Size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * first.Size()));
}
BENCHMARK(BM_SettingsContainer_Save1MB)->Unit(benchmark::kMillisecond);

void BM_SettingsContainer_Load1MB(benchmark::State& state) {
  kx::test::TTestContainer c;
  FillMegabyte(c);
  kx::MemoryStream file;
  c.SaveToStream(file);
  for (auto _ : state) {
    file.Rewind();
    kx::test::TTestContainer d;
    d.LoadFromStream(file);
    benchmark::DoNotOptimize(d.Lines.Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.Size()));
}
BENCHMARK(BM_SettingsContainer_Load1MB)->Unit(benchmark::kMillisecond);

}  // namespace
