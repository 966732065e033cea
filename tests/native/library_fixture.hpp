// A throw-away data folder and short ways to call the library commands on it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "src/common/reply.hpp"
#include "src/library/library_commands.hpp"

namespace trellune::testing {

namespace fs = std::filesystem;

// A fresh folder under /tmp, removed with everything inside it afterwards.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "trellune-lib-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// What the page sees of a reply: the result, or the error text prefixed with "error: ".
inline std::string text_of(const Reply& r) {
    if (r.ok) return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
    return "error: " + (r.value.is_string() ? r.value.get<std::string>() : r.value.dump());
}

class LibraryTest : public ::testing::Test {
protected:
    fs::path data() const { return dir_.path(); }
    fs::path lib() const { return dir_.path() / "Library"; }
    fs::path maps() const { return lib() / "Maps"; }
    fs::path trash() const { return lib() / "Trash"; }

    Reply call(const std::string& name, Json args = Json::object()) {
        Call c;
        c.name = name;
        c.args = std::move(args);
        return library::run_command(data(), c);
    }
    std::string run(const std::string& name, Json args = Json::object()) { return text_of(call(name, std::move(args))); }

    Reply write_call(const std::map<std::string, std::string>& headers, const std::string& body) {
        Call c;
        c.name = "library_write";
        c.headers = headers;
        c.body = body;
        return library::run_command(data(), c);
    }
    // Saves (or creates) a map through library_write; "ok" or the error text.
    std::string write(const std::string& id, const std::string& dir, const std::string& body, bool create = false) {
        Reply r = write_call({{"id", id}, {"dir", dir}, {"create", create ? "1" : "0"}}, body);
        return r.ok ? "ok" : text_of(r);
    }
    // Creates the library folders as the first start does.
    void open() { ASSERT_TRUE(call("library_open").ok); }

    TempDir dir_;
};

}  // namespace trellune::testing
