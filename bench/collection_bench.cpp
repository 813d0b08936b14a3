// Collections growing item by item, as a loaded folder and a loaded user list do: the cost per
// item must stay the same from 1,000 to 100,000 items ("s_per_item").

#include <benchmark/benchmark.h>

#include "core/storage/classlib/property_descriptors.h"
#include "tests/support/settings_test_classes.h"

namespace {

void BM_Collection_Add(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    kx::TCollection items(kx::test::TTestItem::StaticClassInfo());
    for (std::size_t i = 0; i < count; ++i) items.Add();
    benchmark::DoNotOptimize(items.Count());
  }
  state.counters["s_per_item"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Collection_Add)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Items moved one by one into another collection, as entries dragged into a folder.
void BM_Collection_MoveItem(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    kx::TCollection from(kx::test::TTestItem::StaticClassInfo());
    kx::TCollection to(kx::test::TTestItem::StaticClassInfo());
    for (std::size_t i = 0; i < count; ++i) from.Add();
    state.ResumeTiming();
    for (std::size_t left = count; left-- > 0;) from.MoveItem(left, to);
    benchmark::DoNotOptimize(to.Count());
  }
  state.counters["s_per_item"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Collection_MoveItem)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
