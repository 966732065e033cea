// Events and channel messages to a window's page: through our extension once the page listens
// there, else as a script evaluated in the page.
#include "src/shell/shell.hpp"

#include <gio/gunixfdlist.h>

#include "src/common/shared_bytes.hpp"
#include "src/shell/page_messages.hpp"
#include "src/shell/shell_window.hpp"

namespace trellune {

// Returns false only when no window has the label; once a window is found it reports true whether
// or not the page takes the event.
bool Shell::emit_to(const std::string& label, const std::string& event, const Json& payload) {
    Window* w = find(label);
    if (!w) return false;
    // Invalid UTF-8 in the payload is replaced rather than thrown on, so any payload yields JSON
    // text.
    const std::string json = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (w->page_listens) {
        webkit_web_view_send_message_to_page(
            w->view, webkit_user_message_new(kEventMessage, g_variant_new(kEventFormat, event.c_str(), json.c_str())),
            nullptr, nullptr, nullptr);
        return true;
    }
    // The event name goes through JSON so it lands as a quoted, escaped script string; the guard
    // makes the script do nothing when the page's bridge object is absent.
    const std::string script = "window.__TRELLUNE_IPC__&&window.__TRELLUNE_IPC__.__emit(" + Json(event).dump() + "," + json + ")";
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return true;
}

void Shell::send_channel(const std::string& label, long long channel, const Json& message) {
    send_channel_texts(label, channel, {message.dump(-1, ' ', false, Json::error_handler_t::replace)});
}

// An empty list sends nothing, so the array built below always holds at least one element.
void Shell::send_channel_texts(const std::string& label, long long channel, const std::vector<std::string>& messages) {
    Window* w = find(label);
    if (!w || messages.empty()) return;
    if (w->page_listens) {
        // One JSON array, which the extension turns into values without compiling any script.
        size_t size = 2;
        for (const std::string& m : messages) size += m.size() + 1;
        std::string array;
        array.reserve(size);
        array += '[';
        for (const std::string& m : messages) array.append(m).append(1, ',');
        array.back() = ']';
        // A long stream's batches run to megabytes: those go as a memory file, not through the
        // message channel's own encoding.
        GObjectPtr<GUnixFDList> fds;
        gint32 handle = -1;
        // If the memory file or its descriptor cannot be made, handle stays -1 and the array goes
        // inline; when it goes as a file, the inline text is emptied.
        if (array.size() >= kSharedBytesThreshold) {
            auto shared = SharedBytes::create(array, false);
            if (auto* file = std::get_if<SharedBytes>(&shared)) {
                fds.reset(g_unix_fd_list_new());
                handle = g_unix_fd_list_append(fds.get(), file->fd(), nullptr);
                if (handle >= 0) array.clear();
            }
        }
        GVariant* params = g_variant_new(kChannelFormat, static_cast<gint64>(channel), array.c_str(), handle);
        webkit_web_view_send_message_to_page(w->view, webkit_user_message_new_with_fd_list(kChannelMessage, params, fds.get()),
                                             nullptr, nullptr, nullptr);
        return;
    }
    // Without the extension, each message becomes its own __deliver call, all in one script that
    // returns at once if the bridge is missing.
    const std::string prefix = "b.__deliver(" + std::to_string(channel) + ",";
    std::string script = "(()=>{const b=window.__TRELLUNE_IPC__;if(!b)return;";
    for (const std::string& m : messages) script.append(prefix).append(m).append(");");
    script += "})()";
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace trellune
