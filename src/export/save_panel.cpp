#include "save_panel.hpp"

#include <future>
#include <mutex>
#include <memory>

#include "src/common/utf8.hpp"
#include "src/export/save_grants.hpp"
#include "src/shell/shell.hpp"

namespace trellune {
namespace {

struct PanelRequest {
    std::string name, filter, ext;
    GtkWindow* parent = nullptr;
    std::promise<Reply> answer;
    std::once_flag answered;

    // The first answer counts: the user's choice, the panel going away with its window, or the exit.
    void settle(Reply reply) {
        std::call_once(answered, [&] { answer.set_value(std::move(reply)); });
    }
};

void show_panel(std::shared_ptr<PanelRequest> req) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, req->parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, req->name.c_str());
    if (!req->ext.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, req->filter.c_str());
        gtk_file_filter_add_pattern(filter, ("*." + req->ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // A panel still open when its window closes goes with it, answering "cancelled".
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    // Held by the dialog until it is finalized.
    auto* held = new std::shared_ptr<PanelRequest>(std::move(req));
    auto release = +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<PanelRequest>*>(data); };
    g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto& r = *static_cast<std::shared_ptr<PanelRequest>*>(data);
        Reply reply = Reply::success(nullptr);
        if (response == GTK_RESPONSE_ACCEPT) {
            GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
            reply = file ? Reply::success(std::string(file.get()))
                         : Reply::error("the chosen location is not a local file");
        }
        r->settle(std::move(reply));
        gtk_widget_destroy(GTK_WIDGET(d));
    }), held, release, G_CONNECT_DEFAULT);
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        (*static_cast<std::shared_ptr<PanelRequest>*>(data))->settle(Reply::success(nullptr));
    }), held);
    gtk_widget_show(dialog);
}

}  // namespace

Reply save_panel(Shell& shell, SaveGrants& grants, const Call& call, const std::string& window_label) {
    auto req = std::make_shared<PanelRequest>();
    req->name = call.args["name"].get<std::string>();
    req->filter = call.args["filter"].get<std::string>();
    req->ext = call.args["ext"].get<std::string>();
    std::future<Reply> answer = req->answer.get_future();
    // At the exit the main thread stops running panels: the wait ends with "cancelled" then.
    auto waiter = shell.add_waiter([req] { req->settle(Reply::success(nullptr)); });
    if (!waiter) return Reply::success(nullptr);
    post_to_main([&shell, req, window_label]() mutable {
        req->parent = shell.window(window_label);
        show_panel(std::move(req));
    });
    Reply reply = answer.get();  // this task's thread waits; the main thread keeps running the panel
    shell.remove_waiter(*waiter);
    if (reply.ok && reply.value.is_string()) {
        std::string path = reply.value.get<std::string>();
        grants.grant(path);
        reply.value = utf8_lossy(path);
    }
    return reply;
}

}  // namespace trellune
