/*
 * Runs submitted jobs first in, first out on a fixed number of worker threads that share one
 * mutex-guarded queue, and hands functions back to the GLib main loop. Each worker sleeps on
 * ready_ until a job or a stop request arrives. shutdown() first closes the queue to submit(),
 * then stops and joins the workers.
 */
#include "task_pool.hpp"

#include <memory>

#include <glib.h>

namespace trellune {

TaskPool::TaskPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
        threads_.emplace_back([this](std::stop_token stop) { work(stop); });
    }
}

TaskPool::~TaskPool() { shutdown(); }

void TaskPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    // A stopped worker still drains the queue before it returns.
    for (auto& t : threads_) t.request_stop();
    ready_.notify_all();
    threads_.clear();  // joins
}

void TaskPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void TaskPool::work(std::stop_token stop) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            // The wait yields false only when a stop is requested and the queue is empty.
            if (!ready_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void post_to_main(std::function<void()> fn) {
    // The heap box passes to GLib, whose destroy callback deletes it after the call, or when the
    // call never runs.
    auto box = std::make_unique<std::function<void()>>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        box.release(),
        [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
}

}  // namespace trellune
