#pragma once
// Work the server does beside its answers, on one thread of its own: what the next requests on a changed
// document will need (its colours, the order of its names) and freeing what a publication no longer needs,
// so that neither a publication nor the request after it waits for them.

#include <condition_variable>
#include <deque>
#include <functional>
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
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace quivane::language
