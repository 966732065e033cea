#include "library_commands.hpp"

#include <cmath>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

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

bool only_looks(std::string_view command) {
    // library_write_index replaces its one file atomically and tests nothing first.
    return command == "library_open" || command == "library_read" || command == "library_write_index";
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
Reply write_command(const std::filesystem::path& data_dir, const Call& call) {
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
    if (data_dir.empty()) return Reply::error("no application data folder");
    Library lib(data_dir / "Library");
    std::unique_lock changing(library_lock());
    auto written = write_map(lib, *id, dir, call.bytes(), create);
    if (!written) return Reply::error(written.error().message);
    const Json modified = std::isfinite(written->modified) ? Json(written->modified) : Json(nullptr);
    // A page that asks for the whole answer ("answer: object") learns of another program's version
    // kept beside the map; the plain answer stays the modified time alone.
    if (header(call, "answer") != std::optional<std::string>("object")) return Reply::success(modified);
    return Reply::success(Json{{"modified", modified}, {"kept", written->kept ? Json(*written->kept) : Json(nullptr)}});
}

using Args = std::vector<std::string>;

// A command's argument keys, in the order it reads them, and its body.
struct Command {
    std::vector<const char*> keys;
    std::function<Reply(const Library&, const Args&)> run;
};

const std::unordered_map<std::string_view, Command>& commands() {
    static const std::unordered_map<std::string_view, Command> table{
        {"library_open", {{}, [](const Library& lib, const Args&) { auto r = open_library(lib); return answer(r); }}},
        {"library_write_index",
         {{"text"}, [](const Library& lib, const Args& a) { return answer(write_index(lib, a[0])); }}},
        {"library_read", {{"id", "dir"}, [](const Library& lib, const Args& a) {
                              auto r = read_map(lib, a[0], a[1], a.size() > 2 && a[2] == "1");
                              return answer(r);
                          }}},
        {"library_trash", {{"id", "dir"}, [](const Library& lib, const Args& a) { return answer(trash_map(lib, a[0], a[1])); }}},
        {"library_restore",
         {{"id", "dir"}, [](const Library& lib, const Args& a) { return answer(restore_map(lib, a[0], a[1])); }}},
        {"library_discard", {{"id", "dir", "expected"}, [](const Library& lib, const Args& a) {
                                 return answer(discard_map(lib, a[0], a[1], a[2]));
                             }}},
        {"library_move", {{"id", "from", "to"}, [](const Library& lib, const Args& a) {
                              return answer(move_map(lib, a[0], a[1], a[2]));
                          }}},
        {"library_purge", {{"id"}, [](const Library& lib, const Args& a) { return answer(purge_map(lib, a[0])); }}},
        {"library_empty_trash", {{}, [](const Library& lib, const Args&) { return answer(empty_trash(lib)); }}},
        {"library_folder_create", {{"dir", "name"}, [](const Library& lib, const Args& a) {
                                       auto r = create_folder(lib, a[0], a[1]);
                                       return answer(r);
                                   }}},
        {"library_folder_rename", {{"path", "name"}, [](const Library& lib, const Args& a) {
                                       auto r = rename_folder(lib, a[0], a[1]);
                                       return answer(r);
                                   }}},
        {"library_folder_move", {{"path", "to"}, [](const Library& lib, const Args& a) {
                                     auto r = move_folder(lib, a[0], a[1]);
                                     return answer(r);
                                 }}},
        {"library_folder_trash",
         {{"path"}, [](const Library& lib, const Args& a) { auto r = trash_folder(lib, a[0]); return answer(r); }}},
        {"library_folder_restore", {{"token", "path"}, [](const Library& lib, const Args& a) {
                                        auto r = restore_folder(lib, a[0], a[1]);
                                        return answer(r);
                                    }}},
        {"library_folder_purge",
         {{"token"}, [](const Library& lib, const Args& a) { return answer(purge_folder(lib, a[0])); }}},
    };
    return table;
}

// A map's text comes back as raw bytes when the call asks for them ("answer: bytes"): a large map
// then reaches the page as a buffer to decode in pieces, not as one long JSON string to unescape.
Reply as_asked(const Call& call, Reply reply) {
    if (!reply.ok || call.name != "library_read" || header(call, "answer") != std::optional<std::string>("bytes")) return reply;
    return Reply::binary(std::move(reply.value.get_ref<std::string&>()));
}

}  // namespace

Reply run_command(const std::filesystem::path& data_dir, const Call& call) {
    if (call.name == "library_write") return write_command(data_dir, call);
    auto it = commands().find(call.name);
    if (it == commands().end()) return Reply::error("unknown command: " + call.name);
    // The dispatcher checks the arguments before it calls; a direct caller gets the same refusal.
    Args args;
    for (const char* key : it->second.keys) {
        auto arg = call.args.is_object() ? call.args.find(key) : call.args.end();
        if (arg == call.args.end() || !arg->is_string()) {
            return Reply::error("invalid args `" + std::string(key) + "` for command `" + call.name + "`");
        }
        args.push_back(arg->get<std::string>());
    }
    // A read the page builds on ("base: 1") rides along after the arguments.
    if (call.name == "library_read") args.push_back(header(call, "base").value_or(""));
    if (data_dir.empty()) return Reply::error("no application data folder");
    if (only_looks(call.name)) {
        std::shared_lock looking(library_lock());
        return as_asked(call, it->second.run(Library(data_dir / "Library"), args));
    }
    std::unique_lock changing(library_lock());
    return it->second.run(Library(data_dir / "Library"), args);
}

}  // namespace trellune::library
