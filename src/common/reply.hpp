// The value every command and shell operation answers: a JSON result, raw bytes, or an error value.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "src/common/byte_source.hpp"
#include "src/common/shared_bytes.hpp"

namespace trellune {

class PageLink;

// Objects keep their keys in insertion order: answers such as the library listing have a fixed order.
using Json = nlohmann::ordered_json;

struct Reply {
    bool ok = true;
    Json value;              // the result, or the error value (a JSON string or a {"code","message"} object)
    bool raw = false;        // true: `bytes` is the answer body instead of `value`
    std::string bytes;

    static Reply success(Json v = nullptr) { return Reply{true, std::move(v), false, {}}; }
    static Reply binary(std::string b) { return Reply{true, nullptr, true, std::move(b)}; }
    static Reply error(std::string text) { return Reply{false, Json(std::move(text)), false, {}}; }
    static Reply error_object(Json obj) { return Reply{false, std::move(obj), false, {}}; }
};

// One call from the page: a command or shell-operation name with JSON arguments, or, for the
// commands that carry document bytes, the raw body with its values in request headers.
struct Call {
    std::string name;
    Json args = Json::object();
    std::string body;
    // A body still in the memory file it arrived in, instead of in `body`. Read either through bytes().
    std::shared_ptr<const SharedBytes> body_file;
    std::map<std::string, std::string> headers;  // header names in lower case
    // The page link the call came on, when it did: its channel messages may go there from any thread.
    std::shared_ptr<PageLink> link;

    ByteSource bytes() const { return body_file ? ByteSource::file(body_file->fd(), body_file->size()) : ByteSource(body); }
};

}  // namespace trellune
