// The frames of the page link: a socket of our own between our extension in the web process and a
// thread of the application, so that a call, its answer and a channel's messages never wait for
// either side's main loop to pass them on. A frame is one packet of a sequenced-packet socket: a
// small header, then the message in the same serialised form as the web view's messages
// (page_messages.hpp), with its descriptors riding along. A message too large for one packet goes
// as a sealed memory file instead, so that no size is ever refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <gio/gunixfdlist.h>

#include "src/common/glib_ptr.hpp"

namespace trellune {

enum class FrameKind : uint32_t { Call = 1, Answer = 2, Channel = 3 };

struct GVariantUnref {
    void operator()(GVariant* v) const { if (v) g_variant_unref(v); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// One frame as received: its kind, the call's number (echoed by its answer; 0 for channel
// messages), the message in its kind's format and the descriptors it refers to by index.
struct Frame {
    FrameKind kind = FrameKind::Call;
    uint64_t seq = 0;
    GVariantPtr params;
    GObjectPtr<GUnixFDList> fds;
};

// One frame ready to send, kept whole while the socket is full.
struct OutFrame {
    std::string bytes;
    GObjectPtr<GUnixFDList> fds;
};

// Serialises a message (floating references are sunk); its descriptors come from `fds` (may be null).
std::variant<OutFrame, std::string> encode_frame(FrameKind kind, uint64_t seq, GVariant* params, GUnixFDList* fds);

enum class SendResult { Sent, WouldBlock, Failed };
// Sends one frame; without `block` a full socket answers WouldBlock and nothing is sent.
SendResult send_frame(int socket, const OutFrame& frame, bool block);

// Receives one frame without waiting: nullopt when none is there yet; the text of a failure, or
// "closed" when the other side has gone. `scratch` is the caller's packet buffer, kept between calls.
std::variant<std::nullopt_t, Frame, std::string> receive_frame(int socket, std::string& scratch);

}  // namespace trellune
