// Saves and restores the geometry of one window (size, position, maximised, full screen) in a JSON
// file keyed by window label.
#pragma once

#include <filesystem>
#include <string>

#include <gtk/gtk.h>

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
    void save();

    GtkWindow* window_;
    std::filesystem::path file_;
    std::string label_;
    int width_ = 0, height_ = 0, x_ = 0, y_ = 0;
    bool have_position_ = false, maximized_ = false, fullscreen_ = false;
    guint timer_ = 0;
    gulong handlers_[3] = {0, 0, 0};
};

}  // namespace trellune
