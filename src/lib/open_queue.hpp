// Documents the system asked us to open before the page could be told, and whether the page is ready.
// The two parts have their own locks, never held together.
#pragma once

#include <mutex>
#include <utility>
#include <string>
#include <vector>

namespace trellune {

class OpenQueue {
public:
    bool is_ready() const {
        std::lock_guard lock(ready_mutex_);
        return ready_;
    }
    void push(const std::vector<std::string>& paths) {
        std::lock_guard lock(paths_mutex_);
        paths_.insert(paths_.end(), paths.begin(), paths.end());
    }
    // The page is gone (its web process ended): documents wait for the next page to take them.
    void page_lost() {
        std::lock_guard lock(ready_mutex_);
        ready_ = false;
    }
    // The page declares itself ready and takes what waited.
    std::vector<std::string> take() {
        {
            std::lock_guard lock(ready_mutex_);
            ready_ = true;
        }
        std::lock_guard lock(paths_mutex_);
        return std::exchange(paths_, {});
    }

private:
    mutable std::mutex ready_mutex_;
    bool ready_ = false;
    std::mutex paths_mutex_;
    std::vector<std::string> paths_;
};

}  // namespace trellune
