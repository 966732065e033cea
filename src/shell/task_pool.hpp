// Worker threads for the commands that run as tasks, and the way back to the main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace trellune {

class TaskPool {
public:
    explicit TaskPool(unsigned threads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Runs `job` on a worker; after shutdown() nothing runs any more and the job is dropped.
    void submit(std::function<void()> job);

    // Lets the queued and running jobs finish, then joins every worker. Whoever owns what the jobs
    // use calls this before destroying it; the destructor calls it too.
    void shutdown();

private:
    void work(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false;
    std::vector<std::jthread> threads_;
};

// Runs `fn` on the GLib main context's thread (the GTK main thread), from any thread.
void post_to_main(std::function<void()> fn);

}  // namespace trellune
