/*
 * Reads a ByteSource either as one in-memory view or as a file read with pread into one stack
 * buffer, handing each piece in order to a callback. read_all collects the pieces into one string.
 */
#include "byte_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace trellune {
namespace {

std::string read_failure() { return std::string("could not read the body: ") + std::strerror(errno); }

}  // namespace

ByteSource ByteSource::file(int fd, size_t size) {
    ByteSource s;
    s.fd_ = fd;
    s.size_ = size;
    return s;
}

std::optional<std::string> ByteSource::each_piece(const std::function<bool(std::string_view)>& piece) const {
    if (fd_ < 0) {
        // A memory source is delivered in one call, or in none when it is empty, and the
        // callback's answer is ignored.
        if (!memory_.empty()) piece(memory_);
        return std::nullopt;
    }
    // On the worker's stack, which the same thread reuses call after call.
    char buffer[kPiece];
    size_t offset = 0;
    while (offset < size_) {
        // pread reads at explicit offsets, so the descriptor's own position never moves. A size of
        // 600 KiB gives pieces of 256, 256 and 88 KiB.
        const ssize_t n = pread(fd_, buffer, std::min(kPiece, size_ - offset), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return read_failure();
        if (n == 0) return std::string("could not read the body: it ended early");
        offset += static_cast<size_t>(n);
        // A false answer ends the reading without an error.
        if (!piece(std::string_view(buffer, static_cast<size_t>(n)))) break;
    }
    return std::nullopt;
}

std::optional<std::string> ByteSource::read_all(std::string& out) const {
    out.clear();
    out.reserve(size_);
    return each_piece([&](std::string_view p) {
        out.append(p);
        return true;
    });
}

}  // namespace trellune
