// The component stream's write and read of a list of 10,000 collection items (shaped like the
// mirror synchronisation list: a text, a date and two bytes each), against the settings
// container's XML body of the same object, written and parsed in the same run.

#include <benchmark/benchmark.h>

#include <string>

#include "alloc_tracker.h"
#include "core/base/stream.h"
#include "core/storage/classlib/component_stream.h"
#include "core/storage/classlib/xml_parser.h"
#include "core/storage/container/settings_container.h"
#include "tests/support/component_stream_test_classes.h"

namespace {

using kx::test::TSyncFileContainer;

// Builds one list of 10,000 items and sends it through two formats, each with a write and a read
// benchmark. The writes report the size of their output; the reads prepare their input once before
// the loop and report the heap peak of rebuilding the object. Bytes processed are counted in each
// format's own size, so compare the times per iteration, not the byte rates.
void Fill(TSyncFileContainer& list) {
  for (int i = 0; i < 10000; ++i) {
    // The values vary from item to item: item 5 gets the bytes 1 and 2, and its date lies 5/86400
    // above the first, five seconds if the unit is a day.
    list.Add("Databases\\Team " + std::to_string(i) + ".dbp\\entries.kvx", 45000.25 + i / 86400.0,
             static_cast<std::uint8_t>(i % 2), static_cast<std::uint8_t>(i % 3));
  }
}

void BM_ComponentStream_Write10k(benchmark::State& state) {
  TSyncFileContainer list;
  Fill(list);
  std::size_t size = 0;
  for (auto _ : state) {
    // A new stream in each iteration, so growing its buffer is part of the measured cost.
    kx::MemoryStream out;
    kx::WriteComponentStream(out, list);
    size = out.Size();
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["stream_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ComponentStream_Write10k)->Unit(benchmark::kMillisecond);

void BM_ComponentStream_Read10k(benchmark::State& state) {
  TSyncFileContainer list;
  Fill(list);
  kx::MemoryStream stream;
  kx::WriteComponentStream(stream, list);
  std::size_t peak = 0;
  for (auto _ : state) {
    stream.Rewind();
    // Counting starts before the target object exists, so its own allocations are included. It
    // also slows the timed loop a little, but the XML read does the same, which keeps the two
    // comparable.
    kx::bench::ResetPeak();
    TSyncFileContainer back;
    kx::ReadComponentStream(stream, back);
    // Taken while the object is still alive; its destruction falls outside the count but inside
    // the timing. The value reported is the last iteration's.
    peak = kx::bench::PeakSinceReset();
    benchmark::DoNotOptimize(back.SyncFileObjects.Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.Size()));
  state.counters["peak_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_ComponentStream_Read10k)->Unit(benchmark::kMillisecond);

// Baseline: the same object as the settings container's XML body.
void BM_ComponentStream_XmlBaselineWrite10k(benchmark::State& state) {
  TSyncFileContainer list;
  Fill(list);
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string xml = kx::WriteSettingsXml(list);
    size = xml.size();
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["stream_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ComponentStream_XmlBaselineWrite10k)->Unit(benchmark::kMillisecond);

void BM_ComponentStream_XmlBaselineRead10k(benchmark::State& state) {
  TSyncFileContainer list;
  Fill(list);
  const std::string xml = kx::WriteSettingsXml(list);
  std::size_t peak = 0;
  for (auto _ : state) {
    kx::bench::ResetPeak();
    // The parser lives until the end of the iteration, so the peak covers its operator new
    // allocations together with those of the finished object.
    kx::TXmlParser parser;
    parser.LoadText(xml);
    TSyncFileContainer back;
    kx::ReadPropertiesXml(back, parser.Root());
    peak = kx::bench::PeakSinceReset();
    benchmark::DoNotOptimize(back.SyncFileObjects.Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
  state.counters["peak_bytes"] = static_cast<double>(peak);
}
BENCHMARK(BM_ComponentStream_XmlBaselineRead10k)->Unit(benchmark::kMillisecond);

}  // namespace
