#include "language/lsp/background_work.hpp"

#include <utility>

namespace quivane::language {

BackgroundWork::~BackgroundWork() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void BackgroundWork::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
}

void BackgroundWork::release(std::shared_ptr<void> owned) {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    post([this, owned = std::move(owned)]() mutable {
        owned.reset();
        {
            std::lock_guard lock(mutex_);
            --releases_;
        }
        changed_.notify_all();
    });
}

void BackgroundWork::wait_for_releases() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return releases_ == 0; });
}

bool BackgroundWork::idle() {
    std::lock_guard lock(mutex_);
    return tasks_.empty() && !busy_;
}

void BackgroundWork::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty())
            return; // stopping, and nothing left to run
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
        lock.unlock();
        // A task that fails (out of memory) leaves undone what it would have made ahead, which the request
        // that needs it then makes or fails itself; the thread, and the server, live on.
        try {
            task();
        } catch (...) {
        }
        task = nullptr; // what it captured is freed here too, off the server's thread
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace quivane::language
