#include "shell_ops.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <system_error>

#include "src/common/file_read.hpp"
#include "src/shell/app_menu.hpp"
#include "src/shell/kv_store.hpp"
#include "src/shell/shell.hpp"

namespace trellune {
namespace fs = std::filesystem;
namespace {

std::string string_arg(const Json& args, const char* key) {
    return args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string();
}

// A code the page can tell from other failures, to say so in the user's own words.
Reply read_whole(const fs::path& path, bool as_text, std::uintmax_t limit = 0) {
    auto read = read_whole_file(path, limit);
    if (auto* err = std::get_if<IoError>(&read)) {
        if (err->os_errno == kFileTooLarge) return Reply::error_object({{"code", "too_large"}, {"message", err->message}});
        return Reply::error(err->message);
    }
    std::string& data = std::get<std::string>(read);
    if (!as_text) return Reply::binary(std::move(data));
    return Reply::success(Json(std::move(data)));
}

Reply fs_op(FileScope& scope, const std::string& name, const Json& args) {
    const std::string path = string_arg(args, "path");
    auto checked = scope.check(path);
    if (auto* err = std::get_if<std::string>(&checked)) return Reply::error(*err);
    const fs::path real = std::get<fs::path>(checked);
    std::error_code ec;
    if (name == "exists") return Reply::success(fs::exists(real, ec));
    if (name == "read_file") {
        const auto limit = args.contains("limit") && args["limit"].is_number_unsigned() ? args["limit"].get<std::uintmax_t>() : 0;
        return read_whole(real, false, limit);
    }
    if (name == "read_text_file") return read_whole(real, true);
    if (name == "read_dir") {
        Json out = Json::array();
        for (auto it = fs::directory_iterator(real, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code e2;
            out.push_back({{"name", it->path().filename().string()},
                           {"isDirectory", it->is_directory(e2)},
                           {"isFile", it->is_regular_file(e2)},
                           {"isSymlink", it->is_symlink(e2)}});
        }
        if (ec) return Reply::error(os_error(ec.value()).message);
        return Reply::success(out);
    }
    if (name == "mkdir") {
        bool recursive = args.value("recursive", false);
        bool ok = recursive ? (fs::create_directories(real, ec), !ec) : fs::create_directory(real, ec);
        if (ec) return Reply::error(os_error(ec.value()).message);
        if (!ok && !recursive) return Reply::error(os_error(EEXIST).message);
        return Reply::success();
    }
    return Reply::error("fs: unknown operation " + name);
}

// What a native callback needs to answer the page once GTK calls back: the shell and the reply's way home.
struct Pending {
    Shell* shell;
    Responder responder;
};

void open_panel(Shell& shell, const std::string& label, const Json& args, Responder&& responder) {
    GtkWindow* parent = shell.window(label);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(string_arg(args, "title").c_str(), parent,
                                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    if (args.contains("filters") && args["filters"].is_array()) {
        for (const Json& f : args["filters"]) {
            if (!f.is_object()) continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, string_arg(f, "name").c_str());
            if (f.contains("extensions") && f["extensions"].is_array()) {
                for (const Json& e : f["extensions"]) {
                    if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
                }
            }
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
        }
    }
    auto pending = std::make_unique<Pending>(Pending{&shell, std::move(responder)});
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        Json answer = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
            GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
            if (file) {
                p->shell->scope().allow_file(file.get());
                answer = file.get();
            }
        }
        gtk_widget_destroy(GTK_WIDGET(d));
        p->responder.send(Reply::success(answer));
    }), pending.release(), nullptr, G_CONNECT_DEFAULT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show(dialog);
}

// The web view hands a paste neither a copied image nor the files copied in a file manager, so the
// page reads them here. Pasted files join the file scope as dropped ones do; an image comes back as
// PNG bytes, whatever form the program that copied it offered.
void clipboard_op(Shell& shell, const std::string& name, Responder&& responder) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (name == "read_files") {
        auto pending = std::make_unique<Pending>(Pending{&shell, std::move(responder)});
        gtk_clipboard_request_uris(clipboard, +[](GtkClipboard*, gchar** uris, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            Json paths = Json::array();
            for (gchar** uri = uris; uri && *uri; ++uri) {
                GCharPtr file(g_filename_from_uri(*uri, nullptr, nullptr));
                std::error_code ec;
                if (!file || !fs::is_regular_file(file.get(), ec)) continue;
                p->shell->scope().allow_file(file.get());
                paths.push_back(file.get());
            }
            p->responder.send(Reply::success(paths));
        }, pending.release());
        return;
    }
    if (name == "read_image") {
        auto pending = std::make_unique<Pending>(Pending{&shell, std::move(responder)});
        gtk_clipboard_request_image(clipboard, +[](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            if (!pixbuf) {
                p->responder.send(Reply::success(nullptr));
                return;
            }
            gchar* buffer = nullptr;
            gsize size = 0;
            GError* raw_error = nullptr;
            const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &raw_error, nullptr);
            GCharPtr owned(buffer);
            GErrorPtr error(raw_error);
            if (!saved) {
                p->responder.send(Reply::error(error ? error->message : "PNG encoding failed"));
                return;
            }
            p->responder.send(Reply::binary(std::string(buffer, size)));
        }, pending.release());
        return;
    }
    responder.send(Reply::error("clipboard: unknown operation " + name));
}

Reply window_op(Shell& shell, const std::string& label, const std::string& name, const Json& args) {
    GtkWindow* w = shell.window(label);
    if (name == "label") return Reply::success(label);
    if (name == "list") return Reply::success(shell.window_labels());
    if (name == "quit_received") {
        // The page heard a close request: it decides now, however long its dialog stays open.
        shell.close_guard().acknowledged(label);
        return Reply::success();
    }
    if (!w) return Reply::error("window not found");
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    const GdkWindowState st = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    if (name == "title") return Reply::success(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
    if (name == "is_fullscreen") return Reply::success((st & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    if (name == "is_maximized") return Reply::success(gtk_window_is_maximized(w) != 0);
    if (name == "is_minimized") return Reply::success((st & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (name == "is_focused") return Reply::success(gtk_window_is_active(w) != 0);
    if (name == "scale_factor") return Reply::success(gtk_widget_get_scale_factor(GTK_WIDGET(w)));
    if (name == "inner_size" || name == "outer_size") {
        int width = 0, height = 0;
        gtk_window_get_size(w, &width, &height);
        return Reply::success(Json{{"width", width}, {"height", height}});
    }
    if (name == "close" || name == "destroy") {
        // The page closes its window only after it has saved; no second round through the page.
        shell.destroy_window(label);
        return Reply::success();
    }
    if (name == "page_booted") {
        shell.page_booted(label, string_arg(args, "stoppedText"));
        return Reply::success();
    }
    if (name == "set_focus") gtk_window_present(w);
    else if (name == "set_fullscreen") args.value("value", false) ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w);
    else if (name == "set_title") gtk_window_set_title(w, string_arg(args, "title").c_str());
    else if (name == "set_theme") {
        // null follows the system; "dark" or "light" pins the window's own appearance.
        const std::string theme = string_arg(args, "theme");
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", theme == "dark", nullptr);
    }
    else if (name == "unminimize") gtk_window_deiconify(w);
    else if (name == "toggle_maximize") gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
    else if (name == "start_dragging") { /* system decorations move the window */ }
    else return Reply::error("window: unknown operation " + name);
    return Reply::success();
}

// The page builds the window's menu bar whole ("set"), refreshes it in place ("update"); automated
// tests read it back ("snapshot"), which nothing else may.
Reply menu_op(Shell& shell, const std::string& label, const std::string& name, const Json& args) {
    AppMenu* menu = shell.app_menu(label);
    if (!menu) return Reply::error("window not found");
    std::optional<std::string> failed;
    if (name == "set") failed = menu->set(args);
    else if (name == "update") failed = menu->update(args);
    else if (name == "snapshot" && shell.options().automation) return Reply::success(menu->snapshot());
    else return Reply::error("menu: unknown operation " + name);
    return failed ? Reply::error(*failed) : Reply::success();
}

Reply app_op(Shell& shell, const std::string& name) {
    const AppContext& c = shell.context();
    if (name == "name") return Reply::success(c.product_name);
    if (name == "version") return Reply::success(c.version_text);
    if (name == "identifier") return Reply::success(c.identifier);
    if (name == "bundle_type") return Reply::success(nullptr);
    if (name == "shell_version") return Reply::success(std::to_string(webkit_get_major_version()) + "." +
                                                         std::to_string(webkit_get_minor_version()) + "." +
                                                         std::to_string(webkit_get_micro_version()));
    if (name == "supports_multiple_windows") return Reply::success(false);
    if (name == "set_app_theme") return Reply::success();
    return Reply::error("app: unknown operation " + name);
}

}  // namespace

void ShellOps::run(const std::string& op, Call&& call, Responder&& responder) {
    const auto bar = op.find('|');
    const std::string group = op.substr(0, bar);
    const std::string name = op.substr(bar + 1);
    if (group == "fs" || group == "store") {
        // Disk work leaves the main thread; the answer comes back to it.
        Shell* s = &shell;
        KvStore* kv = &store;
        auto job = [s, kv, group, name, caller = label, args = std::move(call.args),
                    r = std::make_shared<Responder>(std::move(responder))]() mutable {
            Reply reply = group == "fs" ? fs_op(s->scope(), name, args) : kv->run(name, args);
            const bool changed = group == "store" && reply.ok && (name == "set" || name == "delete");
            post_to_main([s, r, reply = std::move(reply), changed, caller, args = std::move(args)]() {
                r->send(reply);
                // Other windows pick the change up; the caller already has it, and an echo could
                // arrive after its next change and undo it.
                if (!changed) return;
                Json change = {{"path", args["path"]}, {"key", args["key"]}};
                if (args.contains("value")) change["value"] = args["value"];
                for (const auto& l : s->window_labels()) {
                    if (l != caller) s->emit_to(l, "store://change", change);
                }
            });
        };
        shell.pool().submit(std::move(job));
        return;
    }
    if (group == "dialog") {
        open_panel(shell, label, call.args, std::move(responder));
        return;
    }
    if (group == "clipboard") {
        clipboard_op(shell, name, std::move(responder));
        return;
    }
    if (group == "window") {
        responder.send(window_op(shell, label, name, call.args));
        return;
    }
    if (group == "app") {
        responder.send(app_op(shell, name));
        return;
    }
    if (group == "event") {
        if (name == "emit_to") {
            shell.emit_to(string_arg(call.args, "target"), string_arg(call.args, "event"),
                          call.args.contains("payload") ? call.args["payload"] : Json());
        } else if (name == "emit") {
            for (const auto& l : shell.window_labels()) {
                shell.emit_to(l, string_arg(call.args, "event"), call.args.contains("payload") ? call.args["payload"] : Json());
            }
        }
        responder.send(Reply::success());
        return;
    }
    if (group == "menu") {
        responder.send(menu_op(shell, label, name, call.args));
        return;
    }
    responder.send(Reply::error("unknown shell operation " + op));
}

}  // namespace trellune
