// Drags over a window's web view: dropped files join the scope before the page hears of the drop,
// and the page hears of the drag as "drag-drop" events.
#include "src/shell/shell.hpp"

#include "src/shell/shell_window.hpp"

namespace trellune {

void Shell::connect_drag(WebKitWebView* web_view) {
    // The view asks for a drag's data while it only passes over; the files join the scope on the
    // drop alone. These handlers run before the view's own, so the scope is ready when the page
    // hears of the drop. The page hears of the drag itself as "drag-drop" events ("over", "leave",
    // "drop") with the paths and the pointer in device pixels of the view.
    g_signal_connect(web_view, "drag-motion",
                     G_CALLBACK(+[](GtkWidget* view, GdkDragContext* ctx, gint x, gint y, guint, gpointer self) -> gboolean {
                         auto* shell = static_cast<Shell*>(self);
                         shell->drag_moved(view, ctx, x, y);
                         if (shell->drag_seen_ == ctx) shell->emit_drag("over", shell->drag_paths_);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(web_view, "drag-leave", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, guint, gpointer self) {
                         static_cast<Shell*>(self)->emit_drag("leave", {});
                     }),
                     this);
    g_signal_connect(web_view, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint, gpointer self) {
                         auto* shell = static_cast<Shell*>(self);
                         gchar** uris = gtk_selection_data_get_uris(data);
                         if (!uris) return;
                         std::vector<std::string> paths;
                         for (gchar** u = uris; *u; ++u) {
                             GCharPtr path(g_filename_from_uri(*u, nullptr, nullptr));
                             if (path) paths.emplace_back(path.get());
                         }
                         g_strfreev(uris);
                         shell->drag_ = ref_object(ctx);
                         shell->drag_seen_ = ctx;
                         shell->drag_paths_ = paths;
                         const auto allowed = shell->drop_gate_.data(ctx, std::move(paths));
                         if (allowed.empty()) shell->emit_drag("over", shell->drag_paths_);
                         shell->allow_dropped(allowed);
                     }),
                     this);
    g_signal_connect(web_view, "drag-drop",
                     G_CALLBACK(+[](GtkWidget* view, GdkDragContext* ctx, gint x, gint y, guint, gpointer self) -> gboolean {
                         auto* shell = static_cast<Shell*>(self);
                         shell->drag_moved(view, ctx, x, y);
                         shell->drag_ = ref_object(ctx);
                         shell->allow_dropped(shell->drop_gate_.drop(ctx));
                         return FALSE;
                     }),
                     this);
}

void Shell::allow_dropped(const std::vector<std::string>& paths) {
    if (!drop_gate_.current()) drag_.reset();
    if (paths.empty()) return;
    if (drop_) drop_(paths);
    emit_drag("drop", paths);
    drag_seen_ = nullptr;
    drag_paths_.clear();
}

void Shell::drag_moved(GtkWidget* view, const void* drag, int x, int y) {
    const int scale = gtk_widget_get_scale_factor(view);
    Window* win = find(WEBKIT_WEB_VIEW(view));
    drag_label_ = win ? win->label : std::string();
    drag_x_ = x * scale;
    drag_y_ = y * scale;
    if (drag != drag_seen_) {
        drag_seen_ = nullptr;
        drag_paths_.clear();
    }
}

void Shell::emit_drag(const char* type, const std::vector<std::string>& paths) {
    if (drag_label_.empty()) return;
    emit_to(drag_label_, "drag-drop",
            Json{{"type", type}, {"paths", paths}, {"position", Json{{"x", drag_x_}, {"y", drag_y_}}}});
}

}  // namespace trellune
