/*
 * Carries out the shell operations that the page may call besides the application's commands.
 * ShellOps::run first looks for the name in the key-value store's own table. It then looks in
 * kOps, whose rows say how each operation answers. Main rows answer at once. Later rows hand the
 * responder to a GTK callback. Worker rows and store operations run on the task pool and post
 * their reply back to the main thread, where the responder sends it. Every file operation passes
 * through in_scope, so its body only ever sees a path that the file scope resolved. The native
 * callbacks take a heap-allocated Pending that the callback itself adopts and frees.
 */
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

// A missing key or a value that is not a string gives an empty string. A call without "path"
// therefore reaches the scope check as "", and a dialog without "title" gets an empty title.
std::string string_arg(const Json& args, const char* key) {
    return args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string();
}

// A code the page can tell from other failures, to say so in the user's own words.
Reply read_whole(const fs::path& path, bool as_text, std::uintmax_t limit = 0) {
    // The result holds either an IoError or the bytes. Once the error branch has returned, the
    // std::get below cannot throw.
    auto read = read_whole_file(path, limit);
    if (auto* err = std::get_if<IoError>(&read)) {
        if (err->os_errno == kFileTooLarge) return Reply::error_object({{"code", "too_large"}, {"message", err->message}});
        return Reply::error(err->message);
    }
    // The same bytes go back either as a binary reply or wrapped as a JSON string, depending on
    // `as_text`.
    std::string& data = std::get<std::string>(read);
    if (!as_text) return Reply::binary(std::move(data));
    return Reply::success(Json(std::move(data)));
}

// Every file operation first checks its path against the file scope.
using FsBody = Reply (*)(const fs::path& real, const Json& args);
// The scope check returns either a refusal text or the resolved path. The body gets the resolved
// path, never the page's raw argument.
Reply in_scope(Shell& shell, const Json& args, FsBody body) {
    auto checked = shell.scope().check(string_arg(args, "path"));
    if (auto* err = std::get_if<std::string>(&checked)) return Reply::error(*err);
    return body(std::get<fs::path>(checked), args);
}

Reply fs_exists(const fs::path& real, const Json&) {
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined answers false rather than
    // failing.
    return Reply::success(fs::exists(real, ec));
}

Reply fs_read_file(const fs::path& real, const Json& args) {
    // "limit" counts only when it is an unsigned number. A negative, fractional or missing value
    // passes 0 on to read_whole.
    const auto limit = args.contains("limit") && args["limit"].is_number_unsigned() ? args["limit"].get<std::uintmax_t>() : 0;
    return read_whole(real, false, limit);
}

// Text reads pass no limit and so keep read_whole's default of 0.
Reply fs_read_text_file(const fs::path& real, const Json&) { return read_whole(real, true); }

Reply fs_read_dir(const fs::path& real, const Json&) {
    std::error_code ec;
    Json out = Json::array();
    // The loop stops at the first iteration error. Entries gathered before that error are dropped,
    // because the error reply below replaces them.
    for (auto it = fs::directory_iterator(real, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // The three type queries share `e2` and never check it. A query that fails yields false
        // for its own flag without ending the listing.
        std::error_code e2;
        out.push_back({{"name", it->path().filename().string()},
                       {"isDirectory", it->is_directory(e2)},
                       {"isFile", it->is_regular_file(e2)},
                       {"isSymlink", it->is_symlink(e2)}});
    }
    if (ec) return Reply::error(os_error(ec.value()).message);
    return Reply::success(out);
}

Reply fs_mkdir(const fs::path& real, const Json& args) {
    std::error_code ec;
    bool recursive = args.value("recursive", false);
    // create_directories returns false when the directory already exists, so the recursive case
    // judges success by the absence of an error alone, and an existing directory counts as
    // success. create_directory also returns false without an error in that case, which is why the
    // non-recursive case is turned into EEXIST below.
    bool ok = recursive ? (fs::create_directories(real, ec), !ec) : fs::create_directory(real, ec);
    if (ec) return Reply::error(os_error(ec.value()).message);
    if (!ok && !recursive) return Reply::error(os_error(EEXIST).message);
    return Reply::success();
}

// What a native callback needs to answer the page once GTK calls back: the shell and the reply's way home.
struct Pending {
    // The open panel and both clipboard readers fill this in. The GTK callback adopts the released
    // pointer in a unique_ptr, so the Pending lives until that callback runs.
    Shell* shell;
    Responder responder;
};

void open_panel(Shell& shell, const std::string& label, const Json& args, Responder&& responder) {
    // The label comes from the calling window. An unknown label gives a null parent, and the panel
    // then opens without a parent window.
    GtkWindow* parent = shell.window(label);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(string_arg(args, "title").c_str(), parent,
                                                    GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    // Each object in "filters" becomes one named filter, with one pattern per string extension.
    // For example, {"name":"Notes","extensions":["md","txt"]} adds "*.md" and "*.txt". Entries
    // that are not objects are skipped, and so are extensions that are not strings.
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
    // The first response adopts the Pending and destroys the dialog, so the responder is sent
    // once, on the main thread.
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        std::unique_ptr<Pending> p(static_cast<Pending*>(data));
        Json answer = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
            GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
            if (file) {
                // The chosen file joins the scope before the answer leaves, so the page's next
                // file call on it passes in_scope. A cancel, or a choice with no local filename,
                // answers null.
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
void read_clipboard_files(Shell& shell, Responder&& responder) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    {
        auto pending = std::make_unique<Pending>(Pending{&shell, std::move(responder)});
        gtk_clipboard_request_uris(clipboard, +[](GtkClipboard*, gchar** uris, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            Json paths = Json::array();
            // Each URI goes through g_filename_from_uri. URIs without a local filename are
            // skipped, as are directories and missing files. An empty clipboard answers an empty
            // array.
            for (gchar** uri = uris; uri && *uri; ++uri) {
                GCharPtr file(g_filename_from_uri(*uri, nullptr, nullptr));
                std::error_code ec;
                if (!file || !fs::is_regular_file(file.get(), ec)) continue;
                p->shell->scope().allow_file(file.get());
                paths.push_back(file.get());
            }
            p->responder.send(Reply::success(paths));
        }, pending.release());
    }
}

void read_clipboard_image(Shell& shell, Responder&& responder) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    {
        auto pending = std::make_unique<Pending>(Pending{&shell, std::move(responder)});
        gtk_clipboard_request_image(clipboard, +[](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            // A clipboard without an image is not an error; the page gets null.
            if (!pixbuf) {
                p->responder.send(Reply::success(nullptr));
                return;
            }
            gchar* buffer = nullptr;
            gsize size = 0;
            GError* raw_error = nullptr;
            // The pixbuf is always encoded as PNG. The buffer and the error are put into owning
            // pointers before the result is checked, so both are freed on either path.
            const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &raw_error, nullptr);
            GCharPtr owned(buffer);
            GErrorPtr error(raw_error);
            if (!saved) {
                p->responder.send(Reply::error(error ? error->message : "PNG encoding failed"));
                return;
            }
            // The reply copies the encoded bytes; `owned` frees GTK's buffer when the lambda
            // returns.
            p->responder.send(Reply::binary(std::string(buffer, size)));
        }, pending.release());
    }
}

// A window query or action on the calling window, or "window not found".
template <class Body>
Reply on_window(Shell& shell, const std::string& label, Body&& body) {
    GtkWindow* w = shell.window(label);
    // Every window operation answers "window not found" when the calling window's label no longer
    // names a window.
    if (!w) return Reply::error("window not found");
    return body(w);
}

GdkWindowState state_of(GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    // A window with no GdkWindow yet gives an empty state, so the fullscreen and minimized queries
    // answer false.
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

Reply window_size(Shell& shell, const std::string& label, const Json&) {
    return on_window(shell, label, [](GtkWindow* w) {
        int width = 0, height = 0;
        // Both "window|inner_size" and "window|outer_size" come here, so they report the same
        // gtk_window_get_size numbers.
        gtk_window_get_size(w, &width, &height);
        return Reply::success(Json{{"width", width}, {"height", height}});
    });
}

// The page closes its window only after it has saved; no second round through the page.
Reply window_close(Shell& shell, const std::string& label, const Json&) {
    return on_window(shell, label, [&](GtkWindow*) {
        shell.destroy_window(label);
        return Reply::success();
    });
}

// The page builds the window's menu bar whole ("set"), refreshes it in place ("update"); automated
// tests read it back ("snapshot"), which nothing else may.
template <class Body>
Reply on_menu(Shell& shell, const std::string& label, Body&& body) {
    AppMenu* menu = shell.app_menu(label);
    if (!menu) return Reply::error("window not found");
    // The body returns error text, or nullopt on success.
    const std::optional<std::string> failed = body(*menu);
    return failed ? Reply::error(*failed) : Reply::success();
}

Reply emit_event(Shell& shell, const std::string& target, const Json& args) {
    // An absent "payload" sends a null JSON value. Whether emit_to found the window is ignored, so
    // the caller always gets success.
    shell.emit_to(target, string_arg(args, "event"), args.contains("payload") ? args["payload"] : Json());
    return Reply::success();
}

// These rows answer success so that granted calls which need no shell work (listen, unlisten,
// set_app_theme) still get a reply.
Reply nothing_to_do(Shell&, const std::string&, const Json&) { return Reply::success(); }

using enum ShellOp::Runs;
using Args = const Json&;
using Label = const std::string&;

// One row per operation the grants name, keyed as they name it. The store's operations are the
// store's own table (kv_store.cpp).
const ShellOp kOps[] = {
    {"app|name", Main, [](Shell& s, Label, Args) { return Reply::success(s.context().product_name); }},
    {"app|version", Main, [](Shell& s, Label, Args) { return Reply::success(s.context().version_text); }},
    {"app|identifier", Main, [](Shell& s, Label, Args) { return Reply::success(s.context().identifier); }},
    {"app|bundle_type", Main, [](Shell&, Label, Args) { return Reply::success(nullptr); }},
    {"app|shell_version", Main,
     [](Shell&, Label, Args) {
         return Reply::success(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                               "." + std::to_string(webkit_get_micro_version()));
     }},
    {"app|supports_multiple_windows", Main, [](Shell&, Label, Args) { return Reply::success(false); }},
    {"app|set_app_theme", Main, nothing_to_do},

    {"event|emit", Main,
     [](Shell& s, Label, Args a) {
         // "event|emit" reaches every window, including the one that called.
         for (const auto& l : s.window_labels()) emit_event(s, l, a);
         return Reply::success();
     }},
    {"event|emit_to", Main, [](Shell& s, Label, Args a) { return emit_event(s, string_arg(a, "target"), a); }},
    {"event|listen", Main, nothing_to_do},
    {"event|unlisten", Main, nothing_to_do},

    // Disk work leaves the main thread; the answer comes back to it.
    {"fs|exists", Worker, [](Shell& s, Label, Args a) { return in_scope(s, a, fs_exists); }},
    {"fs|read_dir", Worker, [](Shell& s, Label, Args a) { return in_scope(s, a, fs_read_dir); }},
    {"fs|read_file", Worker, [](Shell& s, Label, Args a) { return in_scope(s, a, fs_read_file); }},
    {"fs|read_text_file", Worker, [](Shell& s, Label, Args a) { return in_scope(s, a, fs_read_text_file); }},
    {"fs|mkdir", Worker, [](Shell& s, Label, Args a) { return in_scope(s, a, fs_mkdir); }},

    {"dialog|open", Later, nullptr, open_panel},
    {"clipboard|read_files", Later, nullptr, [](Shell& s, Label, Args, Responder&& r) { read_clipboard_files(s, std::move(r)); }},
    {"clipboard|read_image", Later, nullptr, [](Shell& s, Label, Args, Responder&& r) { read_clipboard_image(s, std::move(r)); }},

    {"menu|set", Main, [](Shell& s, Label l, Args a) { return on_menu(s, l, [&](AppMenu& m) { return m.set(a); }); }},
    {"menu|update", Main, [](Shell& s, Label l, Args a) { return on_menu(s, l, [&](AppMenu& m) { return m.update(a); }); }},
    {"menu|snapshot", Main,
     [](Shell& s, Label l, Args) {
         AppMenu* menu = s.app_menu(l);
         if (!menu) return Reply::error("window not found");
         // The window is checked first. Outside automation, the operation then answers as an
         // unknown one would.
         if (!s.options().automation) return Reply::error("menu: unknown operation snapshot");
         return Reply::success(menu->snapshot());
     }},

    {"window|label", Main, [](Shell&, Label l, Args) { return Reply::success(l); }},
    {"window|list", Main, [](Shell& s, Label, Args) { return Reply::success(s.window_labels()); }},
    // The page heard a close request: it decides now, however long its dialog stays open.
    {"window|quit_received", Main,
     [](Shell& s, Label l, Args) {
         s.close_guard().acknowledged(l);
         return Reply::success();
     }},
    {"window|title", Main,
     [](Shell& s, Label l, Args) {
         // A window without a title answers "" rather than null.
         return on_window(s, l, [](GtkWindow* w) { return Reply::success(gtk_window_get_title(w) ? gtk_window_get_title(w) : ""); });
     }},
    {"window|is_fullscreen", Main,
     [](Shell& s, Label l, Args) {
         return on_window(s, l, [](GtkWindow* w) { return Reply::success((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0); });
     }},
    {"window|is_maximized", Main,
     [](Shell& s, Label l, Args) {
         return on_window(s, l, [](GtkWindow* w) { return Reply::success(gtk_window_is_maximized(w) != 0); });
     }},
    {"window|is_minimized", Main,
     [](Shell& s, Label l, Args) {
         return on_window(s, l, [](GtkWindow* w) { return Reply::success((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0); });
     }},
    {"window|is_focused", Main,
     [](Shell& s, Label l, Args) { return on_window(s, l, [](GtkWindow* w) { return Reply::success(gtk_window_is_active(w) != 0); }); }},
    {"window|scale_factor", Main,
     [](Shell& s, Label l, Args) {
         return on_window(s, l, [](GtkWindow* w) { return Reply::success(gtk_widget_get_scale_factor(GTK_WIDGET(w))); });
     }},
    {"window|inner_size", Main, window_size},
    {"window|outer_size", Main, window_size},
    {"window|close", Main, window_close},
    {"window|destroy", Main, window_close},
    {"window|page_booted", Main,
     [](Shell& s, Label l, Args a) {
         return on_window(s, l, [&](GtkWindow*) {
             s.page_booted(l, string_arg(a, "stoppedText"));
             return Reply::success();
         });
     }},
    {"window|set_focus", Main,
     [](Shell& s, Label l, Args) {
         return on_window(s, l, [](GtkWindow* w) {
             gtk_window_present(w);
             return Reply::success();
         });
     }},
    {"window|set_fullscreen", Main,
     [](Shell& s, Label l, Args a) {
         return on_window(s, l, [&](GtkWindow* w) {
             // A missing "value" reads as false and leaves fullscreen.
             a.value("value", false) ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w);
             return Reply::success();
         });
     }},
    {"window|set_title", Main,
     [](Shell& s, Label l, Args a) {
         return on_window(s, l, [&](GtkWindow* w) {
             gtk_window_set_title(w, string_arg(a, "title").c_str());
             return Reply::success();
         });
     }},
    // null follows the system; "dark" or "light" pins the window's own appearance.
    {"window|set_theme", Main,
     [](Shell& s, Label l, Args a) {
         return on_window(s, l, [&](GtkWindow*) {
             // Only "dark" sets the preference to true; "light", null and any other value set it
             // to false. The setting lives on the default GtkSettings, which every window on that
             // screen shares.
             g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", string_arg(a, "theme") == "dark", nullptr);
             return Reply::success();
         });
     }},
    {"window|unminimize", Main,
     [](Shell& s, Label l, Args) {
         return on_window(s, l, [](GtkWindow* w) {
             gtk_window_deiconify(w);
             return Reply::success();
         });
     }},
    {"window|toggle_maximize", Main,
     [](Shell& s, Label l, Args) {
         return on_window(s, l, [](GtkWindow* w) {
             // Toggles between the two states according to what the window reports now.
             gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
             return Reply::success();
         });
     }},
    // System decorations move the window.
    {"window|start_dragging", Main, [](Shell& s, Label l, Args) { return on_window(s, l, [](GtkWindow*) { return Reply::success(); }); }},
};

}  // namespace

// The span covers the static table, so callers can hold its rows for the life of the program.
std::span<const ShellOp> shell_op_table() { return kOps; }

void ShellOps::run(const std::string& op, Call&& call, Responder&& responder) {
    // Store names are looked up before kOps, so a store operation wins over a row with the same
    // name.
    if (const StoreOp* store_op = KvStore::find(op)) {
        // Disk work leaves the main thread; the answer comes back to it.
        Shell* s = &shell;
        KvStore* kv = &store;
        // The job takes its own copy of the caller's label and takes over the arguments. The
        // responder is held in a shared_ptr so that the worker job and its main-thread
        // continuation share one responder, which sends once, on the main thread.
        auto job = [s, kv, store_op, caller = label, args = std::move(call.args),
                    r = std::make_shared<Responder>(std::move(responder))]() mutable {
            Reply reply = kv->run(*store_op, args);
            // Only operations marked as changing the store, and only when they succeeded, are
            // echoed to other windows.
            const bool changed = store_op->changes && reply.ok;
            // `args` moves into the continuation only after kv->run has used it; the job is
            // mutable so that this move is allowed.
            post_to_main([s, r, reply = std::move(reply), changed, caller, args = std::move(args)]() {
                r->send(reply);
                // Other windows pick the change up; the caller already has it, and an echo could
                // arrive after its next change and undo it.
                if (!changed) return;
                // The change carries "path" and "key", plus "value" when the call had one. A call
                // without a value sends none.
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
    // A linear search by exact name. A name that reaches neither table answers "unknown shell
    // operation" followed by the name.
    const auto row = std::find_if(std::begin(kOps), std::end(kOps), [&](const ShellOp& o) { return op == o.name; });
    if (row == std::end(kOps)) {
        responder.send(Reply::error("unknown shell operation " + op));
        return;
    }
    switch (row->runs) {
        // Main rows answer inline, so the reply is sent before run returns.
        case Main: responder.send(row->answer(shell, label, call.args)); return;
        // Later rows take over the responder, and their GTK callback sends it.
        case Later: row->respond(shell, label, call.args, std::move(responder)); return;
        case Worker: break;
    }
    Shell* s = &shell;
    // The row points into the static table and stays valid on the worker. The answer is computed
    // off the main thread, and only the send is posted back to it.
    shell.pool().submit([s, row, caller = label, args = std::move(call.args), r = std::make_shared<Responder>(std::move(responder))] {
        Reply reply = row->answer(*s, caller, args);
        post_to_main([r, reply = std::move(reply)] { r->send(reply); });
    });
}

}  // namespace trellune
