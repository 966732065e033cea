// Bytes handed between the application and its web process as a memory file: the sender fills it
// once and passes its descriptor along with a message, and the receiver reads it where it needs
// the bytes. A map of many megabytes then crosses between the processes without the message
// channel copying it again. Bytes the web process sends are sealed against change before the
// application reads them, so what it checks is what it writes.
//
// The bytes go in and out through a small buffer of our own, not straight between the file and
// the caller's memory: the web engine's new buffers lie in memory that the kernel copies from and to
// slowly (on a busy machine a write of 10 MB straight from a page's buffer took about 100 ms, through
// a 64 KiB buffer about 6 ms; 1 MB 10 ms against 0.5 ms). A buffer the page has filled before has
// its pages in place, and is read into directly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace trellune {

class SharedBytes {
public:
    // A new memory file holding `bytes`; sealed against any change when `seal` is set.
    static std::variant<SharedBytes, std::string> create(std::string_view bytes, bool seal);
    // Takes over the memory file `fd`. With `require_seal`, a file that its sender can still change
    // is refused.
    static std::variant<SharedBytes, std::string> adopt(int fd, bool require_seal);

    SharedBytes(SharedBytes&& other) noexcept;
    SharedBytes& operator=(SharedBytes&& other) noexcept;
    SharedBytes(const SharedBytes&) = delete;
    SharedBytes& operator=(const SharedBytes&) = delete;
    ~SharedBytes();

    int fd() const { return fd_; }
    size_t size() const { return size_; }
    // Copies every byte to `out` (room for size() bytes); the text of a failure.
    std::optional<std::string> read_into(char* out) const;
    // The same without the staging buffer: for memory whose pages are already there (a buffer the
    // page has used before), where the kernel's copy costs no more than our own.
    std::optional<std::string> read_direct(char* out) const;

private:
    SharedBytes() = default;
    // The one read of every byte to `out`, through the staging buffer or straight.
    std::optional<std::string> read_all(char* out, bool staged) const;
    int fd_ = -1;
    size_t size_ = 0;
};

// Bodies at least this large travel as a memory file; smaller ones inside the message itself.
inline constexpr size_t kSharedBytesThreshold = 64u * 1024u;

}  // namespace trellune
