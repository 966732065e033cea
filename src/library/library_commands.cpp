#include "library_commands.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <string_view>

#include "src/library/folder_commands.hpp"
#include "src/library/library_listing.hpp"
#include "src/library/map_commands.hpp"

namespace trellune::library {
namespace {

// Commands that test the library and then change it (is the identifier free? is the map still
// there?) run one at a time, whoever sends them; the page's own queue is not the only guard. The
// listing and reads only look, and run side by side. One process has one library.
std::shared_mutex& library_lock() {
    static std::shared_mutex lock;
    return lock;
}

Reply answer(const std::optional<IoError>& status) {
    return status ? Reply::error(status->message) : Reply::success();
}

template <class T>
Reply answer(Result<T>& result) {
    return result ? Reply::success(Json(std::move(*result))) : Reply::error(result.error().message);
}

std::optional<std::string> header(const Call& call, const char* name) {
    auto it = call.headers.find(name);
    if (it == call.headers.end()) return std::nullopt;
    return it->second;
}

// library_write: the identifier, folder and creation flag come in headers, the map in the body.
Reply write_command(const Library& lib, const Call& call, const Args&) {
    auto id = header(call, "id");
    if (!id || !is_header_text(*id)) return Reply::error("missing id");
    std::string dir;
    if (auto raw = header(call, "dir"); raw && is_header_text(*raw)) {
        auto decoded = percent_decode(*raw);
        if (auto* err = std::get_if<DecodeError>(&decoded)) {
            return Reply::error(*err == DecodeError::BadEscape ? "bad escape" : "not UTF-8");
        }
        dir = std::move(std::get<std::string>(decoded));
    }
    const bool create = header(call, "create") == std::optional<std::string>("1");
    // A call that carries JSON arguments came through the JSON path, not as raw bytes.
    if (!call.args.empty()) return Reply::error("expected raw bytes");
    auto written = write_map(lib, *id, dir, call.bytes(), create);
    if (!written) return Reply::error(written.error().message);
    const Json modified = std::isfinite(written->modified) ? Json(written->modified) : Json(nullptr);
    // A page that asks for the whole answer ("answer: object") learns of another program's version
    // kept beside the map; the plain answer stays the modified time alone.
    if (header(call, "answer") != std::optional<std::string>("object")) return Reply::success(modified);
    return Reply::success(Json{{"modified", modified}, {"kept", written->kept ? Json(*written->kept) : Json(nullptr)}});
}

Reply read_command(const Library& lib, const Call& call, const Args& a) {
    // A read the page builds on ("base: 1") asks for the text as it was last written by us.
    auto read = read_map(lib, a[0], a[1], header(call, "base") == std::optional<std::string>("1"));
    Reply reply = answer(read);
    // A map's text comes back as raw bytes when the call asks for them ("answer: bytes"): a large map
    // then reaches the page as a buffer to decode in pieces, not as one long JSON string to unescape.
    if (!reply.ok || header(call, "answer") != std::optional<std::string>("bytes")) return reply;
    return Reply::binary(std::move(reply.value.get_ref<std::string&>()));
}

using enum ArgType;
using enum Access;

constexpr ArgRule kText[] = {{"text", String}};
constexpr ArgRule kIdDir[] = {{"id", String}, {"dir", String}};
constexpr ArgRule kDiscard[] = {{"id", String}, {"dir", String}, {"expected", String}};
constexpr ArgRule kMove[] = {{"id", String}, {"from", String}, {"to", String}};
constexpr ArgRule kId[] = {{"id", String}};
constexpr ArgRule kDirName[] = {{"dir", String}, {"name", String}};
constexpr ArgRule kPathName[] = {{"path", String}, {"name", String}};
constexpr ArgRule kPathTo[] = {{"path", String}, {"to", String}};
constexpr ArgRule kPath[] = {{"path", String}};
constexpr ArgRule kTokenPath[] = {{"token", String}, {"path", String}};
constexpr ArgRule kToken[] = {{"token", String}};

// library_write_index replaces its one file atomically and tests nothing first, so it only looks.
const LibraryCommand kCommands[] = {
    {"library_open", {}, Looks, [](const Library& lib, const Call&, const Args&) { auto r = open_library(lib); return answer(r); }},
    {"library_write_index", kText, Looks,
     [](const Library& lib, const Call&, const Args& a) { return answer(write_index(lib, a[0])); }},
    {"library_read", kIdDir, Looks, read_command},
    {"library_write", {}, Changes, write_command},
    {"library_trash", kIdDir, Changes,
     [](const Library& lib, const Call&, const Args& a) { return answer(trash_map(lib, a[0], a[1])); }},
    {"library_restore", kIdDir, Changes,
     [](const Library& lib, const Call&, const Args& a) { return answer(restore_map(lib, a[0], a[1])); }},
    {"library_discard", kDiscard, Changes,
     [](const Library& lib, const Call&, const Args& a) { return answer(discard_map(lib, a[0], a[1], a[2])); }},
    {"library_move", kMove, Changes,
     [](const Library& lib, const Call&, const Args& a) { return answer(move_map(lib, a[0], a[1], a[2])); }},
    {"library_purge", kId, Changes, [](const Library& lib, const Call&, const Args& a) { return answer(purge_map(lib, a[0])); }},
    {"library_empty_trash", {}, Changes, [](const Library& lib, const Call&, const Args&) { return answer(empty_trash(lib)); }},
    {"library_folder_create", kDirName, Changes,
     [](const Library& lib, const Call&, const Args& a) { auto r = create_folder(lib, a[0], a[1]); return answer(r); }},
    {"library_folder_rename", kPathName, Changes,
     [](const Library& lib, const Call&, const Args& a) { auto r = rename_folder(lib, a[0], a[1]); return answer(r); }},
    {"library_folder_move", kPathTo, Changes,
     [](const Library& lib, const Call&, const Args& a) { auto r = move_folder(lib, a[0], a[1]); return answer(r); }},
    {"library_folder_trash", kPath, Changes,
     [](const Library& lib, const Call&, const Args& a) { auto r = trash_folder(lib, a[0]); return answer(r); }},
    {"library_folder_restore", kTokenPath, Changes,
     [](const Library& lib, const Call&, const Args& a) { auto r = restore_folder(lib, a[0], a[1]); return answer(r); }},
    {"library_folder_purge", kToken, Changes,
     [](const Library& lib, const Call&, const Args& a) { return answer(purge_folder(lib, a[0])); }},
};

}  // namespace

std::span<const LibraryCommand> commands() { return kCommands; }

Reply run_command(const std::filesystem::path& data_dir, const Call& call) {
    const auto row = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const LibraryCommand& c) { return call.name == c.name; });
    if (row == std::end(kCommands)) return Reply::error("unknown command: " + call.name);
    // The dispatcher checks the arguments before it calls; a direct caller gets the same refusal.
    // library_write takes no JSON arguments: its values come in headers, its map in the body.
    if (auto err = check_arguments(row->name, row->args, call.args)) return Reply::error(*err);
    Args args;
    for (const ArgRule& rule : row->args) args.push_back(call.args[rule.key].get<std::string>());
    if (data_dir.empty()) return Reply::error("no application data folder");
    if (row->access == Looks) {
        std::shared_lock looking(library_lock());
        return row->run(Library(data_dir / "Library"), call, args);
    }
    std::unique_lock changing(library_lock());
    return row->run(Library(data_dir / "Library"), call, args);
}

}  // namespace trellune::library
