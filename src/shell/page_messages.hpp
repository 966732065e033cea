// The messages between the application and our extension in the web process, which carry the
// page's calls and the deliveries to the page when the extension is loaded (the ipc:// scheme and
// script evaluation serve otherwise). The page link's frames carry the call, answer and channel
// messages in these same formats. Both sides are built from this one description.
#pragma once

namespace trellune {

// Handed to the extension when the web process starts; it installs itself only for the same text,
// so an extension left from another build never speaks a different language.
inline constexpr const char* kPageProtocol = "trellune-page-1";

// Page → application, answered: one call. Its name, its headers (lower-case names), its body
// inline or as a sealed memory file (index into the message's descriptors, or -1).
inline constexpr const char* kCallMessage = "call";
inline constexpr const char* kCallFormat = "(sa{ss}ayh)";
// The answer: ok, raw (bytes, not JSON), the JSON text, the bytes inline or as a memory file.
inline constexpr const char* kAnswerFormat = "(bbsayh)";

// Page → application: the page's bridge takes deliveries through the extension from now on.
inline constexpr const char* kReadyMessage = "ready";

// Page → application, answered: a page link for this page (page_frames.hpp). The answer holds the
// page's end of it (an index into the message's descriptors), or -1 when the page may not have one;
// its calls then go as messages.
inline constexpr const char* kLinkMessage = "link";
inline constexpr const char* kLinkFormat = "(h)";

// Application → page: messages of a channel (its id, a JSON array of the messages inline or as a
// memory file), and events (the event's name, its JSON payload).
inline constexpr const char* kChannelMessage = "channel";
inline constexpr const char* kChannelFormat = "(xsh)";
inline constexpr const char* kEventMessage = "event";
inline constexpr const char* kEventFormat = "(ss)";

}  // namespace trellune
