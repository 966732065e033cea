/*
 * Owns a memory file holding a copy of some bytes. create fills a new file through a stack buffer
 * and can seal it. adopt takes over a received descriptor, checks its seals if asked, and records
 * its size. The read methods copy the whole content out with pread. An object owns its descriptor
 * alone: a move hands it over and leaves -1 behind, and the destructor closes it.
 */
#include "shared_bytes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trellune {
namespace {

// With F_SEAL_SEAL among them, no seal can be added or removed afterwards, and adopt insists on
// all four.
constexpr int kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// The staging buffer's size: small enough for any thread's stack, large enough that a system call
// per piece costs little beside the copy.
constexpr size_t kStage = 64u * 1024u;

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

SharedBytes::SharedBytes(SharedBytes&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

// The old descriptor moves into gone and is closed when this block ends; the self check keeps an
// object from closing its own file.
SharedBytes& SharedBytes::operator=(SharedBytes&& other) noexcept {
    if (this != &other) {
        SharedBytes gone(std::move(*this));
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SharedBytes::~SharedBytes() {
    if (fd_ >= 0) close(fd_);
}

// On each early failure return, out's destructor closes the half-built file.
std::variant<SharedBytes, std::string> SharedBytes::create(std::string_view bytes, bool seal) {
    SharedBytes out;
    // MFD_ALLOW_SEALING is needed for F_ADD_SEALS later; MFD_CLOEXEC keeps the file out of child
    // processes.
    out.fd_ = memfd_create("trellune-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (out.fd_ < 0) return failure("could not create a memory file");
    // write() rather than a mapping: the kernel fills the pages as it allocates them.
    char stage[kStage];
    size_t done = 0;
    while (done < bytes.size()) {
        // Example: 150 KiB go out in pieces of 64, 64 and 22 KiB.
        const size_t piece = std::min(kStage, bytes.size() - done);
        std::memcpy(stage, bytes.data() + done, piece);
        size_t written = 0;
        while (written < piece) {
            // A short write is continued from where it stopped, and an interrupted one is retried.
            const ssize_t n = write(out.fd_, stage + written, piece - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                return failure("could not fill a memory file");
            }
            written += static_cast<size_t>(n);
        }
        done += piece;
    }
    out.size_ = done;
    if (seal && fcntl(out.fd_, F_ADD_SEALS, kSeals) != 0) return failure("could not seal a memory file");
    return out;
}

std::variant<SharedBytes, std::string> SharedBytes::adopt(int fd, bool require_seal) {
    SharedBytes out;
    // Owned from the start, so a refused descriptor is closed when out goes away on the error
    // return.
    out.fd_ = fd;
    if (require_seal) {
        const int seals = fcntl(fd, F_GET_SEALS);
        if (seals < 0 || (seals & kSeals) != kSeals) return std::string("its memory file is not sealed");
    }
    struct stat st{};
    if (fstat(fd, &st) != 0) return failure("could not read a memory file");
    // The size at adoption; without the seal check, the sender could still change the file
    // afterwards.
    out.size_ = static_cast<size_t>(st.st_size);
    return out;
}

std::optional<std::string> SharedBytes::read_into(char* out) const { return read_all(out, true); }

std::optional<std::string> SharedBytes::read_direct(char* out) const { return read_all(out, false); }

std::optional<std::string> SharedBytes::read_all(char* out, bool staged) const {
    char stage[kStage];
    size_t done = 0;
    while (done < size_) {
        char* to = staged ? stage : out + done;
        // pread leaves the descriptor's shared offset alone, so every read starts from byte 0
        // regardless of earlier reads.
        const ssize_t n = pread(fd_, to, staged ? std::min(kStage, size_ - done) : size_ - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure("could not read a memory file");
        // The file now holds fewer bytes than the size recorded at creation or adoption.
        if (n == 0) return std::string("a memory file ended early");
        if (staged) std::memcpy(out + done, stage, static_cast<size_t>(n));
        done += static_cast<size_t>(n);
    }
    return std::nullopt;
}

}  // namespace trellune
