// Provider keys read from the keyring, cached by provider, and the running assistant requests.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace trellune {

struct AiState {
    std::mutex keys_mutex;
    std::map<std::string, std::string> keys;
    std::mutex requests_mutex;
    std::map<unsigned long long, bool> cancelled;  // running requests by identifier
};

}  // namespace trellune
