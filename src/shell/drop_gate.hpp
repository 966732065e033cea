// Which dragged files join the file scope. The web view asks for a drag's data while the drag merely
// passes over it (to decide what a drop would do), and gets it once per drag; only the drop itself
// lets those files in, whether the data came before the drop or after it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace trellune {

class DropGate {
public:
    using Paths = std::vector<std::string>;

    // The data of drag `drag` arrived: answers the paths to allow now (only when it was dropped).
    Paths data(const void* drag, Paths paths) {
        if (drag != drag_) reset(drag);
        if (dropped_) {
            reset(nullptr);
            return paths;
        }
        paths_ = std::move(paths);
        have_data_ = true;
        return {};
    }

    // Drag `drag` was dropped: answers the paths to allow now (those of its data, if it came).
    Paths drop(const void* drag) {
        if (drag == drag_ && have_data_) {
            Paths out = std::move(paths_);
            reset(nullptr);
            return out;
        }
        reset(drag);
        dropped_ = true;
        return {};
    }

    // The drag whose data or drop is awaited, if any (the caller keeps it alive meanwhile).
    const void* current() const { return drag_; }

private:
    void reset(const void* drag) {
        drag_ = drag;
        paths_.clear();
        have_data_ = false;
        dropped_ = false;
    }

    const void* drag_ = nullptr;
    Paths paths_;
    bool have_data_ = false;
    bool dropped_ = false;
};

}  // namespace trellune
