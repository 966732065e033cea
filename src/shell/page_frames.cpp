/*
 * Carries calls, answers and channel messages over the page link. encode_frame turns each message
 * into a header plus a serialised GVariant. send_frame writes that and its descriptors as one
 * socket packet, and receive_frame reads one packet back into a Frame. A message too large for a
 * packet travels as a memory file: it is appended as the last descriptor and in_file is set, and
 * the reader takes that last descriptor as the body. The header's kind picks the variant type on
 * both ends.
 */
#include "page_frames.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "src/common/shared_bytes.hpp"
#include "src/shell/page_messages.hpp"

namespace trellune {
namespace {

// Sixteen bytes with no padding (two 32-bit fields, then a 64-bit one), copied raw to the start of
// every packet.
struct Header {
    uint32_t kind;
    uint32_t in_file;  // 1: the message is the last descriptor's memory file, not the packet's rest
    uint64_t seq;
};

// A packet's largest size: a call's inline body (below the memory-file threshold) with its name and
// headers fits, and so does any small answer; the socket's default buffer holds a few.
constexpr size_t kMaxPacket = kSharedBytesThreshold + 32u * 1024u;
// Sets the size of the receive control buffer: a packet carrying more descriptors than this sets
// MSG_CTRUNC and is rejected.
constexpr size_t kMaxFds = 4;

// Unknown kinds yield nullptr, which receive_frame treats as a malformed frame.
const GVariantType* format_of(FrameKind kind) {
    switch (kind) {
        case FrameKind::Call: return G_VARIANT_TYPE(kCallFormat);
        case FrameKind::Answer: return G_VARIANT_TYPE(kAnswerFormat);
        case FrameKind::Channel: return G_VARIANT_TYPE(kChannelFormat);
    }
    return nullptr;
}

// Reads errno, so it must be called right after the system call that failed.
std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::variant<OutFrame, std::string> encode_frame(FrameKind kind, uint64_t seq, GVariant* params, GUnixFDList* fds) {
    // Sinks a floating params, so a freshly built variant from the caller is owned and released
    // here.
    GVariantPtr message(g_variant_ref_sink(params));
    const size_t size = g_variant_get_size(message.get());
    OutFrame out;
    out.fds.reset(g_unix_fd_list_new());
    if (fds) {
        // g_unix_fd_list_get returns a duplicate, which append duplicates again, so each copy
        // taken here is closed; the caller's list keeps its own.
        for (int i = 0; i < g_unix_fd_list_get_length(fds); ++i) {
            const int fd = g_unix_fd_list_get(fds, i, nullptr);
            if (fd < 0 || g_unix_fd_list_append(out.fds.get(), fd, nullptr) < 0) {
                if (fd >= 0) close(fd);
                return std::string("could not pass a descriptor along");
            }
            close(fd);
        }
    }
    Header header{static_cast<uint32_t>(kind), 0, seq};
    // With the 16-byte header, a message of kMaxPacket - 15 bytes or more no longer fits one
    // packet and goes as a memory file.
    if (sizeof header + size > kMaxPacket) {
        std::string data(size, '\0');
        g_variant_store(message.get(), data.data());
        auto shared = SharedBytes::create(data, true);
        if (auto* err = std::get_if<std::string>(&shared)) return *err;
        if (g_unix_fd_list_append(out.fds.get(), std::get<SharedBytes>(shared).fd(), nullptr) < 0) {
            return std::string("could not pass a descriptor along");
        }
        header.in_file = 1;
        // The packet carries only the header; the file is the last descriptor, after any the
        // caller passed, which is where receive_frame looks for it.
        out.bytes.assign(reinterpret_cast<const char*>(&header), sizeof header);
        return out;
    }
    out.bytes.resize(sizeof header + size);
    std::memcpy(out.bytes.data(), &header, sizeof header);
    g_variant_store(message.get(), out.bytes.data() + sizeof header);
    return out;
}

SendResult send_frame(int socket, const OutFrame& frame, bool block) {
    iovec iov{const_cast<char*>(frame.bytes.data()), frame.bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    gint count = 0;
    const gint* fds = frame.fds ? g_unix_fd_list_peek_fds(frame.fds.get(), &count) : nullptr;
    std::vector<char> control;
    if (count > 0) {
        control.resize(CMSG_SPACE(sizeof(int) * static_cast<size_t>(count)));
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * static_cast<size_t>(count));
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * static_cast<size_t>(count));
    }
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a signal; without block, a
    // full socket reports WouldBlock rather than waiting.
    const int flags = MSG_NOSIGNAL | (block ? 0 : MSG_DONTWAIT);
    for (;;) {
        if (sendmsg(socket, &msg, flags) >= 0) return SendResult::Sent;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return SendResult::WouldBlock;
        return SendResult::Failed;
    }
}

std::variant<std::nullopt_t, Frame, std::string> receive_frame(int socket, std::string& scratch) {
    // The scratch buffer is grown once and reused; the body is copied out below, so the next read
    // may overwrite it.
    if (scratch.size() < kMaxPacket) scratch.resize(kMaxPacket);
    std::string& data = scratch;
    iovec iov{data.data(), kMaxPacket};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = recvmsg(socket, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    if (n < 0) return failure("could not read from the page link");
    if (n == 0) return std::string("closed");
    // Every descriptor that came is owned from here on, whatever else is wrong with the frame.
    GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
    std::vector<int> received;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            received.push_back(fd);
        }
    }
    auto close_received = [&] { for (int fd : received) close(fd); };
    // MSG_TRUNC means the packet was longer than kMaxPacket, and MSG_CTRUNC means more descriptors
    // came than the control buffer holds; either way the frame is dropped and its descriptors
    // closed.
    if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
        close_received();
        return std::string("a frame of the page link was cut short");
    }
    Header header{};
    const GVariantType* type = nullptr;
    if (static_cast<size_t>(n) >= sizeof header) {
        std::memcpy(&header, data.data(), sizeof header);
        type = format_of(static_cast<FrameKind>(header.kind));
    }
    // A packet shorter than the header also leaves type null; an in_file header with no descriptor
    // has no body to read.
    if (!type || (header.in_file && received.empty())) {
        close_received();
        return std::string("a frame of the page link is malformed");
    }
    std::string body;
    if (header.in_file) {
        // The memory file is taken off the list, so only the sender's other descriptors are passed
        // on with the frame.
        auto adopted = SharedBytes::adopt(received.back(), true);
        received.pop_back();
        auto* file = std::get_if<SharedBytes>(&adopted);
        if (!file) {
            close_received();
            return std::get<std::string>(adopted);
        }
        body.resize(file->size());
        if (auto err = file->read_into(body.data())) {
            close_received();
            return *err;
        }
    } else {
        body.assign(data, sizeof header, static_cast<size_t>(n) - sizeof header);
    }
    // If the list refuses any descriptor, the whole frame fails and every received descriptor is
    // closed.
    for (int fd : received) {
        if (g_unix_fd_list_append(fds.get(), fd, nullptr) < 0) {
            close_received();
            return std::string("a frame of the page link is malformed");
        }
    }
    close_received();  // the list holds its own copies
    auto owned = std::make_unique<std::string>(std::move(body));
    // The GBytes takes over the string through its free function; release comes only after it
    // exists, so the string is freed exactly once.
    GBytesPtr bytes(g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); },
                                               owned.get()));
    owned.release();
    Frame frame;
    frame.kind = static_cast<FrameKind>(header.kind);
    frame.seq = header.seq;
    // GVariant reads untrusted serialised data safely: a malformed message reads as default values.
    frame.params.reset(g_variant_ref_sink(g_variant_new_from_bytes(type, bytes.get(), FALSE)));
    frame.fds = std::move(fds);
    return frame;
}

}  // namespace trellune
