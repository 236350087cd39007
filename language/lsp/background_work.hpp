#pragma once
// Work the server does beside its answers, on one thread of its own: what the next requests on a changed
// document will need (its colours, the order of its names) and freeing what a publication no longer needs,
// so that neither a publication nor the request after it waits for them.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quivane::language {

class BackgroundWork {
public:
    BackgroundWork() = default;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
    // Runs every task posted so far, then ends the thread.
    ~BackgroundWork();

    // Runs `task` after the ones posted before it; the thread starts with the first task. A task owns what
    // it captures, which the thread destroys after running it.
    void post(std::function<void()> task);

    // Frees what `owned` holds there (when it is the last owner), before the tasks posted after it.
    void release(std::shared_ptr<void> owned);

    // Returns once everything released so far is freed: freeing a large tree there while this thread
    // builds the next one makes both wait on the allocator, so a new publication lets the freeing finish.
    void wait_for_releases();

    // Whether no task is running or waiting: work that the server's own thread would otherwise do soon
    // after is only worth posting then, or it waits behind the rest.
    bool idle();

    // post, as a function value for the analysis, which does not know this class.
    std::function<void(std::function<void()>)> poster() {
        return [this](std::function<void()> task) { post(std::move(task)); };
    }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    std::size_t releases_ = 0; // released and not yet freed
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace quivane::language
