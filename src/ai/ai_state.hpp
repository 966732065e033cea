// The assistant bridge's state for the life of the process: provider keys already read from or
// written to the keyring, and the provider calls running now. Each call streams on a thread of its
// own, so a long answer never holds a worker that the library commands need. A thread whose call
// ended waits a while for the next one: starting a thread costs more than a call's first byte may.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "src/ai/key_store.hpp"

namespace trellune {

// One running call; `cancelled` is read by its transfer and by every event on its way to the page.
struct RunningRequest {
    std::atomic<bool> cancelled{false};
};

class AiState {
public:
    AiState() = default;
    ~AiState();  // cancels every call and waits for its thread
    AiState(const AiState&) = delete;
    AiState& operator=(const AiState&) = delete;

    // A certificate authority that provider calls trust instead of the system's store: a test's own,
    // from its settings under automation only, set before the first call; empty otherwise.
    std::string ca_file;

    std::optional<Stored> cached_key(const std::string& provider);
    void cache_key(const std::string& provider, const Stored& stored);
    // Forgets every provider whose "{provider}-api-key" is `account`.
    void forget_key_account(const std::string& account);

    // Runs `body` as the call `id` on a thread of its own (a waiting one, else a new one); a later
    // call under the same id does not make the earlier one uncancellable.
    void start(std::uint64_t id, std::function<void(const RunningRequest&)> body,
               std::shared_ptr<RunningRequest> request = std::make_shared<RunningRequest>());
    // Cancels every call under `id`; unknown ids are fine.
    void cancel(std::uint64_t id);
    // Calls still listed (a cancelled call leaves the list at once).
    size_t running();
    // True once no call runs any more, cancelled ones included.
    bool idle();

private:
    struct Job {
        std::uint64_t id;
        std::shared_ptr<RunningRequest> request;
        std::function<void(const RunningRequest&)> body;
    };
    // A call thread: runs calls as they come and leaves once none came for a while.
    void serve();

    std::mutex keys_mutex_;
    std::map<std::string, Stored> keys_;

    std::mutex requests_mutex_;
    std::condition_variable all_done_;
    std::condition_variable work_;
    std::multimap<std::uint64_t, std::shared_ptr<RunningRequest>> requests_;
    std::deque<Job> jobs_;   // started, not yet taken by a thread
    size_t threads_ = 0;     // call threads alive
    size_t waiting_ = 0;     // of those, waiting for a call
    size_t busy_ = 0;        // calls started and not yet ended
    bool closing_ = false;
};

}  // namespace trellune
