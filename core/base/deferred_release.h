#pragma once
// Freeing large object graphs on a thread of their own.
//
// A loaded document of many entries is hundreds of thousands of small blocks; freeing them
// costs a good part of what loading them did, and the thread that drops the document (a request
// that is done with it) would wait for that. ReleaseLater hands such a graph to one background
// thread of the process, which frees it in the order it came. The objects must own everything
// they free and touch nothing outside themselves on the way. Only a few graphs wait at a time:
// past that, or before the thread runs, or once the process is exiting, the caller frees the
// graph itself, as it would have without this.

#include <cstddef>
#include <memory>
#include <utility>

namespace kx {

// Graphs that may wait for the releaser at once.
inline constexpr std::size_t kMaxWaitingReleases = 4;

namespace detail {

struct Releasable {
  virtual ~Releasable() = default;
};

template <class T>
struct HeldForRelease final : Releasable {
  explicit HeldForRelease(T&& v) : value(std::move(v)) {}
  T value;
};

void ReleaseLater(std::unique_ptr<Releasable> object) noexcept;

}  // namespace detail

// Takes value and frees it on the releaser's thread, or here (see above); also here when even
// the small hand-over fails for want of memory.
template <class T>
void ReleaseLater(T value) noexcept {
  std::unique_ptr<detail::Releasable> held;
  try {
    held = std::make_unique<detail::HeldForRelease<T>>(std::move(value));
  } catch (...) {
    return;
  }
  detail::ReleaseLater(std::move(held));
}

// Waits until everything handed over so far is freed (for tests and orderly shutdown).
void WaitForReleases();

}  // namespace kx
