// The paths the user chose in the save panel and that were not written yet; `write_document` writes
// bytes only to such a path, and each choice allows exactly one write.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "src/common/reply.hpp"

namespace trellune {

// Thread-safe. Paths are compared by their parts: repeated separators, a trailing separator and "."
// parts do not count; letter case does.
class SaveGrants {
public:
    void grant(std::string path);
    // Removes an equal path and answers whether there was one.
    bool take(const std::string& path);

private:
    std::mutex mutex_;
    std::set<std::string> paths_;
};

// write_document: header "path" (percent-encoded), body = the document's bytes. The grant is consumed
// before the write, whether the write succeeds or not.
Reply write_document(SaveGrants& grants, const Call& call);

}  // namespace trellune
