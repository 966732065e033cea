// Relaunch after an update: starts the installed executable again as a new instance that takes over
// the application's bus name (GApplication replacement), waits until it has, then ends this process
// with status 0 without asking the page again (it saved before it asked). Works only from an
// installed tree; the executable's path is the one recorded at start-up, never /proc/self/exe,
// which names the deleted old file once an update has replaced it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "src/common/reply.hpp"

namespace trellune {

// The hand-over between the relaunch command (waiting on a worker) and the main thread, which
// learns from the bus that the new instance took the application's name.
class Replacement {
public:
    void arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
        replaced_ = false;
    }
    void disarm() {
        std::lock_guard lock(mutex_);
        armed_ = false;
    }
    // Called when the name was lost; answers whether a relaunch was waiting for it.
    bool notify() {
        std::lock_guard lock(mutex_);
        if (!armed_) return false;
        replaced_ = true;
        ready_.notify_all();
        return true;
    }
    bool wait_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return ready_.wait_until(lock, deadline, [this] { return replaced_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool armed_ = false;
    bool replaced_ = false;
};

// `app_relaunch`: the relaunch from the executable recorded at start-up.
Reply cmd_app_relaunch(Replacement& replacement);
// The relaunch from the executable given.
Reply relaunch_from(Replacement& replacement, const std::optional<std::filesystem::path>& executable);

}  // namespace trellune
