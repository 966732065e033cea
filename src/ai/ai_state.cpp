#include "ai_state.hpp"

#include <thread>

namespace trellune {

AiState::~AiState() {
    std::unique_lock lock(requests_mutex_);
    for (auto& [id, request] : requests_) request->cancelled = true;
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
    std::erase_if(keys_, [&](const auto& entry) { return entry.first + "-api-key" == account; });
}

void AiState::start(std::uint64_t id, std::function<void(const RunningRequest&)> body,
                    std::shared_ptr<RunningRequest> request) {
    {
        std::lock_guard lock(requests_mutex_);
        requests_.emplace(id, request);
        ++threads_;
    }
    std::thread([this, id, request, body = std::move(body)] {
        body(*request);
        std::lock_guard lock(requests_mutex_);
        for (auto [it, end] = requests_.equal_range(id); it != end; ++it) {
            if (it->second == request) {
                requests_.erase(it);
                break;
            }
        }
        --threads_;
        all_done_.notify_all();
    }).detach();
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
    return threads_ == 0;
}

}  // namespace trellune
