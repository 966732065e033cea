// The bytes a command writes, read in order a piece at a time: bytes in memory, or a file (the
// memory file a map arrives in from the web process). A file is read through one small buffer that
// stays warm instead of being mapped or copied whole into fresh memory: touching megabytes of new
// pages costs several times the copy itself, so a map is never laid out in our memory at all.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trellune {

class ByteSource {
public:
    // A file is read this much at a time: large enough that a write per piece costs little beside
    // the copy, small enough for a worker's stack.
    static constexpr size_t kPiece = 256u * 1024u;

    ByteSource(std::string_view bytes) : memory_(bytes), size_(bytes.size()) {}            // NOLINT: implicit
    ByteSource(const std::string& bytes) : ByteSource(std::string_view(bytes)) {}          // NOLINT: implicit
    ByteSource(const char* bytes) : ByteSource(std::string_view(bytes)) {}                 // NOLINT: implicit
    // The first `size` bytes of the open file `fd`, which the caller keeps open and unchanged.
    static ByteSource file(int fd, size_t size);

    size_t size() const { return size_; }
    // Calls `piece` with each piece in order until it answers false. The text of a read failure.
    std::optional<std::string> each_piece(const std::function<bool(std::string_view)>& piece) const;
    // The whole, in memory (for a body that must be parsed at once).
    std::optional<std::string> read_all(std::string& out) const;

private:
    ByteSource() = default;
    std::string_view memory_;
    int fd_ = -1;
    size_t size_ = 0;
};

}  // namespace trellune
