// The naming rules: folder names, map identifiers, the quoted form in messages, header decoding.
#include <gtest/gtest.h>

#include "src/library/library_fs.hpp"
#include "src/library/library_names.hpp"

namespace trellune::library {
namespace {

// Turns the optional error into its message, or "ok" when the name passes.
std::string folder_name_error(const std::string& name) {
    auto err = check_folder_name(name);
    return err ? err->message : "ok";
}

// Each message begins with the quoted form of the name. The cases show the character test running
// before the dot test, DEL and U+0085 counting as control characters while U+00A0 does not, and a
// limit of 240 bytes: 240 pass and 241 fail.
TEST(LibraryNames, FolderNameChecksRunInOrder) {
    const std::string slash_reason = "contains / \\ or a control character";
    struct Case {
        std::string name, expected;
    } cases[] = {
        {"a", "ok"},
        {"", "\"\": empty"},
        {".hidden", "\".hidden\": starts with a dot"},
        {"a/b", "\"a/b\": " + slash_reason},
        {".a/b", "\".a/b\": " + slash_reason},  // the character test comes before the dot test
        {"a\\b", "\"a\\\\b\": " + slash_reason},
        {"tab\there", "\"tab\\there\": " + slash_reason},
        {"del\x7f", "\"del\\u{7f}\": " + slash_reason},
        {"nel\u0085", "\"nel\\u{85}\": " + slash_reason},
        {"nbsp\u00a0ok", "ok"},
        {"..", "\"..\": starts with a dot"},
        {std::string(240, 'x'), "ok"},
        {std::string(241, 'x'), "\"" + std::string(241, 'x') + "\": too long"},
        {std::string(80, '\xc3') , "ok"},  // stray bytes are no control characters (never sent as JSON)
        {"Résumé 2", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(folder_name_error(c.name), c.expected) << c.name;
}

// The cases allow 1 to 64 characters from letters, digits, "_" and "-". An empty id, 65
// characters, a space, "é", a dot or a slash each fail.
TEST(LibraryNames, MapIdentifiers) {
    struct Case {
        std::string id;
        bool ok;
    } cases[] = {
        {"-", true}, {"_", true}, {"aZ09_-", true}, {std::string(64, 'k'), true},
        {std::string(65, 'k'), false}, {"", false}, {"a b", false}, {"é", false}, {"a.b", false}, {"../x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(!check_map_id(c.id), c.ok) << c.id;
    // The message quotes the id, with its double quote escaped.
    EXPECT_EQ(check_map_id("a\"b")->message, "not a map id: \"a\\\"b\"");
    // map_id_of takes off the lowercase ".trellune" suffix and gives an id only when the rest is a
    // valid identifier. A different case, an empty stem or a space gives nothing.
    EXPECT_EQ(map_id_of("k1.trellune"), std::optional<std::string>("k1"));
    EXPECT_EQ(map_id_of(".trellune"), std::nullopt);
    EXPECT_EQ(map_id_of("k1.Trellune"), std::nullopt);
    EXPECT_EQ(map_id_of("a b.trellune"), std::nullopt);
}

TEST(LibraryNames, QuotedForm) {
    EXPECT_EQ(quoted_form(""), "\"\"");
    EXPECT_EQ(quoted_form("it's \"x\""), "\"it's \\\"x\\\"\"");
    // The explicit length of 9 keeps the embedded NUL, which construction from a C string would
    // cut off.
    EXPECT_EQ(quoted_form(std::string("a\tb\rc\nd\0e", 9)), "\"a\\tb\\rc\\nd\\0e\"");
    EXPECT_EQ(quoted_form("\x01\u200b"), "\"\\u{1}\\u{200b}\"");
    EXPECT_EQ(quoted_form("Notizen für dich 文"), "\"Notizen für dich 文\"");
}

// An empty path is the top level with no parts. A doubled, leading or trailing slash makes an
// empty segment, which fails as an empty name, and each part goes through the folder-name rules.
TEST(LibraryNames, FolderPaths) {
    EXPECT_TRUE(split_folder_path("")->empty());
    EXPECT_EQ(*split_folder_path("a/b c/d"), (std::vector<std::string>{"a", "b c", "d"}));
    EXPECT_EQ(split_folder_path("a//b").error().message, "\"\": empty");
    EXPECT_EQ(split_folder_path("/a").error().message, "\"\": empty");
    EXPECT_EQ(split_folder_path("a/").error().message, "\"\": empty");
    EXPECT_EQ(split_folder_path("a/../b").error().message, "\"..\": starts with a dot");
    EXPECT_EQ(join_folder_path("", "x"), "x");
    EXPECT_EQ(join_folder_path("a/b", "x"), "a/b/x");
    EXPECT_EQ(parent_of("a/b/c"), "a/b");
    // A single-level path has the top level, "", as its parent.
    EXPECT_EQ(parent_of("c"), "");
    EXPECT_EQ(last_of("a/b/c"), "c");
}

TEST(LibraryNames, FolderPathsStopAt32Levels) {
    std::string path = "d";
    // Starting from one "d", the loop adds 31 more, giving exactly 32 levels; adding one more
    // below makes 33, which fails with the whole path quoted.
    for (int i = 2; i <= 32; ++i) path += "/d";
    EXPECT_EQ(split_folder_path(path)->size(), 32u);
    EXPECT_EQ(path_depth(path), 32);
    EXPECT_EQ(path_depth(""), 0);
    EXPECT_EQ(split_folder_path(path + "/d").error().message,
              "\"" + path + "/d\": folders nest at most 32 levels deep");
}

// Besides the code-point limits, the cases place bad and multibyte sequences after and across
// 8-byte boundaries. In the second-to-last case the two bytes of é sit at offsets 7 and 8.
TEST(LibraryNames, Utf8) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {std::string("a\0b", 3), true},
        {"plain ascii run of more than eight bytes", true},
        {"é文😀", true},
        {"\xf4\x8f\xbf\xbf", true},         // U+10FFFF
        {"\xf4\x90\x80\x80", false},        // past U+10FFFF
        {"\xc0\xaf", false},                 // overlong "/"
        {"\xe0\x80\xaf", false},            // overlong
        {"\xed\xa0\x80", false},            // a surrogate
        {"\xe6\x96", false},                 // cut short
        {"\x80", false},                      // a lone continuation byte
        {"0123456789abcdef\xff", false},      // after two ASCII words
        {"0123456\xc3\xa9" "789abcdefgh", true}, // a character across a word boundary
        {"0123456\xc3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_utf8(c.text), c.valid) << quoted_form(c.text);
}

TEST(LibraryNames, CutAtACharacterBoundary) {
    // The cut keeps at most n bytes, then moves back to the start of a character so no multibyte
    // sequence is split.
    EXPECT_EQ(cut_at_char("abc", 5), "abc");
    EXPECT_EQ(cut_at_char("abc", 2), "ab");
    EXPECT_EQ(cut_at_char("a文", 3), "a");   // the three bytes of 文 are not split
    EXPECT_EQ(cut_at_char("a文", 4), "a文");
    // The emoji takes four bytes, so a limit of 3 leaves nothing.
    EXPECT_EQ(cut_at_char("😀", 3), "");
}

TEST(LibraryNames, PercentDecoding) {
    // Maps both DecodeError values and the decoded text onto strings so that each case is a single
    // comparison.
    auto decoded = [](const std::string& text) -> std::string {
        auto r = percent_decode(text);
        if (auto* err = std::get_if<DecodeError>(&r)) return *err == DecodeError::BadEscape ? "bad escape" : "not UTF-8";
        return std::get<std::string>(r);
    };
    // %XX accepts hex digits in either case and "+" stays as it is. A "%" without two hex digits
    // is a bad escape, a result that is not UTF-8 is its own error, and %00 decodes to a NUL byte.
    EXPECT_EQ(decoded("a%2Fb"), "a/b");
    EXPECT_EQ(decoded("a%2fb"), "a/b");
    EXPECT_EQ(decoded("%C3%A9"), "é");
    EXPECT_EQ(decoded("a+b"), "a+b");
    EXPECT_EQ(decoded("ab%"), "bad escape");
    EXPECT_EQ(decoded("ab%4"), "bad escape");
    EXPECT_EQ(decoded("%zz"), "bad escape");
    EXPECT_EQ(decoded("%FF"), "not UTF-8");
    EXPECT_EQ(decoded("%00"), std::string(1, '\0'));
    // Header text allows tab, space and visible ASCII, and refuses non-ASCII bytes and newlines.
    EXPECT_TRUE(is_header_text("a\tb ~"));
    EXPECT_FALSE(is_header_text("é"));
    EXPECT_FALSE(is_header_text("a\nb"));
}

TEST(LibraryNames, ModifiedMillis) {
    // Seconds and nanoseconds become milliseconds rounded down. A negative nanosecond part
    // borrows: 5 s minus 1 ns is 4.999999999 s, giving 4999. A time before 1970, or nanoseconds of
    // a full second or more, give 0.
    EXPECT_EQ(modified_millis({-1, 500000000}), 0);         // half a second before 1970
    EXPECT_EQ(modified_millis({1, 900000}), 1000);           // rounded down
    EXPECT_EQ(modified_millis({1700000000, 999999999}), 1700000000999.0);
    EXPECT_EQ(modified_millis({5, -1}), 4999);               // a negative part borrows a second
    EXPECT_EQ(modified_millis({5, 1000000000}), 0);          // out of range
}

}  // namespace
}  // namespace trellune::library
