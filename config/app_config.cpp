/*
 * Assembles the compiled-in application context: product identity, the parsed version, the main
 * window, the page's content-security policy, the shell operations the page may call, and
 * component settings. `generated_context` is the one place these values are put together. The
 * version parse is the only step that can throw, and its exception leaves `generated_context`
 * unhandled. The stored policy is built without a test origin, so a test origin only ever appears
 * in a policy built by a separate call.
 */
#include "app_config.hpp"

#include <charconv>
#include <stdexcept>

namespace trellune {
namespace {

// Accepts exactly three decimal numbers joined by dots, with nothing before or after: "1.2.3"
// gives {1,2,3}, while "1.2", "1.2.x" or a number too large for an int throws.
Version parse_version(std::string_view text) {
    Version v;
    int* parts[] = {&v.major, &v.minor, &v.patch};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        auto [next, ec] = std::from_chars(p, end, *parts[i]);
        if (ec != std::errc{} || next == p) throw std::runtime_error("invalid version: " + std::string(text));
        p = next;
        if (i < 2) {
            // The first two numbers must each be followed by a dot; the third must not be.
            if (p == end || *p != '.') throw std::runtime_error("invalid version: " + std::string(text));
            ++p;
        }
    }
    if (p != end) throw std::runtime_error("invalid version: " + std::string(text));
    return v;
}

}  // namespace

std::string content_security_policy(std::string_view test_origin) {
    const std::string ipc = "ipc: " + std::string(kIpcOrigin);
    return "default-src 'self' " + ipc +
           "; img-src 'self' data: blob: asset: http://asset.localhost"
           "; style-src 'self' 'unsafe-inline'"
           "; font-src 'self' data:"
           "; script-src 'self'"
           "; connect-src " + ipc + " " + std::string(kAnthropicOrigin) +
           (test_origin.empty() ? "" : " " + std::string(test_origin));
}

AppContext generated_context() {
    AppContext c;
    c.product_name = "Trellune";
    c.version_text = app_version_text();
    // A malformed compiled-in version throws here, so no context is ever returned with an unparsed
    // version.
    c.version = parse_version(c.version_text);
    c.identifier = "app.trellune.desktop";
    c.package_name = "trellune";
    c.description = "Trellune \u2014 a free editor for mind maps and outlines that keeps your documents on your computer";
    // Positional fields: label "main", page "/index.html", title, a 1120×720 size with an 880×520
    // minimum, decorations and resizing on.
    c.window = WindowConfig{"main", "/index.html", "Trellune", 1120, 720, 880, 520, true, true};
    // Called with the default empty origin, so the stored policy never holds a test origin.
    c.csp = content_security_policy();
    c.granted_operations = {
        // application
        "app|name", "app|version", "app|identifier", "app|bundle_type", "app|shell_version",
        "app|supports_multiple_windows", "app|set_app_theme",
        // events
        "event|emit", "event|emit_to", "event|listen", "event|unlisten",
        // file access, limited by the file scope
        "fs|exists", "fs|read_dir", "fs|read_file", "fs|read_text_file", "fs|mkdir",
        // file dialogs: the open panel only
        "dialog|open",
        // files and images on the system clipboard that a paste event leaves out
        "clipboard|read_files", "clipboard|read_image",
        // key-value store
        "store|load", "store|get_store", "store|get", "store|set", "store|has", "store|delete",
        "store|clear", "store|reset", "store|keys", "store|values", "store|entries", "store|length",
        "store|reload", "store|save",
        // menus
        "menu|set", "menu|update", "menu|snapshot",
        // window
        "window|title", "window|is_fullscreen", "window|is_maximized", "window|is_minimized",
        "window|is_focused", "window|inner_size", "window|outer_size", "window|scale_factor",
        "window|close", "window|destroy", "window|set_focus", "window|set_fullscreen",
        "window|set_title", "window|set_theme", "window|unminimize", "window|toggle_maximize", "window|start_dragging",
        "window|label", "window|list", "window|quit_received", "window|page_booted",
    };
    // An object keyed by component name, each holding that component's own settings.
    c.plugins = {
        {"family", {{"supportUrl", ""}}},
        {"updater", {{"endpoints", nlohmann::json::array()}, {"pubkey", ""}, {"requireSignedVersion", true}}},
    };
    return c;
}

}  // namespace trellune
