/*
 * Runs assistant provider calls on detached threads that start on demand and leave after 30 idle
 * seconds, and keeps a cache of provider keys. One mutex guards the request list, the job queue
 * and the counters. `start` queues a job and either wakes a waiting thread or spawns one. `serve`
 * takes jobs, runs them unlocked, then unlists them. Keys have a mutex of their own, so a key
 * lookup never waits behind call bookkeeping.
 */
#include "ai_state.hpp"

#include <chrono>
#include <thread>

namespace trellune {

namespace {

// How long a call thread waits for the next call before it leaves.
constexpr std::chrono::seconds kLinger{30};

}  // namespace

// Queued jobs are dropped without running, so `busy_` falls by their count. Each waiting thread
// then wakes, sees `closing_` and leaves, and the wait ends once the last thread has left.
AiState::~AiState() {
    std::unique_lock lock(requests_mutex_);
    closing_ = true;
    busy_ -= jobs_.size();
    jobs_.clear();
    for (auto& [id, request] : requests_) request->cancelled = true;
    work_.notify_all();
    all_done_.wait(lock, [this] { return threads_ == 0; });
}

std::optional<Stored> AiState::cached_key(const std::string& provider) {
    std::lock_guard lock(keys_mutex_);
    auto it = keys_.find(provider);
    if (it == keys_.end()) return std::nullopt;
    return it->second;
}

void AiState::cache_key(const std::string& provider, const Stored& stored) {
    std::lock_guard lock(keys_mutex_);
    keys_[provider] = stored;
}

void AiState::forget_key_account(const std::string& account) {
    std::lock_guard lock(keys_mutex_);
    // Matches by name: the account "anthropic-api-key" forgets the provider "anthropic".
    std::erase_if(keys_, [&](const auto& entry) { return entry.first + "-api-key" == account; });
}

void AiState::start(std::uint64_t id, std::function<void(const RunningRequest&)> body,
                    std::shared_ptr<RunningRequest> request) {
    std::lock_guard lock(requests_mutex_);
    // After destruction has begun, a start is ignored and its body never runs.
    if (closing_) return;
    requests_.emplace(id, request);
    jobs_.push_back(Job{id, std::move(request), std::move(body)});
    ++busy_;
    // Every waiting thread takes one call when it wakes; a call beyond them gets a new thread.
    if (jobs_.size() <= waiting_) {
        work_.notify_one();
        return;
    }
    ++threads_;
    std::thread([this] { serve(); }).detach();
}

void AiState::serve() {
    std::unique_lock lock(requests_mutex_);
    for (;;) {
        ++waiting_;
        // False only when 30 seconds pass with no job and no closing. A wake for closing with an
        // empty queue also leaves the loop below.
        const bool called = work_.wait_for(lock, kLinger, [this] { return !jobs_.empty() || closing_; });
        --waiting_;
        if (!called || jobs_.empty()) break;
        {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job.body(*job.request);
            lock.lock();
            // Erases only this job's own entry, so a later call under the same id stays listed. If
            // `cancel` already erased the entry, nothing matches.
            for (auto [it, end] = requests_.equal_range(job.id); it != end; ++it) {
                if (it->second == job.request) {
                    requests_.erase(it);
                    break;
                }
            }
            // The call's own state (its channel, its copy of the key) goes before the count drops.
            lock.unlock();
            // Destroying the job runs its captures' destructors, so this happens unlocked and
            // before `busy_` drops; `idle()` turns true only once these are gone.
            job = Job{};
            lock.lock();
        }
        --busy_;
        all_done_.notify_all();
    }
    --threads_;
    all_done_.notify_all();
}

void AiState::cancel(std::uint64_t id) {
    std::lock_guard lock(requests_mutex_);
    for (auto [it, end] = requests_.equal_range(id); it != end; ++it) it->second->cancelled = true;
    requests_.erase(id);
}

size_t AiState::running() {
    std::lock_guard lock(requests_mutex_);
    return requests_.size();
}

}  // namespace trellune

namespace trellune {

bool AiState::idle() {
    std::lock_guard lock(requests_mutex_);
    return busy_ == 0;
}

}  // namespace trellune
