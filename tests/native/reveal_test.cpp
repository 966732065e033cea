// Revealing a file asks the desktop's file manager over D-Bus; the test stands in for the file manager
// on the private session bus that the test run gets.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "src/lib/shell_commands.hpp"

namespace {

// Introspection data for the one ShowItems method; the vtable below is registered against
// interfaces[0] of this XML, so this interface has to stay the first one in the node.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)XML";

// Fake file manager: a private GMainContext with its own thread running a loop on it, so D-Bus
// calls to the owned name are served on that thread while the test thread calls the code under
// test and waits for the reply.
struct FakeFileManager {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    // First URI of the latest ShowItems call, written by the method handler on the bus thread.
    std::string shown;
    // Set by the name-acquired callback on the bus thread and polled by the constructor on the
    // test thread, hence atomic.
    std::atomic<bool> owned{false};
    std::thread thread;

    FakeFileManager() {
        thread = std::thread([this] {
            // Making the private context the thread default routes the method calls and the name
            // callback registered on this thread into it, so the loop run below is what serves
            // them.
            g_main_context_push_thread_default(context);
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
            static const GDBusInterfaceVTable vtable = {
                +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                    GDBusMethodInvocation* inv, gpointer self) {
                    // Parameters are (as, s): child 0 is the URI list, and the startup id in child
                    // 1 is ignored. "&s" borrows the string from uris, so it is copied into shown
                    // before uris is unreferenced.
                    GVariant* uris = g_variant_get_child_value(params, 0);
                    const gchar* first = nullptr;
                    g_variant_get_child(uris, 0, "&s", &first);
                    static_cast<FakeFileManager*>(self)->shown = first ? first : "";
                    g_variant_unref(uris);
                    // ShowItems has no out arguments, so the reply is empty; without a reply the
                    // caller would wait until its call timed out.
                    g_dbus_method_invocation_return_value(inv, nullptr);
                },
                nullptr, nullptr, {}};
            // The object is registered before the name is requested, so by the time owned becomes
            // true, calls to the name already find the object.
            g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, this,
                                              nullptr, nullptr);
            g_bus_own_name_on_connection(bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                         +[](GDBusConnection*, const gchar*, gpointer self) {
                                             static_cast<FakeFileManager*>(self)->owned = true;
                                         },
                                         nullptr, this, nullptr);
            // Blocks until the destructor queues a quit into this context; the unrefs after it
            // then run on this thread.
            g_main_loop_run(loop);
            g_dbus_node_info_unref(info);
            g_object_unref(bus);
            g_main_context_pop_thread_default(context);
        });
        // Waits at most 200 × 10 ms = 2 s for the name; if it is never acquired the constructor
        // returns anyway and the test's check of owned fails.
        for (int i = 0; i < 200 && !owned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FakeFileManager() {
        // Quit is queued into the loop's own context, so the loop stops from inside its thread;
        // join then waits for that thread's cleanup before the loop and context are released.
        g_main_context_invoke(context, +[](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        }, loop);
        thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

}  // namespace

TEST(RevealNotices, AsksTheFileManagerToShowTheFile) {
    // g_bus_get_sync needs a session bus to connect to, so without its address the test is
    // skipped.
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (run under scripts/with-desktop.sh)";
    FakeFileManager fm;
    ASSERT_TRUE(fm.owned);
    // The space in the name means the expected URI carries it percent-escaped, which checks that
    // the path is sent as a proper file URI.
    const auto file = std::filesystem::temp_directory_path() / "trellune notices.md";
    std::ofstream(file) << "notices";
    auto err = trellune::reveal_in_file_manager(file);
    // gtest evaluates the streamed message only when the check fails, so *err is read only when an
    // error was returned.
    EXPECT_FALSE(err) << *err;
    std::unique_ptr<gchar, decltype(&g_free)> uri(g_filename_to_uri(file.c_str(), nullptr, nullptr), g_free);
    // Compares against GLib's own file URI for the same path.
    EXPECT_EQ(fm.shown, uri.get());
    std::filesystem::remove(file);
}
