#pragma once
// Counts heap bytes in use by the benchmark program, so a benchmark can report the peak memory
// one operation needs on top of what was allocated before it started.
#include <cstddef>

namespace kx::bench {

// Starts a new measurement: the peak becomes the bytes in use now.
void ResetPeak();
// Highest bytes in use since ResetPeak, minus the bytes in use at ResetPeak.
std::size_t PeakSinceReset();

}  // namespace kx::bench
