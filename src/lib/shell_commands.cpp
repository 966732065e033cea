// The shell's own small commands: links, the log sink, the settings file name, the notices file and
// the title-bar double-click.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "src/lib/app_state.hpp"
#include "src/lib/commands.hpp"
#include "src/lib/shell_commands.hpp"

namespace trellune {
namespace fs = std::filesystem;

std::optional<std::string> open_external_url(const std::string& url, const UrlLauncher& launch) {
    const auto colon = url.find(':');
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    if (scheme.empty() || (scheme != "http" && scheme != "https" && scheme != "mailto")) {
        return "not a web or mail link: " + url;
    }
    // Any control character, space or DEL refuses the link before GLib's URI check, so a link with
    // a space or line break inside never reaches the launcher.
    const bool has_blank = std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
    if (has_blank || !g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return std::string("not a valid URL");
    if (!launch(url)) return "could not open " + url;
    return std::nullopt;
}

bool launch_default_handler(const std::string& url) {
    GError* err = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err);
    // The guard frees any error; the caller learns only whether the launch succeeded.
    GErrorPtr guard(err);
    return ok;
}

// Starts from the executable's own path read from /proc/self/exe; "share/trellune" is looked for
// beside it first, then one folder up, and the first that is a directory wins.
std::optional<fs::path> resource_folder() {
    GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
    if (!exe) return std::nullopt;
    const fs::path dir = fs::path(exe.get()).parent_path();
    for (const fs::path& candidate : {dir / "share" / "trellune", dir.parent_path() / "share" / "trellune"}) {
        std::error_code ec;
        if (fs::is_directory(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

// Asks the session bus's FileManager1 service to show a list of one file URI, with an empty
// startup id, waiting up to 5000 ms; answers the error message, or nothing once the call returned.
std::optional<std::string> reveal_in_file_manager(const fs::path& file) {
    GError* err = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
    if (!bus) {
        GErrorPtr e(err);
        return std::string(e ? e->message : "no session bus");
    }
    GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri.get());
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (!reply) {
        GErrorPtr e(err);
        return std::string(e ? e->message : "the file manager did not answer");
    }
    g_variant_unref(reply);
    return std::nullopt;
}

// Accepts every log call and answers success without writing anything.
Reply cmd_dev_log(AppState&, const Call&, const std::string&) { return Reply::success(); }

Reply cmd_open_link(AppState&, const Call& call, const std::string&) {
    if (auto err = open_external_url(call.args["url"].get<std::string>(), launch_default_handler)) return Reply::error(*err);
    return Reply::success();
}

// Answers the fixed relative name "settings.json", not a full path.
Reply cmd_settings_path(AppState&, const Call&, const std::string&) { return Reply::success("settings.json"); }

Reply cmd_reveal_notices(AppState&, const Call&, const std::string&) {
    const std::string missing = "the third-party notices are not in this build";
    auto folder = resource_folder();
    if (!folder) return Reply::error(missing);
    const fs::path file = *folder / "third_party" / "THIRD_PARTY_NOTICES.md";
    std::error_code ec;
    // A missing resource folder and a missing notices file give the same message.
    if (!fs::exists(file, ec)) return Reply::error(missing);
    // The canonical path, with links resolved, is what the file manager is asked to show.
    fs::path canonical = fs::canonical(file, ec);
    if (ec) return Reply::error(ec.message());
    if (auto err = reveal_in_file_manager(canonical)) return Reply::error(*err);
    return Reply::success();
}

Reply cmd_titlebar_double_click(AppState& app, const Call&, const std::string& label) {
    GtkWindow* w = app.shell.window(label);
    if (!w) return Reply::error("not a webview window: " + label);
    gchar* action = nullptr;
    // Follows GTK's own setting: unset gives "toggle-maximize", "none" does nothing, "minimize"
    // and "lower" do as named, and any other value toggles maximizing.
    g_object_get(gtk_settings_get_default(), "gtk-titlebar-double-click", &action, nullptr);
    GCharPtr guard(action);
    const std::string a = action ? action : "toggle-maximize";
    if (a == "none") return Reply::success();
    if (a == "minimize") {
        gtk_window_iconify(w);
    } else if (a == "lower") {
        if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_lower(g);
    } else if (gtk_window_is_maximized(w)) {
        gtk_window_unmaximize(w);
    } else {
        gtk_window_maximize(w);
    }
    return Reply::success();
}

}  // namespace trellune
