/*
 * Builds a GTK menu bar from a JSON model, keeps it in step with later models and item updates,
 * turns activations into calls of the choose callback or into built-in window actions, and reports
 * the live bar as JSON. set() hands the model to Builder, which creates the widgets, collects
 * accelerators and records every item in items_, by_id_ and order_. When a new model has the same
 * shape, refit() walks order_ in the same depth-first order and changes only texts, states and
 * accelerators. update() changes single actions by id. on_activate finds the item in items_ and
 * either calls choose_ or runs a system item, and describe() reads the widgets' states back.
 */
#include "app_menu.hpp"

#include <cctype>
#include <utility>
#include <vector>

#include "src/common/glib_ptr.hpp"

namespace trellune {
namespace {

// Only ASCII letters may be mnemonics, so tolower and toupper stay within single bytes.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// GTK reads an underscore as the mnemonic marker, so each literal one is doubled: "a_b" becomes
// "a__b".
std::string escape_mnemonic(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

// "File" with "F" → "_File"; a title without that letter ("文件") gets it after itself: "文件(_F)".
std::string mnemonic_label(const std::string& text, const std::string& letter) {
    // Without exactly one ASCII letter the label gets no mnemonic, only escaped text.
    if (letter.size() != 1 || !is_ascii_letter(letter[0])) return escape_mnemonic(text);
    const char want = static_cast<char>(std::tolower(static_cast<unsigned char>(letter[0])));
    // The first match, case ignored, gets the underscore: "Edit" with "e" gives "_Edit". Bytes of
    // multi-byte UTF-8 characters lie above 0x7f and never match.
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) == want) {
            return escape_mnemonic(std::string_view(text).substr(0, i)) + "_" +
                   escape_mnemonic(std::string_view(text).substr(i));
        }
    }
    // The appended letter is shown upper-case: "文件" with "f" gives "文件(_F)".
    return escape_mnemonic(text) + "(_" + static_cast<char>(std::toupper(static_cast<unsigned char>(want))) + ")";
}

// A missing key or a value of another type reads as the empty string, so an absent id is treated
// like an empty one.
std::string string_field(const Json& j, const char* key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// The fallback holds unless the key holds a real JSON boolean; the string "false" does not count.
bool bool_field(const Json& j, const char* key, bool fallback) {
    return j.contains(key) && j[key].is_boolean() ? j[key].get<bool>() : fallback;
}

// The accelerators of the system's items on Linux. Cut, Copy and Paste are shown only: the web view
// handles those keys itself, in its fields and for the page's clipboard handlers alike.
struct SystemKind {
    const char* kind;
    const char* accel;
    // Installed accelerators go into the accel group and run the item; the others are only drawn
    // on the label, so the key press stays with the web view.
    bool installed;
};
// Kinds with an empty accelerator get none, since parse_accelerator refuses the empty string.
constexpr SystemKind kSystemKinds[] = {
    {"About", "", false},        {"CloseWindow", "CmdOrCtrl+W", true}, {"Cut", "CmdOrCtrl+X", false},
    {"Copy", "CmdOrCtrl+C", false}, {"Paste", "CmdOrCtrl+V", false},  {"Fullscreen", "F11", true},
    {"Minimize", "", false},     {"Maximize", "", false},
};

const SystemKind* system_kind(const std::string& kind) {
    for (const auto& k : kSystemKinds) {
        if (kind == k.kind) return &k;
    }
    return nullptr;  // the kinds that only the Mac has (Services, Hide …) give no item here
}

Json system_item(const char* kind, const char* text) { return {{"type", "system"}, {"kind", kind}, {"text", text}}; }

// The model's structure: each entry's type with its id or kind, submenus nested; texts, accelerators
// and states left out. A "?" marks what no bar can be built from.
void shape_of(const Json& entries, std::string& out) {
    if (!entries.is_array()) {
        out += '?';
        return;
    }
    for (const Json& e : entries) {
        if (!e.is_object()) {
            out += '?';
            continue;
        }
        const std::string type = string_field(e, "type");
        // Example: an action with id "open" adds "action:open;", an About item "system:About;".
        // Equal strings mean the builder makes the same widgets in the same order, which refit
        // relies on.
        out += type + ':' + string_field(e, "id") + string_field(e, "kind");
        if (type == "submenu") {
            out += '[';
            shape_of(e.contains("items") ? e["items"] : Json(), out);
            out += ']';
        }
        out += ';';
    }
}

// The label is set only when it differs, so a refit that changes nothing leaves the widget as it
// is.
void set_label(GtkWidget* w, const std::string& text) {
    const char* now = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
    if (!now || text != now) gtk_menu_item_set_label(GTK_MENU_ITEM(w), text.c_str());
}

// Two absent accelerators are equal; an absent and a present one never are.
bool same(const std::optional<Accelerator>& a, const std::optional<Accelerator>& b) {
    return a.has_value() == b.has_value() && (!a || (a->key == b->key && a->mods == b->mods));
}

}  // namespace

// Splits on '+': every part but the last must be a known modifier, the last is the key.
// "CmdOrCtrl+Shift+S" gives Control and Shift with the keyval of "s".
std::optional<Accelerator> parse_accelerator(const std::string& text) {
    Accelerator a;
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= lets a trailing '+' make an empty last part, which is refused: "Ctrl++" fails, and
    // the plus key is written "Plus".
    while (start <= text.size()) {
        const size_t plus = text.find('+', start);
        parts.push_back(text.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    if (parts.empty() || parts.back().empty()) return std::nullopt;
    int mods = 0;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& m = parts[i];
        if (m == "CmdOrCtrl" || m == "CommandOrControl" || m == "Ctrl" || m == "Control" || m == "Cmd" ||
            m == "Command") {
            // Cmd and Command map to Control too, as there is no separate Command modifier here.
            mods |= GDK_CONTROL_MASK;
        } else if (m == "Alt" || m == "Option") {
            mods |= GDK_MOD1_MASK;
        } else if (m == "Shift") {
            mods |= GDK_SHIFT_MASK;
        } else {
            return std::nullopt;
        }
    }
    const std::string& key = parts.back();
    static const std::map<std::string, guint> named = {
        {"Plus", GDK_KEY_plus},      {"Up", GDK_KEY_Up},           {"Down", GDK_KEY_Down},
        {"Left", GDK_KEY_Left},      {"Right", GDK_KEY_Right},     {"Enter", GDK_KEY_Return},
        {"Return", GDK_KEY_Return},  {"Tab", GDK_KEY_Tab},         {"Space", GDK_KEY_space},
        {"Backspace", GDK_KEY_BackSpace}, {"Delete", GDK_KEY_Delete}, {"Insert", GDK_KEY_Insert},
        {"Escape", GDK_KEY_Escape},  {"Esc", GDK_KEY_Escape},
    };
    if (key.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(key[0]);
        // A single character must be printable ASCII other than space; it is lowered, so "S" and
        // "s" give one key and Shift comes only from the modifiers.
        if (c < 0x21 || c > 0x7e) return std::nullopt;
        a.key = gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(c)));
    } else if (auto it = named.find(key); it != named.end()) {
        a.key = it->second;
    } else if (key[0] == 'F' && key.size() <= 3 && std::isdigit(static_cast<unsigned char>(key[1]))) {
        a.key = gdk_keyval_from_name(key.c_str());
    } else {
        return std::nullopt;
    }
    if (a.key == 0 || a.key == GDK_KEY_VoidSymbol) return std::nullopt;
    a.mods = GdkModifierType(mods);
    return a;
}

// ---- building ------------------------------------------------------------------------------------

struct AppMenu::Builder {
    AppMenu& menu;
    // Widget to item record; moved into items_ only when every menu of the bar built.
    Items items;
    // Action and check items by id; with a repeated id the last widget wins.
    std::map<std::string, GtkWidget*> by_id;
    std::vector<std::pair<GtkWidget*, Accelerator>> accels;  // installed once the bar is in place
    std::vector<GtkWidget*> order;                           // every item, in the model's order

    // Stops at the first failing entry; what was appended so far goes when set() destroys the
    // whole bar.
    std::optional<std::string> fill(GtkMenuShell* shell, const Json& entries) {
        if (!entries.is_array()) return "menu items must be a list";
        for (const Json& e : entries) {
            if (auto err = add(shell, e)) return err;
        }
        return std::nullopt;
    }

    std::optional<std::string> add(GtkMenuShell* shell, const Json& e) {
        if (!e.is_object()) return "a menu item must be an object";
        const std::string type = string_field(e, "type");
        const std::string text = string_field(e, "text");
        GtkWidget* w = nullptr;
        Item item;
        item.kind = type;
        if (type == "separator") {
            w = gtk_separator_menu_item_new();
        } else if (type == "submenu") {
            // A "window" or "help" role names the menu the Mac's system keeps its window list and
            // help search in; GTK has nothing of the kind, so the menu is an ordinary one here.
            w = gtk_menu_item_new_with_mnemonic(mnemonic_label(text, string_field(e, "mnemonic")).c_str());
            // A submenu enters order before its children, matching the depth-first order of
            // shape_of; other items enter once built.
            order.push_back(w);
            GtkWidget* sub = gtk_menu_new();
            // Each submenu uses the accel group the window holds, the one the accelerators are
            // added to.
            gtk_menu_set_accel_group(GTK_MENU(sub), menu.accels_);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
            // A missing items list builds an empty submenu. On a child's error the submenu item is
            // destroyed here, since it was never appended.
            if (auto err = fill(GTK_MENU_SHELL(sub), e.contains("items") ? e["items"] : Json::array())) {
                gtk_widget_destroy(w);
                return err;
            }
        } else if (type == "action" || type == "check") {
            item.id = string_field(e, "id");
            // An empty id is refused because on_activate reads an empty id as a system item.
            if (item.id.empty()) return "a menu action needs an id";
            if (type == "check") {
                w = gtk_check_menu_item_new_with_label(text.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), bool_field(e, "checked", false));
            } else {
                w = gtk_menu_item_new_with_label(text.c_str());
            }
            gtk_widget_set_sensitive(w, bool_field(e, "enabled", true));
            // An absent or malformed accelerator leaves the item without one instead of failing
            // the model.
            item.accel = parse_accelerator(string_field(e, "accel"));
            if (item.accel) accels.emplace_back(w, *item.accel);
            by_id[item.id] = w;
        } else if (type == "system") {
            item.kind = string_field(e, "kind");
            const SystemKind* kind = system_kind(item.kind);
            // An unknown system kind is skipped without error: no widget and no order entry, and
            // refit skips it the same way.
            if (!kind) return std::nullopt;
            w = gtk_menu_item_new_with_label(text.c_str());
            item.accel = parse_accelerator(kind->accel);
            // Installed kinds get their accelerator once the bar is in place; the others only show
            // the keys on their label.
            if (item.accel && kind->installed) {
                accels.emplace_back(w, *item.accel);
            } else if (item.accel) {
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(w))), item.accel->key, item.accel->mods);
            }
            // Only the About item's credits are kept, and a later About item replaces them.
            if (item.kind == "About") menu.credits_ = string_field(e, "credits");
        } else {
            return "unknown menu item type: " + type;
        }
        if (type != "submenu") order.push_back(w);
        // Separators and submenus report nothing; every other item calls on_activate with the menu
        // as data.
        if (type != "separator" && type != "submenu") g_signal_connect(w, "activate", G_CALLBACK(&AppMenu::on_activate), &menu);
        items.emplace(w, std::move(item));
        gtk_menu_shell_append(shell, w);
        return std::nullopt;
    }
};

AppMenu::AppMenu(GtkWindow* window, GtkBox* box, WebKitWebView* view, About about, Choose choose)
    : window_(window), box_(box), view_(view), about_(std::move(about)), choose_(std::move(choose)) {
    // One accel group for the menu's whole life, shared by every bar it builds.
    accels_ = gtk_accel_group_new();
    gtk_window_add_accel_group(window_, accels_);
    // The page gets every key first. The web view answers at once that it took the key and, when the
    // page leaves it unhandled, hands it back to the window, where this handler runs again and the
    // view lets it pass: then the menu's accelerators, its mnemonics and F10 get their turn.
    key_handler_ = g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget* w, GdkEventKey* event, gpointer) -> gboolean {
        GtkWindow* win = GTK_WINDOW(w);
        if (gtk_window_propagate_key_event(win, event)) return TRUE;
        if (gtk_window_activate_key(win, event)) return TRUE;
        // The window's own bindings, as its default handler would end; never that handler itself,
        // which would give the key to the web view once more.
        gtk_bindings_activate_event(G_OBJECT(win), event);
        return TRUE;
    }), nullptr);
    set(standard_model());
}

// Undoes the constructor: the key handler first, then the bar with its accelerators, then the
// group.
AppMenu::~AppMenu() {
    g_signal_handler_disconnect(window_, key_handler_);
    if (bar_) gtk_widget_destroy(bar_);
    gtk_window_remove_accel_group(window_, accels_);
    g_object_unref(accels_);
}

// The model in use until the page sends one: three submenus of system items and a separator, so
// nothing in it calls choose.
Json AppMenu::standard_model() {
    auto submenu = [](const char* text, const char* letter, Json items) {
        return Json{{"type", "submenu"}, {"text", text}, {"mnemonic", letter}, {"items", std::move(items)}};
    };
    return {{"menus", Json::array({
        submenu("Trellune", "T", Json::array({system_item("About", "About Trellune"), Json{{"type", "separator"}},
                                              system_item("CloseWindow", "Close Window")})),
        submenu("Edit", "E", Json::array({system_item("Cut", "Cut"), system_item("Copy", "Copy"), system_item("Paste", "Paste")})),
        submenu("Window", "W", Json::array({system_item("Minimize", "Minimize"), system_item("Maximize", "Zoom"),
                                            system_item("Fullscreen", "Enter Full Screen")})),
    })}};
}

std::optional<std::string> AppMenu::set(const Json& model) {
    // A malformed model gives an error text and leaves the current bar as it was.
    if (!model.is_object() || !model.contains("menus") || !model["menus"].is_array()) return "the menu needs a list of menus";
    std::string shape;
    shape_of(model["menus"], shape);
    if (bar_ && shape == shape_) {
        // The same menus in another language or with other states: the widgets stay (an open menu
        // stays open) and take the new texts, accelerators and states.
        size_t next = 0;
        refit(model["menus"], next);
        return std::nullopt;
    }
    // ref_sink makes the floating bar ours, so destroying it on error can be followed by the unref
    // that frees it.
    GtkWidget* bar = gtk_menu_bar_new();
    g_object_ref_sink(bar);
    // A fresh Builder: nothing reaches the members until every menu built.
    Builder b{*this, {}, {}, {}};
    for (const Json& m : model["menus"]) {
        // The first top-level entry that is not a submenu discards everything built so far.
        if (!m.is_object() || string_field(m, "type") != "submenu") {
            gtk_widget_destroy(bar);
            g_object_unref(bar);
            return std::string("a top-level menu entry must be a submenu");
        }
        if (auto err = b.add(GTK_MENU_SHELL(bar), m)) {
            gtk_widget_destroy(bar);
            g_object_unref(bar);
            return err;
        }
    }
    // The new bar takes the old one's place; the old one goes with its items and accelerators.
    if (bar_) gtk_widget_destroy(bar_);
    bar_ = bar;
    // Packed, then moved to index 0, so the bar sits above whatever else the box holds.
    gtk_box_pack_start(box_, bar_, FALSE, FALSE, 0);
    gtk_box_reorder_child(box_, bar_, 0);
    // The box holds the bar now; our own reference is dropped.
    g_object_unref(bar);
    // Adding accelerators only now keeps a failed build from leaving keys of discarded widgets in
    // the group.
    for (auto& [w, a] : b.accels) gtk_widget_add_accelerator(w, "activate", accels_, a.key, a.mods, GTK_ACCEL_VISIBLE);
    items_ = std::move(b.items);
    by_id_ = std::move(b.by_id);
    order_ = std::move(b.order);
    shape_ = std::move(shape);
    gtk_widget_show_all(bar_);
    return std::nullopt;
}

// Walks the model in the builder's depth-first order, so next indexes order_ item for item; this
// holds only because the shape matched.
void AppMenu::refit(const Json& entries, size_t& next) {
    for (const Json& e : entries) {
        const std::string type = string_field(e, "type");
        if (type == "system" && !system_kind(string_field(e, "kind"))) continue;  // it made no item
        // at() throws instead of reading past order_ or items_ should the walk and the records
        // disagree.
        GtkWidget* w = order_.at(next++);
        Item& item = items_.at(w);
        const std::string text = string_field(e, "text");
        if (type == "submenu") {
            set_label(w, mnemonic_label(text, string_field(e, "mnemonic")));
            refit(e["items"], next);
        } else if (type == "action" || type == "check") {
            set_label(w, text);
            gtk_widget_set_sensitive(w, bool_field(e, "enabled", true));
            if (type == "check") {
                // Blocking on_activate keeps this programmatic change of the mark from reaching
                // choose as a click.
                g_signal_handlers_block_by_func(w, reinterpret_cast<gpointer>(&AppMenu::on_activate), this);
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), bool_field(e, "checked", false));
                g_signal_handlers_unblock_by_func(w, reinterpret_cast<gpointer>(&AppMenu::on_activate), this);
            }
            const auto accel = parse_accelerator(string_field(e, "accel"));
            // Only a changed accelerator is swapped: the old key leaves the group before the new
            // one joins it.
            if (!same(accel, item.accel)) {
                if (item.accel) gtk_widget_remove_accelerator(w, accels_, item.accel->key, item.accel->mods);
                if (accel) gtk_widget_add_accelerator(w, "activate", accels_, accel->key, accel->mods, GTK_ACCEL_VISIBLE);
                item.accel = accel;
            }
        } else if (type == "system") {
            set_label(w, text);
            if (item.kind == "About") credits_ = string_field(e, "credits");
        }
    }
}

std::optional<std::string> AppMenu::update(const Json& changes) {
    // Non-object entries and unknown ids are skipped without error; each of enabled, text and
    // checked changes only when its value has the right JSON type.
    if (!changes.is_object() || !changes.contains("items") || !changes["items"].is_array()) return "the update needs a list of items";
    for (const Json& c : changes["items"]) {
        if (!c.is_object()) continue;
        auto it = by_id_.find(string_field(c, "id"));
        if (it == by_id_.end()) continue;
        // Only actions and checks are in by_id_, so submenus and system items cannot be updated
        // here.
        GtkWidget* w = it->second;
        if (c.contains("enabled") && c["enabled"].is_boolean()) gtk_widget_set_sensitive(w, c["enabled"].get<bool>());
        if (c.contains("text") && c["text"].is_string()) {
            const std::string text = c["text"].get<std::string>();
            const char* now = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
            if (!now || text != now) gtk_menu_item_set_label(GTK_MENU_ITEM(w), text.c_str());
        }
        if (c.contains("checked") && c["checked"].is_boolean() && GTK_IS_CHECK_MENU_ITEM(w)) {
            // Setting the mark activates the item; that is no choice of the user's.
            g_signal_handlers_block_by_func(w, reinterpret_cast<gpointer>(&AppMenu::on_activate), this);
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), c["checked"].get<bool>());
            g_signal_handlers_unblock_by_func(w, reinterpret_cast<gpointer>(&AppMenu::on_activate), this);
        }
    }
    return std::nullopt;
}

void AppMenu::on_activate(GtkMenuItem* widget, gpointer self) {
    auto* menu = static_cast<AppMenu*>(self);
    auto it = menu->items_.find(GTK_WIDGET(widget));
    // Widgets not recorded in items_, such as those of a replaced bar, are ignored.
    if (it == menu->items_.end()) return;
    const Item item = it->second;  // the page may rebuild the bar before this returns
    // Only system items have an empty id, since the builder refuses actions without one.
    if (item.id.empty()) {
        menu->run_system_item(item.kind);
        return;
    }
    if (GTK_IS_CHECK_MENU_ITEM(widget)) {
        // The click toggled the mark; the page sets it to what the action then answers.
        g_signal_handlers_block_by_func(widget, reinterpret_cast<gpointer>(&AppMenu::on_activate), self);
        // Flips the mark back with on_activate blocked, so the undo neither recurses nor counts as
        // a choice.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)));
        g_signal_handlers_unblock_by_func(widget, reinterpret_cast<gpointer>(&AppMenu::on_activate), self);
    }
    if (menu->choose_) menu->choose_(item.id);
}

void AppMenu::run_system_item(const std::string& kind) {
    if (kind == "About") {
        GtkWidget* dialog = gtk_about_dialog_new();
        GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
        gtk_about_dialog_set_program_name(about, about_.name.c_str());
        gtk_about_dialog_set_version(about, about_.version.c_str());
        if (!credits_.empty()) gtk_about_dialog_set_comments(about, credits_.c_str());
        // The window's icon, when it has one, becomes the dialog's logo.
        if (GdkPixbuf* icon = gtk_window_get_icon(window_)) gtk_about_dialog_set_logo(about, icon);
        gtk_window_set_transient_for(GTK_WINDOW(dialog), window_);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        // Any response, closing included, destroys the dialog, so each About opens a new one.
        g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show(dialog);
    } else if (kind == "CloseWindow") {
        gtk_window_close(window_);  // the window's close request: the page saves first
    } else if (kind == "Cut" || kind == "Copy" || kind == "Paste") {
        const char* command = kind == "Cut" ? WEBKIT_EDITING_COMMAND_CUT
                              : kind == "Copy" ? WEBKIT_EDITING_COMMAND_COPY
                                               : WEBKIT_EDITING_COMMAND_PASTE;
        webkit_web_view_execute_editing_command(view_, command);
    } else if (kind == "Fullscreen") {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        // The toggle reads the window's present state; a window without a GDK window counts as not
        // fullscreen.
        const bool full = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        full ? gtk_window_unfullscreen(window_) : gtk_window_fullscreen(window_);
    } else if (kind == "Minimize") {
        gtk_window_iconify(window_);
    } else if (kind == "Maximize") {
        // Maximize toggles between maximized and normal.
        gtk_window_is_maximized(window_) ? gtk_window_unmaximize(window_) : gtk_window_maximize(window_);
    }
}

// ---- snapshot --------------------------------------------------------------------------------------

namespace {

// Screen rectangle of a mapped item: its offset in the toplevel plus the toplevel's origin, e.g.
// origin (100, 50) and offset (10, 0) give x 110, y 50. Unmapped items give null.
Json screen_box(GtkWidget* w) {
    if (!gtk_widget_get_mapped(w)) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(w);
    GdkWindow* gdk = top ? gtk_widget_get_window(top) : nullptr;
    int x = 0, y = 0, ox = 0, oy = 0;
    if (!gdk || !gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y)) return nullptr;
    gdk_window_get_origin(gdk, &ox, &oy);
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    return {{"x", ox + x}, {"y", oy + y}, {"width", a.width}, {"height", a.height}};
}

// Describes an accelerator as modifier names, the GDK key name, its character and GTK's own
// display label.
Json accel_json(const Accelerator& a) {
    Json mods = Json::array();
    if (a.mods & GDK_CONTROL_MASK) mods.push_back("Ctrl");
    if (a.mods & GDK_MOD1_MASK) mods.push_back("Alt");
    if (a.mods & GDK_SHIFT_MASK) mods.push_back("Shift");
    GCharPtr label(gtk_accelerator_get_label(a.key, a.mods));
    const gunichar ch = gdk_keyval_to_unicode(a.key);
    std::string text;
    // Keys whose character is a control character or space, or that have none, give an empty
    // character text.
    if (ch > 0x20) {
        char buf[8] = {};
        text.assign(buf, static_cast<size_t>(g_unichar_to_utf8(ch, buf)));
    }
    const char* name = gdk_keyval_name(a.key);
    return {{"key", name ? name : ""}, {"char", text}, {"mods", mods}, {"label", label ? label.get() : ""}};
}

}  // namespace

// Reads state back from the widgets rather than the model, so it shows what GTK displays; children
// not in items_ are left out.
Json AppMenu::describe(GtkWidget* shell) const {
    Json out = Json::array();
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = children; l; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        auto it = items_.find(w);
        if (it == items_.end()) continue;
        const Item& item = it->second;
        Json j = {{"kind", item.kind}};
        if (!item.id.empty()) j["id"] = item.id;
        // Separators get no text or enabled state.
        if (item.kind != "separator") {
            const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
            j["text"] = label ? label : "";
            j["enabled"] = gtk_widget_get_sensitive(w) != 0;
        }
        if (GTK_IS_CHECK_MENU_ITEM(w)) j["checked"] = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w)) != 0;
        if (item.accel) j["accel"] = accel_json(*item.accel);
        j["box"] = screen_box(w);
        // A submenu reports whether its menu is open and describes its children in turn.
        if (GtkWidget* sub = item.kind == "submenu" ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)) : nullptr) {
            j["open"] = gtk_widget_get_mapped(sub) != 0;
            j["items"] = describe(sub);
        }
        out.push_back(std::move(j));
    }
    // The list is a new one whose nodes the caller frees; the widgets in it are not ours to
    // release.
    g_list_free(children);
    return out;
}

Json AppMenu::snapshot() const {
    // With no bar, an empty menu list.
    return {{"menus", bar_ ? describe(bar_) : Json::array()}};
}

}  // namespace trellune
