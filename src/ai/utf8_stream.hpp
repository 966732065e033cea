// Decodes UTF-8 that arrives in pieces: each piece gives the text complete so far, an invalid
// sequence becomes U+FFFD, and a character split between pieces waits (at most three bytes) for
// the rest instead of being broken in two.
#pragma once

#include <string>
#include <string_view>

namespace trellune {

class Utf8Stream {
public:
    // The text decoded from what is pending plus `bytes`; an incomplete tail is kept.
    std::string feed(std::string_view bytes);
    // What is left, an incomplete tail becoming U+FFFD.
    std::string finish();

private:
    std::string pending_;
};

}  // namespace trellune
