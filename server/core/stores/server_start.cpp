#include "server/core/stores/server_start.h"

#include <malloc.h>

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "core/base/deployment_file.h"
#include "core/base/large_buffers.h"
#include "server/core/base/server_event_log.h"

namespace kx {

// Requests after a log-in may carry up to 130 MiB, and every step of one (the frame, its
// decrypted and inflated copies, the parts, the answer) is a buffer of that order. glibc
// raises its mmap threshold after such a buffer is freed (up to 32 MiB), so the next ones come
// from the arena of the handler thread, and each arena keeps its high-water mark: 8 handler
// threads that served 16 MiB requests held 315-380 MiB when idle. A fixed threshold keeps
// buffers of 1 MiB and more out of the arenas (they are mapped and unmapped whole): the server
// went back to 9 MiB, its peak fell by 40%, and such requests cost 10-15% of throughput for the
// page faults of fresh mappings. Trimming after each request still left 265 MiB (other
// threads free their buffers after the trim), and two arenas left 160 MiB after compressed
// requests. Buffers below 1 MiB keep the arenas' fast path.
//
// Fresh mappings cost their page faults (fetching a 10,000-entry database spent a fifth of the
// server's CPU in them), so the large buffers of the hot paths (memory streams, packet parts)
// are kept in a pool for the next request of their size, and the pool is dropped once a burst
// of large requests is over (MemoryReturn). The pool holds at most kKeepLargeBuffers.
constexpr int kMapBuffersFrom = 1 << 20;
constexpr std::size_t kKeepLargeBuffers = std::size_t{256} << 20;

void LimitAllocatorRetention() {
  mallopt(M_MMAP_THRESHOLD, kMapBuffersFrom);
  EnableLargeBufferPool(kKeepLargeBuffers);
}

bool PrepareServerStart(const std::filesystem::path& home, ServerEventLog& log) {
  LimitAllocatorRetention();
  try {
    LoadDeploymentSettings(home, [&log](std::string_view text) { log.Warning(text, kCategoryConfiguration); });
    return true;
  } catch (const std::exception& e) {
    log.Error(std::string("The server does not start: ") + e.what(), kCategoryConfiguration);
    return false;
  }
}

}  // namespace kx
