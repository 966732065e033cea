// The shell's pure parts: the command table and argument checks, the file scope, links, the store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "config/app_config.hpp"
#include "src/lib/dispatcher.hpp"
#include "src/lib/shell_commands.hpp"
#include "src/shell/assets.hpp"
#include "src/shell/file_scope.hpp"
#include "src/shell/kv_store.hpp"
#include "src/shell/shell_ops.hpp"

namespace fs = std::filesystem;
using namespace trellune;

namespace {

// A unique folder made by mkdtemp, removed with everything in it when the object is destroyed.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "trellune-test-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

}  // namespace

// Seven run inline; the key commands run as tasks because a keyring call can wait on its unlock prompt.
TEST(CommandTable, HoldsThe37CommandsSevenOfThemInline) {
    auto table = command_table();
    // Every name must lead back through find_command to its own entry, so a name used by two
    // entries would fail; names run from 7 to 22 bytes.
    ASSERT_EQ(table.size(), 37u);
    int inline_count = 0;
    for (const auto& c : table) {
        if (c.mode == RunMode::Inline) ++inline_count;
        EXPECT_EQ(find_command(c.name), &c);
        const auto len = std::string_view(c.name).size();
        EXPECT_GE(len, 7u);
        EXPECT_LE(len, 22u);
    }
    EXPECT_EQ(inline_count, 7);
}

TEST(CommandTable, MatchesNamesByteForByte) {
    // Lookup is exact: a change of case, a trailing space, a prefix, a longer name, an empty name
    // and a plugin-style name all find nothing.
    for (const char* name : {"Settings_path", "settings_path ", "settings_pat", "library_writes", "", "plugin:fs|read_file"}) {
        EXPECT_EQ(find_command(name), nullptr) << name;
    }
}

TEST(CommandTable, ChecksArgumentsBeforeAnyBody) {
    const CommandEntry* cancel = find_command("ai_cancel");
    const CommandEntry* move = find_command("library_move");
    const CommandEntry* request = find_command("ai_request");
    struct Case {
        const CommandEntry* command;
        Json args;
        // Only a substring of the message is matched, so some rows check just which key and
        // command the error names.
        const char* error;  // substring, or nullptr when accepted
    } cases[] = {
        {cancel, {{"id", 3}}, nullptr},
        {cancel, {{"id", -1}}, "invalid args `id` for command `ai_cancel`: expected a non-negative integer"},
        {cancel, {{"id", 1.5}}, "`id` for command `ai_cancel`"},
        {cancel, {{"id", "3"}}, "`id` for command `ai_cancel`"},
        {cancel, Json::object(), "invalid args `id` for command `ai_cancel`: missing required key"},
        {move, {{"id", "a"}, {"from", ""}, {"to", "x"}}, nullptr},
        {move, {{"id", "a"}, {"to", "x"}}, "invalid args `from` for command `library_move`: missing required key"},
        {move, {{"id", 7}, {"from", 1}}, "`id` for command `library_move`"},
        {request, {{"req", Json::object()}, {"onEvent", {{"__channel", 4}}}}, nullptr},
        {request, {{"req", Json::object()}, {"onEvent", 4}}, "`onEvent`"},
    };
    for (const auto& c : cases) {
        auto err = check_arguments(*c.command, c.args);
        if (!c.error) {
            // value_or keeps the message printable when no error is returned.
            EXPECT_FALSE(err) << c.args.dump() << ": " << err.value_or("");
        } else {
            ASSERT_TRUE(err) << c.args.dump();
            EXPECT_NE(err->find(c.error), std::string::npos) << *err;
        }
    }
}

TEST(FileScope, AllowsTheApplicationFoldersAndGrantedFilesOnly) {
    TempDir t;
    const fs::path data = t.path / "data", elsewhere = t.path / "elsewhere";
    fs::create_directories(data);
    fs::create_directories(elsewhere);
    write(data / "in.txt", "in");
    write(elsewhere / "out.txt", "out");
    write(elsewhere / "granted.txt", "granted");
    fs::create_symlink(elsewhere / "out.txt", data / "link-out.txt");
    fs::create_directory_symlink(elsewhere, data / "dir-link");

    // Only data is a root; one file from elsewhere is granted by name.
    FileScope scope({data});
    scope.allow_file(elsewhere / "granted.txt");
    EXPECT_TRUE(std::holds_alternative<fs::path>(scope.check((data / "in.txt").string())));
    // A path that does not exist yet under the root is allowed, so check does not require the file
    // to exist.
    EXPECT_TRUE(std::holds_alternative<fs::path>(scope.check((data / "new" / "deeper").string())));
    EXPECT_TRUE(std::holds_alternative<fs::path>(scope.check((elsewhere / "granted.txt").string())));
    // Refused: a file outside, a link inside data that points outside, a path through a folder
    // link, a ".." path even though it resolves inside the test folder, a relative path, and an
    // empty one.
    for (const fs::path& p : {elsewhere / "out.txt", data / "link-out.txt", data / "dir-link" / "out.txt",
                              data / ".." / "elsewhere" / "out.txt", fs::path("relative.txt"), fs::path("")}) {
        auto r = scope.check(p.string());
        EXPECT_TRUE(std::holds_alternative<std::string>(r)) << p;
    }
    // The refusal of a ".." path quotes "..".
    EXPECT_NE(std::get<std::string>(scope.check((data / ".." / "x").string())).find("\"..\""), std::string::npos);
    // A granted folder never opens what is inside it.
    scope.allow_file(elsewhere);
    EXPECT_TRUE(std::holds_alternative<std::string>(scope.check((elsewhere / "out.txt").string())));
}

TEST(OpenLink, OpensOnlyWebAndMailLinks) {
    std::vector<std::string> launched;
    // Records every URL handed to the launcher and reports success.
    auto launcher = [&](const std::string& u) {
        launched.push_back(u);
        return true;
    };
    struct Case {
        const char* url;
        const char* error;
    } cases[] = {
        {"https://example.com/a?b=c", nullptr},
        {"HTTP://EXAMPLE.COM", nullptr},
        {"mailto:someone@example.com", nullptr},
        {"ftp://example.com", "not a web or mail link: ftp://example.com"},
        {"javascript:alert(1)", "not a web or mail link: javascript:alert(1)"},
        {"file:///etc/passwd", "not a web or mail link: file:///etc/passwd"},
        {":nothing", "not a web or mail link: :nothing"},
        {"mailto", "not a valid URL"},
        {"http://exa mple.com", "not a valid URL"},
    };
    for (const auto& c : cases) {
        launched.clear();
        auto err = open_external_url(c.url, launcher);
        if (!c.error) {
            EXPECT_FALSE(err) << c.url;
            EXPECT_EQ(launched, std::vector<std::string>{c.url});
        } else {
            ASSERT_TRUE(err) << c.url;
            EXPECT_EQ(*err, c.error);
            EXPECT_TRUE(launched.empty()) << c.url;
        }
    }
    // A launcher that reports failure turns into a "could not open" error.
    EXPECT_EQ(*open_external_url("https://example.com", [](const std::string&) { return false; }),
              "could not open https://example.com");
}

TEST(KvStore, KeepsOneConfinedFileAndSurvivesDamage) {
    TempDir t;
    // The store serves only the file names it is given; a second store over the same folder reads
    // back what was saved.
    KvStore store(t.path, {"settings.json"});
    EXPECT_TRUE(store.run("store|set", {{"path", "settings.json"}, {"key", "settings"}, {"value", {{"theme", "dark"}}}}).ok);
    EXPECT_TRUE(store.run("store|save", {{"path", "settings.json"}}).ok);
    KvStore again(t.path, {"settings.json"});
    Reply got = again.run("store|get", {{"path", "settings.json"}, {"key", "settings"}});
    EXPECT_EQ(got.value, (Json{{"exists", true}, {"value", {{"theme", "dark"}}}}));
    // Traversal, an absolute path, an unlisted name and a trailing slash are all refused.
    for (const char* name : {"../settings.json", "/etc/passwd", "other.json", "settings.json/"}) {
        EXPECT_FALSE(store.run("store|set", {{"path", name}, {"key", "a"}, {"value", 1}}).ok) << name;
    }
    write(t.path / "settings.json", "{ damaged");
    KvStore damaged(t.path, {"settings.json"});
    // A damaged file loads as an empty store, with length 0, rather than as an error.
    EXPECT_EQ(damaged.run("store|length", {{"path", "settings.json"}}).value, 0);
}

// The grants of the configuration and the handlers are two tables: each granted operation has exactly
// one row, under the full name the grant gives, and no row handles an operation that is not granted.
TEST(ShellOps, EveryGrantHasOneRowAndEveryRowAGrant) {
    // Multisets, so a duplicated row or grant shows up as a difference.
    std::multiset<std::string> rows;
    for (const ShellOp& op : shell_op_table()) rows.insert(op.name);
    for (const StoreOp& op : KvStore::operations()) rows.insert(op.name);
    const auto& granted = generated_context().granted_operations;
    const std::multiset<std::string> grants(granted.begin(), granted.end());
    EXPECT_EQ(rows, grants);
    for (const std::string& name : grants) EXPECT_EQ(grants.count(name), 1u) << name;
    // A Later operation has a respond handler and no answer; any other has an answer and no
    // respond.
    for (const ShellOp& op : shell_op_table()) {
        const bool later = op.runs == ShellOp::Runs::Later;
        EXPECT_EQ(op.answer == nullptr, later) << op.name;
        EXPECT_EQ(op.respond != nullptr, later) << op.name;
    }
}

TEST(Assets, DecodesThePackedFilesAndNamesTheirTypes) {
    // load_asset returns an empty optional for a name not in the packed files.
    EXPECT_EQ(load_asset("/hello.txt").value_or(""), "hello");
    EXPECT_FALSE(load_asset("/missing.js"));
    EXPECT_EQ(content_type_for("/assets/index-1.js"), "text/javascript; charset=utf-8");
    // Types are chosen from the extension, with a UTF-8 charset for text types.
    EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type_for("/f.woff2"), "font/woff2");
}
