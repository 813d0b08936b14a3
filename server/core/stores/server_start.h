#pragma once
// The first steps of every server program (kx_server, and kx_service when it comes), before
// TdmServer loads anything: the allocator's limits, then deployment.ini, whose keys must be in
// force before the first store is read or the first connection accepted.

#include <filesystem>

namespace kx {

class ServerEventLog;

// Maps large buffers on their own and keeps those of the hot paths for the next request; the
// listener's MemoryReturn gives them back after a burst. See the definition for the settings
// and why. Called by PrepareServerStart; load drivers that host a server call it
// too.
void LimitAllocatorRetention();

// LimitAllocatorRetention, then home/deployment.ini: a missing file keeps the built-in keys; a
// file that others may read is used with a warning. False, after an event-log error that says
// why, when the server must not start: the file may be written by users other than its
// owner, or a value is not a key.
bool PrepareServerStart(const std::filesystem::path& home, ServerEventLog& log);

}  // namespace kx
