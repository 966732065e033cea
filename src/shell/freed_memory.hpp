// How long the web engine's allocator keeps memory that was freed before it hands it back to the
// system. The engine hands it back 300 ms after it is freed. A page touched for the first time
// costs the system a fault of its own (15-18 us per 4 KB page on a virtual machine), so a large
// map's open, whose reading, parse and layout free and take hundreds of megabytes within a second
// or two, paid for most of its memory twice, and so did each open after it.
#pragma once

#include <chrono>
#include <optional>

namespace trellune {

/// How long the web process holds freed memory: the length of a burst of work, such as opening
/// one large map after another; an idle application still gives it back soon.
inline constexpr std::chrono::seconds kFreedMemoryHold{10};

/// Raises the hold of the engine's allocator in this process to at least `hold` (a longer one is
/// kept). Answers the hold in force, or nothing where the engine has no such setting, which is
/// then left as it is: the setting is the allocator's own, looked up when the process runs.
std::optional<std::chrono::nanoseconds> hold_freed_memory(std::chrono::nanoseconds hold);

}  // namespace trellune
