// Whole-file reads: the bytes as they are, the operating system's failure in its words, and a limit
// that refuses a larger file whatever its size was when the read began.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "src/common/file_read.hpp"
#include "tests/native/library_fixture.hpp"

using namespace trellune;
using trellune::testing::TempDir;
using trellune::testing::write_file;

TEST(FileRead, BytesFailuresAndLimits) {
    TempDir dir;
    const auto at = [&](const char* name) { return dir.path() / name; };
    const std::string bytes("a\0b\xff\n\xe4\xb8\xad \xf0\x9f\x8c\xb3", 13);
    write_file(at("map"), bytes);
    write_file(at("empty"), "");
    write_file(at("big"), std::string(300000, 'x'));
    struct Case {
        const char* name;
        std::uintmax_t limit;
        std::string expected;  // the bytes, or "error: " and the message
    } cases[] = {
        {"map", 0, bytes},
        {"map", 13, bytes},
        {"map", 12, "error: The file is larger than 12 bytes."},
        {"empty", 0, ""},
        {"empty", 1, ""},
        {"big", 0, std::string(300000, 'x')},
        {"big", 299999, "error: The file is larger than 299999 bytes."},
        {"gone", 0, "error: No such file or directory (os error 2)"},
        {".", 0, "error: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        auto read = read_whole_file(at(c.name), c.limit);
        const std::string got = std::holds_alternative<std::string>(read) ? std::get<std::string>(read)
                                                                           : "error: " + std::get<IoError>(read).message;
        EXPECT_EQ(got, c.expected) << c.name << " " << c.limit;
        if (auto* err = std::get_if<IoError>(&read)) {
            EXPECT_EQ(err->os_errno == kFileTooLarge, c.expected.find("larger") != std::string::npos) << c.name;
        }
    }
    EXPECT_EQ(read_file_or_empty(at("gone")), "");
    EXPECT_EQ(read_file_or_empty(at("map")), bytes);
}
