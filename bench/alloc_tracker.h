#pragma once
// Counts heap bytes in use by the benchmark program, so a benchmark can report the peak memory
// one operation needs on top of what was allocated before it started. Only operator new and
// delete are seen (not malloc called directly, as zlib and OpenSSL do).
#include <cstddef>

namespace kx::bench {

// Opens a measurement: counting starts, the bytes in use now count as zero.
void ResetPeak();
// Closes it: the highest bytes in use since ResetPeak on top of those at ResetPeak.
std::size_t PeakSinceReset();

// The peak of one call of f, measured apart from any timed loop.
template <class F>
std::size_t PeakOf(F&& f) {
  ResetPeak();
  f();
  return PeakSinceReset();
}

}  // namespace kx::bench
