// The one way native code reads a whole file: the file's bytes, or the operating system's failure.
// With a limit, a larger file is refused before any byte is read, and a file that grows meanwhile
// stops being read one byte past the limit, so an oversized file never fills the memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "src/common/atomic_write.hpp"

namespace trellune {

// Refusals of a read with a limit carry this number (the file is too large for the reader).
inline constexpr int kFileTooLarge = EFBIG;

// A directory is refused as "Is a directory (os error 21)"; limit 0 reads any size.
std::variant<std::string, IoError> read_whole_file(const std::filesystem::path& path, std::uintmax_t limit = 0);

// The file's text, or empty when it cannot be read: for the small files whose absence means
// "nothing stored yet" (settings, window geometry, store files).
std::string read_file_or_empty(const std::filesystem::path& path);

}  // namespace trellune
