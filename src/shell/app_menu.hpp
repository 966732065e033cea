// The window's application menu: a GTK menu bar at the top of the window, built whole from the
// model the page sends, refreshed in place, and reporting each choice back to the page by the
// item's action identifier. Until the page sends its own, a small standard menu stands in.
//
// A menu bar widget of our own rather than a GtkApplication menu model: the bar always lives in
// the window (a desktop shell never moves it elsewhere), so mnemonics and F10 behave the same on
// every desktop, and a refresh sets the enabled state, the check mark or the undo text of the one
// widget concerned instead of replacing menu-model items (which rebuilds their widgets and closes
// an open submenu). The accelerators are ours as well, which lets keys reach the page first: an
// in-page dialog keeps every key, and the menu's accelerators, mnemonics and F10 get only what the
// page left unhandled.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "src/common/reply.hpp"

namespace trellune {

// A platform-neutral accelerator text ("CmdOrCtrl+Shift+Z", "CmdOrCtrl+Up", "CmdOrCtrl+Plus", "F11")
// as a GTK key and modifiers; nothing when it names no key.
struct Accelerator {
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
};
std::optional<Accelerator> parse_accelerator(const std::string& text);

class AppMenu {
public:
    // Called with the action identifier of the item the user chose.
    using Choose = std::function<void(const std::string& id)>;

    struct About {
        std::string name;
        std::string version;
    };

    // Puts the standard menu at the top of `box` (whose other child is `view`) and routes the
    // window's keys page-first.
    AppMenu(GtkWindow* window, GtkBox* box, WebKitWebView* view, About about, Choose choose);
    ~AppMenu();
    AppMenu(const AppMenu&) = delete;
    AppMenu& operator=(const AppMenu&) = delete;

    // Makes the bar show the menus of `model` ({"menus": [submenu…]}): a model of the bar's own shape
    // (the same items in the same places) refits the widgets in place, any other replaces the bar.
    // A malformed model answers an error text and leaves the current bar in place.
    std::optional<std::string> set(const Json& model);
    // Sets "enabled", "checked" and "text" of the items named by "id" ({"items": […]}); unknown
    // identifiers are skipped.
    std::optional<std::string> update(const Json& changes);
    // The bar as it is shown: titles, items, accelerators, states and on-screen boxes (for tests).
    Json snapshot() const;

    // The stand-in menu shown until the page has built its own.
    static Json standard_model();

private:
    struct Item {
        std::string id;    // the action identifier; empty for the system's items
        std::string kind;  // "action", "check", "submenu", "separator" or the system item's kind
        std::optional<Accelerator> accel;
    };
    using Items = std::map<GtkWidget*, Item>;
    struct Builder;
    static void on_activate(GtkMenuItem* widget, gpointer self);
    void run_system_item(const std::string& kind);
    void refit(const Json& entries, size_t& next);
    Json describe(GtkWidget* shell) const;

    GtkWindow* window_;
    GtkBox* box_;
    WebKitWebView* view_;
    About about_;
    Choose choose_;
    GtkWidget* bar_ = nullptr;         // owned by `box_`
    GtkAccelGroup* accels_ = nullptr;  // ours; attached to the window while we live
    Items items_;
    std::string credits_;  // the About item's line, from the page's model
    std::map<std::string, GtkWidget*> by_id_;
    std::vector<GtkWidget*> order_;  // every item of the bar, in the model's order
    std::string shape_;              // the structure of the model the bar was built from
    gulong key_handler_ = 0;
};

}  // namespace trellune
