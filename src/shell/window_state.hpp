// Saves and restores the geometry of one window (size, position, maximised, full screen) in a JSON
// file keyed by window label. It runs on the main thread, so it never waits on the drive while the
// window moves: the file is read once, rewritten whole without a flush while the window changes,
// and flushed once when the window closes.
#pragma once

#include <filesystem>
#include <string>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace trellune {

class WindowStateKeeper {
public:
    WindowStateKeeper(GtkWindow* window, std::filesystem::path file, std::string label);
    ~WindowStateKeeper();
    WindowStateKeeper(const WindowStateKeeper&) = delete;
    WindowStateKeeper& operator=(const WindowStateKeeper&) = delete;

    void restore();  // before the window is shown
    void track();    // after it is shown: save on every change (debounced) and when it closes

private:
    void capture();
    void schedule_save();
    void save(bool durable);
    void write(bool durable);

    GtkWindow* window_;
    std::filesystem::path file_;
    std::string label_;
    nlohmann::json all_;  // the whole file: other windows' entries are kept as they were
    int width_ = 0, height_ = 0, x_ = 0, y_ = 0;
    bool have_position_ = false, maximized_ = false, fullscreen_ = false;
    bool dirty_ = false;  // written since the last flush, or a write failed
    guint timer_ = 0;
    gulong handlers_[3] = {0, 0, 0};
};

}  // namespace trellune
