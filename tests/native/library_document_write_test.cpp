// write_document: bytes go only to a path chosen in the save panel, once per choice.
#include <thread>

#include "src/export/save_grants.hpp"
#include "tests/native/library_fixture.hpp"

namespace trellune::testing {
namespace {

// Sends the path only as a header and the body as raw bytes, then turns the reply into text:
// "null" for success, or "error: " and the message.
std::string write_doc(SaveGrants& grants, std::optional<std::string> path, const std::string& body) {
    Call c;
    c.name = "write_document";
    if (path) c.headers["path"] = *path;
    c.body = body;
    return text_of(write_document(grants, c));
}

// Without a grant nothing is written and no file appears; a grant allows one write, and the next
// write to the same path is refused until it is granted again.
TEST(DocumentWrite, OneWritePerChoice) {
    TempDir dir;
    SaveGrants grants;
    const std::string target = (dir.path() / "out.md").string();
    EXPECT_EQ(write_doc(grants, target, "x"), "error: not a file chosen in the save panel: " + target);
    EXPECT_FALSE(std::filesystem::exists(target));

    grants.grant(target);
    grants.grant(target);  // chosen twice before writing: still one grant
    EXPECT_EQ(write_doc(grants, target, "# Title\n"), "null");
    EXPECT_EQ(read_all(target), "# Title\n");
    EXPECT_EQ(write_doc(grants, target, "again"), "error: not a file chosen in the save panel: " + target);
    EXPECT_EQ(read_all(target), "# Title\n");

    grants.grant(target);
    EXPECT_EQ(write_doc(grants, target, ""), "null");  // an empty body is an empty file
    EXPECT_EQ(read_all(target), "");
}

// The header is percent-decoded and its separators and "." parts are folded before the grant is
// looked up, so this matches the grant made with the plain name.
TEST(DocumentWrite, PathHeader) {
    TempDir dir;
    SaveGrants grants;
    const std::string folder = dir.path().string();
    grants.grant(folder + "/Réunion notes.opml");
    // Percent-encoded, with a doubled separator and a "." part: the same path.
    EXPECT_EQ(write_doc(grants, folder + "//./R%C3%A9union%20notes.opml", "<opml/>"), "null");
    EXPECT_EQ(read_all(dir.path() / "Réunion notes.opml"), "<opml/>");

    grants.grant(folder + "/a.txt");
    // A missing header, or one that cannot be decoded (a lone "%", a bad or non-UTF-8 escape, raw
    // non-ASCII bytes), reads as a missing path. A case change or a ".." part is a different path,
    // and the refusal quotes the header as sent.
    struct Case {
        std::optional<std::string> header;
        std::string expected;
    } cases[] = {
        {std::nullopt, "error: missing path"},
        {folder + "/a.txt%", "error: missing path"},  // a lone "%" is no "bad escape" here
        {folder + "/a%zz.txt", "error: missing path"},
        {folder + "/a%FF.txt", "error: missing path"},
        {folder + "/\xc3\xa4.txt", "error: missing path"},
        {"", "error: not a file chosen in the save panel: "},
        {folder + "/A.txt", "error: not a file chosen in the save panel: " + folder + "/A.txt"},
        {folder + "/x/../a.txt", "error: not a file chosen in the save panel: " + folder + "/x/../a.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(write_doc(grants, c.header, "b"), c.expected) << c.header.value_or("-");
    // None of those consumed the grant.
    EXPECT_EQ(write_doc(grants, folder + "/a.txt", "b"), "null");

    // A call that carries arguments is refused even with a valid header and grant, since the
    // document must come as a raw body.
    Call json_call;
    json_call.name = "write_document";
    json_call.args = {{"path", folder + "/a.txt"}};
    json_call.headers["path"] = folder + "/a.txt";
    EXPECT_EQ(text_of(write_document(grants, json_call)), "error: expected raw bytes");
}

// The first write fails because its folder does not exist, yet the grant is used up; once the
// folder exists, the same write is refused.
TEST(DocumentWrite, AFailedWriteConsumesTheGrant) {
    TempDir dir;
    SaveGrants grants;
    const std::string target = (dir.path() / "gone" / "x.png").string();
    grants.grant(target);
    EXPECT_EQ(write_doc(grants, target, "png"), "error: No such file or directory (os error 2)");
    std::filesystem::create_directories(dir.path() / "gone");
    EXPECT_EQ(write_doc(grants, target, "png"), "error: not a file chosen in the save panel: " + target);
}

TEST(DocumentWrite, RacingWritesForOneGrantWriteOnce) {
    TempDir dir;
    SaveGrants grants;
    const std::string target = (dir.path() / "race.txt").string();
    grants.grant(target);
    std::vector<std::string> results(8);
    {
        // The inner block makes every jthread join before the results are counted, and exactly one
        // of the eight may succeed.
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < results.size(); ++i) {
            threads.emplace_back([&, i] { results[i] = write_doc(grants, target, "from " + std::to_string(i)); });
        }
    }
    EXPECT_EQ(std::count(results.begin(), results.end(), "null"), 1);
}

}  // namespace
}  // namespace trellune::testing
