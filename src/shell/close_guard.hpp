// Whether a window may close without its page. A close request from the user goes to the page
// ("qv:quit"), which saves and then closes the window itself, and which acknowledges every request
// at once, before any dialog. Only a request left unacknowledged for kGrace (a page that hangs, or
// one that never installed its handler) lets the next close request through, so a page that
// declined to close (the user cancelled its "save failed" dialog) is asked again however long after.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace trellune {

class CloseGuard {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kGrace = std::chrono::seconds(5);

    // A close request for `label` at `now`: true when the window may close without its page (an
    // earlier request has gone unacknowledged for longer than kGrace); otherwise the request counts
    // as sent now, unless one is already waiting, and the caller asks the page.
    bool may_close_without_page(const std::string& label, Clock::time_point now) {
        auto it = waiting_.find(label);
        if (it == waiting_.end()) {
            waiting_.emplace(label, now);
            return false;
        }
        if (now - it->second <= kGrace) return false;
        waiting_.erase(it);
        return true;
    }

    // The page of `label` received a close request.
    void acknowledged(const std::string& label) { waiting_.erase(label); }

private:
    std::map<std::string, Clock::time_point> waiting_;  // main thread only
};

}  // namespace trellune
