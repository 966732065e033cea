// The library commands: one row each, with the arguments the page sends and the body that runs on
// a worker thread against the library in data_dir/"Library". The dispatcher takes its library rows
// from this table.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "src/common/arg_rules.hpp"
#include "src/common/reply.hpp"
#include "src/library/library_fs.hpp"

namespace trellune::library {

// The string arguments of a call, in the order of its row's rules.
using Args = std::vector<std::string>;

// Commands that only look (the listing, reads, the index file, which is replaced whole) run side by
// side; those that test the library and then change it run one at a time, whoever sends them.
enum class Access { Looks, Changes };

struct LibraryCommand {
    const char* name;
    std::span<const ArgRule> args;  // every one a string
    Access access;
    Reply (*run)(const Library& library, const Call& call, const Args& args);
};

// library_write takes call.body and call.headers ("id", "dir" percent-encoded, "create", and
// "answer: object" for {"modified", "kept"} instead of the modified time alone); library_read takes
// "base: 1" for a read the page builds its copy of the map on, and "answer: bytes" for raw bytes.
std::span<const LibraryCommand> commands();

// Runs the library command that `call` names, its arguments checked first.
Reply run_command(const std::filesystem::path& data_dir, const Call& call);

}  // namespace trellune::library
