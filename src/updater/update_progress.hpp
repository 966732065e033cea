// Thins a download's chunks into "update-progress" events: the first chunk, each change of the whole
// percentage (or, without an announced length, of the count of whole 256 KiB units), and the last
// chunk of an announced length.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace trellune {

struct UpdateProgress {
    uint64_t done = 0;
    std::optional<uint64_t> total;
};

class ProgressBuckets {
public:
    // The event to emit for a chunk of `length` bytes, or nothing.
    std::optional<UpdateProgress> add(uint64_t length, std::optional<uint64_t> total) {
        done_ += length;
        const uint64_t bucket = total && *total > 0 ? percent(done_, *total) : done_ / 262'144;
        const bool last = total && done_ == *total;
        if (last_ && *last_ == bucket && !last) return std::nullopt;
        last_ = bucket;
        return UpdateProgress{done_, total};
    }

private:
    static uint64_t percent(uint64_t done, uint64_t total) {
        if (done > std::numeric_limits<uint64_t>::max() / 100) return std::numeric_limits<uint64_t>::max() / total;
        return done * 100 / total;
    }

    uint64_t done_ = 0;
    std::optional<uint64_t> last_;
};

}  // namespace trellune
