// A body that arrives from the web process as a memory file: sealed before it is trusted, checked
// as UTF-8 while it is written in pieces, with characters cut at every piece boundary.
#include <cerrno>
#include <fstream>
#include <sstream>
#include <variant>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "src/common/atomic_write.hpp"
#include "src/common/shared_bytes.hpp"
#include "src/library/library_commands.hpp"
#include "src/library/library_names.hpp"
#include "tests/native/library_fixture.hpp"

namespace trellune::testing {
namespace {

using library::is_utf8;
using library::utf8_check;

constexpr size_t kPiece = ByteSource::kPiece;

SharedBytes shared(const std::string& bytes) {
    auto made = SharedBytes::create(bytes, true);
    EXPECT_TRUE(std::holds_alternative<SharedBytes>(made));
    return std::move(std::get<SharedBytes>(made));
}

// `head` ASCII bytes, then `tail`, then ASCII past the next boundary.
std::string around_boundary(size_t head, const std::string& tail) {
    return std::string(head, 'a') + tail + std::string(kPiece, 'b');
}

TEST(SharedBody, Utf8CheckAgreesWithTheWholeCheckAcrossPieceBoundaries) {
    const std::vector<std::pair<std::string, std::string>> characters = {
        {"two bytes", "\xC3\xBC"},        {"three bytes", "\xE2\x82\xAC"},    {"four bytes", "\xF0\x9D\x84\x9E"},
        {"overlong", "\xE0\x80\xAF"},     {"surrogate", "\xED\xA0\x80"},      {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"lone continuation", "\x80"},    {"lead without its rest", "\xE2\x82" "a"},
    };
    for (const auto& [what, ch] : characters) {
        // The character starts 1 to 4 bytes before a boundary, and once right on it.
        for (size_t before = 0; before <= 4; ++before) {
            const std::string text = around_boundary(kPiece - before, ch);
            auto file = shared(text);
            const auto got = utf8_check(ByteSource::file(file.fd(), file.size()));
            ASSERT_TRUE(std::holds_alternative<bool>(got)) << what;
            EXPECT_EQ(std::get<bool>(got), is_utf8(text)) << what << ", " << before << " bytes before the boundary";
        }
    }
    // A character cut off by the end of the body.
    auto cut = shared(std::string(kPiece * 2 - 1, 'a') + "\xE2\x82");
    EXPECT_EQ(std::get<bool>(utf8_check(ByteSource::file(cut.fd(), cut.size()))), false);
    auto empty = shared("");
    EXPECT_EQ(std::get<bool>(utf8_check(ByteSource::file(empty.fd(), empty.size()))), true);
}

TEST(SharedBody, WritesEveryByteOfAFileBody) {
    TempDir dir;
    std::string text;
    for (size_t i = 0; text.size() < 3 * kPiece + 17; ++i) text += "ü€𝄞" + std::to_string(i);
    auto file = shared(text);
    const auto target = dir.path() / "map.txt";
    ASSERT_FALSE(write_atomic(target, ByteSource::file(file.fd(), file.size())));
    std::ifstream in(target, std::ios::binary);
    std::stringstream back;
    back << in.rdbuf();
    EXPECT_EQ(back.str(), text);
}

// A map is checked while it is written: a bad byte pieces in refuses the whole body, keeps the map
// that was saved before, and leaves no temporary file behind.
using SharedMapBody = LibraryTest;

TEST_F(SharedMapBody, ABadBytePiecesInIsRefusedWhole) {
    open();
    ASSERT_EQ(write("k", "", "saved", true), "ok");
    for (const std::string& bad : {std::string("\xff"), std::string("\xE2\x82")}) {
        Call c;
        c.name = "library_write";
        c.headers = {{"id", "k"}};
        c.body_file = std::make_shared<const SharedBytes>(shared(std::string(2 * kPiece + 5, 'a') + bad));
        EXPECT_EQ(text_of(library::run_command(data(), c)), "error: map k is not UTF-8 text");
    }
    EXPECT_EQ(read_all(maps() / "k.trellune"), "saved");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(maps())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"k.trellune"});
}

TEST(SharedBody, OnlyASealedFileIsTrusted) {
    // Sealed: its sender can no longer change it.
    auto sealed = shared("fixed");
    EXPECT_EQ(write(sealed.fd(), "x", 1), -1);
    EXPECT_EQ(errno, EPERM);
    auto adopted = SharedBytes::adopt(dup(sealed.fd()), true);
    ASSERT_TRUE(std::holds_alternative<SharedBytes>(adopted));
    EXPECT_EQ(std::get<SharedBytes>(adopted).size(), 5u);

    const int open_fd = memfd_create("open", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(open_fd, 0);
    ASSERT_EQ(write(open_fd, "mutable", 7), 7);
    auto refused = SharedBytes::adopt(open_fd, true);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), "its memory file is not sealed");
}

}  // namespace
}  // namespace trellune::testing
