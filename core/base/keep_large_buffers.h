#pragma once
// Which large buffers the pool of core/base/large_buffers.h keeps.
//
// Only buffers taken under a KeepLargeBuffers scope are kept when given back (on any thread):
// the server opens one while it serves a request of a logged-in session. Frames being read,
// what peers without a log-in send or make the server build, and what background threads use
// are fresh buffers, freed when given back as without the pool: strangers cannot make the server
// hold memory past their own budget, and a burst of their large frames leaves nothing behind.

#include <utility>

namespace kx {

namespace detail {
extern thread_local bool t_keep_large_buffers;
}  // namespace detail

// While it lives, the large buffers this thread takes are kept when given back if keep is true;
// otherwise, or outside any such scope, they are fresh ones and freed when given back. Scopes
// nest; the innermost decides.
class KeepLargeBuffers {
public:
  explicit KeepLargeBuffers(bool keep = true) noexcept : outer_(std::exchange(detail::t_keep_large_buffers, keep)) {}
  ~KeepLargeBuffers() { detail::t_keep_large_buffers = outer_; }
  KeepLargeBuffers(const KeepLargeBuffers&) = delete;
  KeepLargeBuffers& operator=(const KeepLargeBuffers&) = delete;

private:
  const bool outer_;
};

}  // namespace kx
