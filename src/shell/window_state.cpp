/*
 * restore() reads the whole file into all_ and applies this label's entry. track() captures the
 * current geometry and hooks three window signals. Configure and state events start a 300 ms
 * timer, which merges a burst of changes into one unflushed write. A delete event or the
 * destructor instead saves with a flush, and write() sets dirty_ from the outcome.
 */
#include "window_state.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "src/common/atomic_write.hpp"
#include "src/common/file_read.hpp"

namespace trellune {
namespace {
using Json = nlohmann::json;

// Parses without exceptions: a missing, broken or non-object file yields an empty object, so later
// lookups and updates work on an object.
Json read_file(const std::filesystem::path& file) {
    Json j = Json::parse(read_file_or_empty(file), nullptr, false);
    return j.is_object() ? j : Json::object();
}

}  // namespace

WindowStateKeeper::WindowStateKeeper(GtkWindow* window, std::filesystem::path file, std::string label)
    : window_(window), file_(std::move(file)), label_(std::move(label)) {}

WindowStateKeeper::~WindowStateKeeper() {
    // A window closed by the page goes without a delete event; this runs while it is destroyed
    // (still whole), so what is pending is saved and flushed now.
    if (timer_) {
        g_source_remove(timer_);
        timer_ = 0;
        save(true);
    } else if (dirty_) {
        write(true);
    }
    // A zero handle means track() never connected that signal, so nothing is disconnected for it.
    for (gulong h : handlers_) {
        if (h) g_signal_handler_disconnect(window_, h);
    }
}

void WindowStateKeeper::restore() {
    all_ = read_file(file_);
    if (!all_.contains(label_) || !all_[label_].is_object()) return;
    const Json& s = all_[label_];
    // A missing or non-integer key gives -1, which the positive-size check below ignores.
    auto num = [&](const char* k) { return s.contains(k) && s[k].is_number_integer() ? s[k].get<int>() : -1; };
    int w = num("width"), h = num("height");
    if (w > 0 && h > 0) gtk_window_set_default_size(window_, w, h);
    if (s.contains("x") && s.contains("y") && s["x"].is_number_integer() && s["y"].is_number_integer()) {
        gtk_window_move(window_, s["x"].get<int>(), s["y"].get<int>());
    }
    if (s.value("maximized", false)) gtk_window_maximize(window_);
    if (s.value("fullscreen", false)) gtk_window_fullscreen(window_);
}

void WindowStateKeeper::track() {
    capture();
    handlers_[0] = g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
        static_cast<WindowStateKeeper*>(self)->schedule_save();
        return FALSE;
    }), this);
    handlers_[1] = g_signal_connect(window_, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
        auto* k = static_cast<WindowStateKeeper*>(self);
        // The flags are set before the save is scheduled, so capture() already skips the geometry
        // of a window that became maximised.
        k->maximized_ = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
        k->fullscreen_ = e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
        k->schedule_save();
        return FALSE;
    }), this);
    // Flushes on a close request; a close refused earlier in the emission never reaches this
    // handler.
    handlers_[2] = g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
        static_cast<WindowStateKeeper*>(self)->save(true);
        return FALSE;
    }), this);
}

void WindowStateKeeper::capture() {
    // A maximised or full-screen window keeps the normal geometry it will return to.
    if (maximized_ || fullscreen_) return;
    gtk_window_get_size(window_, &width_, &height_);
    gtk_window_get_position(window_, &x_, &y_);
    have_position_ = true;
}

void WindowStateKeeper::schedule_save() {
    // A pending timer already covers this change: ten configure events within 300 ms give one
    // write.
    if (timer_) return;
    timer_ = g_timeout_add(300, +[](gpointer self) -> gboolean {
        auto* k = static_cast<WindowStateKeeper*>(self);
        k->timer_ = 0;
        k->save(false);
        return G_SOURCE_REMOVE;
    }, this);
}

void WindowStateKeeper::save(bool durable) {
    capture();
    Json s = {{"width", width_}, {"height", height_}, {"maximized", maximized_}, {"fullscreen", fullscreen_},
              {"visible", true}, {"decorated", true}};
    if (have_position_) {
        s["x"] = x_;
        s["y"] = y_;
    }
    // When the entry is unchanged nothing is written, unless a durable save still has to flush an
    // earlier unflushed write.
    const bool changed = !all_.is_object() || !all_.contains(label_) || all_[label_] != s;
    if (!changed && !(durable && dirty_)) return;
    if (!all_.is_object()) all_ = Json::object();
    all_[label_] = s;
    write(durable);
}

// dirty_ ends false only after a durable write succeeds. A non-durable write leaves it true even
// on success, because nothing flushed it.
void WindowStateKeeper::write(bool durable) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // A failed write leaves the former file; the next change or the close tries again.
    dirty_ = write_atomic(file_, all_.dump(1), durable ? Flush::Durable : Flush::None).has_value() || !durable;
}

}  // namespace trellune
