#include "src/shell/freed_memory.hpp"

#include <dlfcn.h>

#include <cstdint>

namespace trellune {

std::optional<std::chrono::nanoseconds> hold_freed_memory(std::chrono::nanoseconds hold) {
    // The allocator's scavenger hands back memory that has been free for longer than this many
    // nanoseconds; it reads the value on each of its rounds, on a thread of its own.
    auto* delta = static_cast<std::int64_t*>(dlsym(RTLD_DEFAULT, "pas_scavenger_max_epoch_delta"));
    if (delta == nullptr) return std::nullopt;
    const std::int64_t wanted = hold.count();
    std::int64_t now = __atomic_load_n(delta, __ATOMIC_RELAXED);
    if (now < wanted) {
        __atomic_store_n(delta, wanted, __ATOMIC_RELAXED);
        now = wanted;
    }
    return std::chrono::nanoseconds(now);
}

}  // namespace trellune
