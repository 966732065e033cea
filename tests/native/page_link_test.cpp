// The page link between our extension in the web process and the application's link thread, over a
// real socket pair: frames cross whole at any size with their descriptors, a malformed frame is
// refused, calls reach the link thread, and a page that stops reading never holds up a writer.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "src/common/shared_bytes.hpp"
#include "src/shell/page_frames.hpp"
#include "src/shell/page_link.hpp"
#include "src/shell/page_messages.hpp"

namespace trellune::testing {
namespace {

using namespace std::chrono_literals;

// Owns a connected pair of SOCK_SEQPACKET Unix sockets, which keep message boundaries. Each end
// still open is closed on destruction, and a test takes an end over by setting it to -1.
struct SocketPair {
    int ends[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0); }
    ~SocketPair() {
        for (int fd : ends) if (fd >= 0) close(fd);
    }
};

// Builds the call tuple: the name, headers with a fixed id "m1", the body as a byte array, and an
// index into the frame's descriptor list. The tests pass -1 when a frame carries no descriptors.
GVariant* call_params(const std::string& name, const std::string& body, gint32 handle) {
    GVariantBuilder headers;
    g_variant_builder_init(&headers, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&headers, "{ss}", "id", "m1");
    return g_variant_new("(s@a{ss}@ayh)", name.c_str(), g_variant_builder_end(&headers),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, body.data(), body.size(), 1), handle);
}

// Waits (generously) for the next frame on `fd`.
std::variant<std::nullopt_t, Frame, std::string> next_frame(int fd, std::string& scratch) {
    pollfd p{fd, POLLIN, 0};
    // The poll result is ignored, so after a 60 s timeout receive_frame still runs, and it answers
    // nullopt when nothing is waiting.
    poll(&p, 1, 60'000);
    return receive_frame(fd, scratch);
}

TEST(PageFrames, MessagesOfAnySizeCrossWholeWithTheirDescriptors) {
    // The sizes run from empty to several megabytes, so a message that fits one packet and one
    // that needs many are both checked.
    const std::vector<std::pair<const char*, size_t>> sizes = {{"empty", 0}, {"small", 100}, {"just below the file size", 60'000},
                                                               {"larger than a packet", 200'000}, {"many packets", 5'000'000}};
    for (const auto& [what, size] : sizes) {
        SocketPair pair;
        std::string body(size, '\0');
        // Because 7 and 256 share no factor, i*7 cycles through every byte value, so a reordered
        // or repeated chunk changes the body.
        for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i * 7);
        auto file = SharedBytes::create("descriptor", true);
        GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
        // The memory file's descriptor is appended at index 0, which matches the handle 0 in the
        // params.
        g_unix_fd_list_append(fds.get(), std::get<SharedBytes>(file).fd(), nullptr);
        auto frame = encode_frame(FrameKind::Call, 42, call_params("library_write", body, 0), fds.get());
        ASSERT_TRUE(std::holds_alternative<OutFrame>(frame)) << what;
        ASSERT_EQ(send_frame(pair.ends[0], std::get<OutFrame>(frame), true), SendResult::Sent) << what;

        std::string scratch;
        auto got = next_frame(pair.ends[1], scratch);
        ASSERT_TRUE(std::holds_alternative<Frame>(got)) << what;
        Frame& in = std::get<Frame>(got);
        EXPECT_EQ(in.kind, FrameKind::Call);
        EXPECT_EQ(in.seq, 42u);
        const char* name = nullptr;
        GVariant* headers = nullptr;
        GVariant* bytes = nullptr;
        gint32 handle = -1;
        // "&s" borrows the name from params, while the "@" values are new references, released
        // below.
        g_variant_get(in.params.get(), "(&s@a{ss}@ayh)", &name, &headers, &bytes, &handle);
        gsize got_size = 0;
        const char* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &got_size, 1));
        EXPECT_EQ(std::string(name), "library_write") << what;
        EXPECT_EQ(std::string(data, got_size), body) << what;
        g_variant_unref(headers);
        g_variant_unref(bytes);
        // The call's own descriptor is still the one it names, whether the message came inline or not.
        ASSERT_EQ(g_unix_fd_list_get_length(in.fds.get()), 1) << what;
        auto adopted = SharedBytes::adopt(g_unix_fd_list_get(in.fds.get(), handle, nullptr), true);
        ASSERT_TRUE(std::holds_alternative<SharedBytes>(adopted)) << what;
        std::string text(std::get<SharedBytes>(adopted).size(), '\0');
        // read_into reports failure with a true value, so false here means the bytes were read.
        EXPECT_FALSE(std::get<SharedBytes>(adopted).read_into(text.data()));
        EXPECT_EQ(text, "descriptor") << what;
    }
}

// Each packet is written raw with send, bypassing encode_frame, and receive_frame must answer with
// the malformed-frame text instead of a Frame.
TEST(PageFrames, MalformedFramesAreRefused) {
    struct Case {
        const char* what;
        std::string packet;
    };
    const std::string unknown_kind = std::string("\x63\0\0\0\0\0\0\0", 8) + std::string(8, '\0');
    const std::string file_without_file = std::string("\x01\0\0\0\x01\0\0\0", 8) + std::string(8, '\0');
    const std::vector<Case> cases = {{"shorter than a header", "abc"},
                                     {"of an unknown kind", unknown_kind},
                                     {"announcing a memory file it lacks", file_without_file}};
    for (const auto& c : cases) {
        SocketPair pair;
        ASSERT_EQ(send(pair.ends[0], c.packet.data(), c.packet.size(), 0), static_cast<ssize_t>(c.packet.size()));
        std::string scratch;
        auto got = next_frame(pair.ends[1], scratch);
        ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.what;
        EXPECT_EQ(std::get<std::string>(got), "a frame of the page link is malformed") << c.what;
    }
    // The other side went away.
    SocketPair pair;
    // std::exchange closes one end and leaves -1 in its place, so the destructor does not close it
    // again.
    close(std::exchange(pair.ends[0], -1));
    std::string scratch;
    auto got = next_frame(pair.ends[1], scratch);
    ASSERT_TRUE(std::holds_alternative<std::string>(got));
    EXPECT_EQ(std::get<std::string>(got), "closed");
}

// Records what reaches the link thread.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> names;
    std::vector<uint64_t> closed;
    // Cleared if a call callback ever runs on the test thread.
    bool off_the_caller_thread = true;

    template <typename Pred>
    bool wait(Pred pred) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, pred);
    }
};

TEST(PageLinks, CallsReachTheLinkThreadAndAPageThatStopsReadingHoldsUpNoWriter) {
    Seen seen;
    const auto test_thread = std::this_thread::get_id();
    std::shared_ptr<PageLink> opened;
    // The first callback receives each call frame with its link, and the second receives a link's
    // id when that link closes.
    PageLinks links(
        [&](const std::shared_ptr<PageLink>& link, Frame&& frame) {
            const char* name = nullptr;
            g_variant_get_child(frame.params.get(), 0, "&s", &name);
            std::lock_guard lock(seen.mutex);
            seen.names.emplace_back(name);
            if (std::this_thread::get_id() == test_thread) seen.off_the_caller_thread = false;
            // The link is kept so the test can later write on it from its own threads.
            opened = link;
            seen.changed.notify_all();
        },
        [&](uint64_t id) {
            std::lock_guard lock(seen.mutex);
            seen.closed.push_back(id);
            seen.changed.notify_all();
        });
    const int view = 0;  // any address names the view
    // open hands back the page's socket end as an int, and the test acts as the page on it.
    auto end = links.open("main", &view);
    ASSERT_TRUE(std::holds_alternative<int>(end));
    const int page = std::get<int>(end);

    // Both frames are sent the way the page would send them, with sequence 1 and no descriptors.
    for (const char* name : {"library_open", "library_read"}) {
        auto frame = encode_frame(FrameKind::Call, 1, call_params(name, "{}", -1), nullptr);
        ASSERT_EQ(send_frame(page, std::get<OutFrame>(frame), true), SendResult::Sent);
    }
    ASSERT_TRUE(seen.wait([&] { return seen.names.size() == 2; }));
    EXPECT_EQ(seen.names, (std::vector<std::string>{"library_open", "library_read"}));
    EXPECT_TRUE(seen.off_the_caller_thread);
    std::shared_ptr<PageLink> link;
    {
        // opened is written by the link thread, so it is copied under the lock.
        std::lock_guard lock(seen.mutex);
        link = opened;
    }
    EXPECT_EQ(link->label(), "main");

    // Far more than the socket holds, while the page reads nothing: the writer still finishes.
    const int count = 300;
    std::thread writer([&] {
        // Each message is about 20 KB, so the 300 come to some 6 MB, and the join returns while
        // the page reads nothing.
        for (int i = 0; i < count; ++i) link->send_channel(7, "[" + std::to_string(i) + ",\"" + std::string(20'000, 'x') + "\"]");
    });
    writer.join();
    // A cancelled call's messages are dropped, even behind a queue.
    std::atomic<bool> cancelled{true};
    link->send_channel(7, "[\"late\"]", &cancelled);
    // Then every message arrives, in the order sent.
    std::string scratch;
    // Each frame carries the channel, the JSON text and a handle. Comparing only the leading index
    // proves the order.
    for (int i = 0; i < count; ++i) {
        auto got = next_frame(page, scratch);
        ASSERT_TRUE(std::holds_alternative<Frame>(got)) << i;
        gint64 channel = 0;
        const char* json = nullptr;
        gint32 handle = -1;
        g_variant_get(std::get<Frame>(got).params.get(), "(x&sh)", &channel, &json, &handle);
        EXPECT_EQ(channel, 7);
        ASSERT_EQ(std::string(json).substr(0, 2 + std::to_string(i).size()), "[" + std::to_string(i) + ",") << i;
    }
    // After the 300 messages nothing is pending, so the cancelled message was never sent.
    EXPECT_TRUE(std::holds_alternative<std::nullopt_t>(receive_frame(page, scratch)));

    // The window goes: its links close, and the page sees its end.
    links.close(&view);
    // close is keyed by the same view address given to open, and the closed callback gets that
    // link's id.
    ASSERT_TRUE(seen.wait([&] { return seen.closed.size() == 1; }));
    EXPECT_EQ(seen.closed[0], link->id());
    auto last = next_frame(page, scratch);
    ASSERT_TRUE(std::holds_alternative<std::string>(last));
    EXPECT_EQ(std::get<std::string>(last), "closed");
    // The test owns the page end and closes it itself.
    close(page);
}

}  // namespace
}  // namespace trellune::testing
