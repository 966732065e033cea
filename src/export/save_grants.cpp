#include "save_grants.hpp"

#include <variant>

#include "src/common/atomic_write.hpp"
#include "src/library/library_names.hpp"

namespace trellune {
namespace {

// One spelling per path: "/a//b/./c/" and "/a/b/c" are the same. ".." parts stay, so a path can
// match a grant only when it names the granted place word for word.
std::string comparable(const std::string& path) {
    std::string out = !path.empty() && path.front() == '/' ? "/" : "";
    size_t start = 0;
    bool first = true;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view part(path.data() + start, end - start);
        if (!part.empty() && part != ".") {
            if (!first) out += '/';
            out += part;
            first = false;
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

void SaveGrants::grant(std::string path) {
    std::lock_guard lock(mutex_);
    paths_.insert(comparable(path));
}

bool SaveGrants::take(const std::string& path) {
    std::lock_guard lock(mutex_);
    return paths_.erase(comparable(path)) > 0;
}

Reply write_document(SaveGrants& grants, const Call& call) {
    auto it = call.headers.find("path");
    if (it == call.headers.end() || !library::is_header_text(it->second)) return Reply::error("missing path");
    auto decoded = library::percent_decode(it->second);
    if (!std::holds_alternative<std::string>(decoded)) return Reply::error("missing path");
    const std::string& path = std::get<std::string>(decoded);
    // A call that carries JSON arguments came through the JSON path, not as raw bytes.
    if (!call.args.empty()) return Reply::error("expected raw bytes");
    if (!grants.take(path)) return Reply::error("not a file chosen in the save panel: " + path);
    if (auto err = write_atomic(path, call.bytes())) return Reply::error(err->message);
    return Reply::success();
}

}  // namespace trellune
