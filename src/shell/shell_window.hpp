// One window of the shell as its parts see it: the GTK window, its web view and menu bar, and how
// its page has fared since it last started. Shared by the shell's own files only.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "src/shell/app_menu.hpp"
#include "src/shell/shell.hpp"
#include "src/shell/window_state.hpp"

namespace trellune {

struct Shell::Window {
    std::string label;
    GtkWindow* window = nullptr;  // owned by GTK; destroyed with the application
    WebKitWebView* view = nullptr;
    GtkBox* box = nullptr;        // the menu bar above the view
    std::unique_ptr<WindowStateKeeper> state;
    std::unique_ptr<AppMenu> menu;
    // The page's bridge takes deliveries through our extension (it said so since its last load).
    bool page_listens = false;
    // When the page was last started, how often in a row its web process ended soon after a start,
    // what the window says when it gives up starting the page, and whether it did.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    int stops = 0;
    std::string stopped_text;
    bool gone = false;
};

}  // namespace trellune
