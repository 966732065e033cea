#include "file_read.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace trellune {
namespace fs = std::filesystem;

std::variant<std::string, IoError> read_whole_file(const fs::path& path, std::uintmax_t limit) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return os_error(EISDIR);
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return os_error(errno ? errno : ENOENT);
    const auto size = fs::file_size(path, ec);
    const auto too_large = [limit] {
        IoError e{IoError::Kind::InvalidInput, kFileTooLarge, "The file is larger than " + std::to_string(limit) + " bytes."};
        return e;
    };
    if (limit > 0 && !ec && size > limit) return too_large();
    // Room for the file as it is and one byte more, grown only while a file that grows meanwhile
    // keeps coming (up to one byte past any limit): a small file costs what it holds.
    const std::uintmax_t most = limit > 0 ? limit + 1 : static_cast<std::uintmax_t>(std::string().max_size());
    std::size_t room = static_cast<std::size_t>(std::min<std::uintmax_t>(ec ? 4096 : size + 1, most));
    std::string data;
    std::size_t got = 0;
    for (;;) {
        data.resize(room);
        in.read(data.data() + got, static_cast<std::streamsize>(room - got));
        got += static_cast<std::size_t>(in.gcount());
        if (got < room || room >= most) break;
        room = static_cast<std::size_t>(std::min<std::uintmax_t>(std::uintmax_t{room} * 2, most));
    }
    if (in.bad()) return os_error(EIO);
    data.resize(got);
    if (limit > 0 && data.size() > limit) return too_large();
    return data;
}

std::string read_file_or_empty(const fs::path& path) {
    auto read = read_whole_file(path);
    auto* text = std::get_if<std::string>(&read);
    return text ? std::move(*text) : std::string();
}

}  // namespace trellune
