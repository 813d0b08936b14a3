#pragma once
// The peak of heap memory in use during a stretch of a test, so that a test can prove that an
// operation stays within a memory bound. Under the sanitizers the allocator's hooks count every
// block (C and C++ alike); elsewhere the process's peak resident size from /proc stands in.

#include <cstdint>

namespace kx::test {

class HeapPeak {
public:
  // Starts measuring: the bytes in use now are the base.
  HeapPeak();
  // The highest number of bytes in use since construction, above the base.
  std::int64_t PeakAboveStart() const;

private:
  std::int64_t base_ = 0;
};

}  // namespace kx::test
