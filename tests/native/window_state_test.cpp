// The window's geometry file: kept up to date while the window changes without the main thread ever
// waiting for the drive, and flushed when the window closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "src/common/atomic_write.hpp"
#include "src/shell/window_state.hpp"

namespace fs = std::filesystem;
using namespace trellune;

namespace {

std::atomic<int> g_flushes{0};

// Runs the main loop until `done` holds; false after a generous limit.
template <class F>
bool until(F done) {
    guint tick = g_timeout_add(10, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ok = done();
    while (!ok && std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, TRUE);
        ok = done();
    }
    g_source_remove(tick);
    return ok;
}

nlohmann::json saved(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return nlohmann::json::parse(s.str(), nullptr, false);
}

}  // namespace

TEST(WindowState, ChangesAreWrittenWithoutAFlushAndTheCloseFlushes) {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    std::string tmpl = (fs::temp_directory_path() / "trellune-window-XXXXXX").string();
    const fs::path dir = mkdtemp(tmpl.data());
    const fs::path file = dir / "state" / ".window-state.json";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"({"other": {"width": 7}})";

    const FsCalls saved_calls = fs_calls();
    fs_calls().fsync = [](int fd) {
        ++g_flushes;
        return ::fsync(fd);
    };
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window);
    {
        WindowStateKeeper keeper(GTK_WINDOW(window), file, "main");
        keeper.restore();
        gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
        gtk_widget_show(window);
        keeper.track();
        gtk_window_resize(GTK_WINDOW(window), 420, 260);
        EXPECT_TRUE(until([&] { return saved(file).value("/main/width"_json_pointer, 0) == 420; }));
        EXPECT_EQ(saved(file)["other"]["width"], 7);  // other windows' entries stay
        EXPECT_EQ(g_flushes.load(), 0);

        // Closing flushes what the window last showed.
        GdkEvent* close = gdk_event_new(GDK_DELETE);
        close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
        gtk_main_do_event(close);
        gdk_event_free(close);
        EXPECT_GE(g_flushes.load(), 2);  // the file, then its folder
    }
    gtk_widget_destroy(window);
    g_object_unref(window);
    fs_calls() = saved_calls;
    fs::remove_all(dir);
}
