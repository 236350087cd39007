#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "language/lsp/background_work.hpp"

using namespace quivane::language;

// Tasks run one after another in the order posted, off the posting thread, and every task posted runs
// before the work ends, even one posted just before it ends; what a task captured is freed on its thread.
TEST(BackgroundWork, RunsEveryTaskInOrderOffTheCallersThread) {
    std::vector<int> order;
    std::atomic<int> on_caller{0};
    const std::thread::id caller = std::this_thread::get_id();
    struct Held {
        std::thread::id caller;
        std::atomic<int>* freed_on_caller;
        ~Held() {
            if (std::this_thread::get_id() == caller)
                ++*freed_on_caller;
        }
    };
    {
        BackgroundWork work;
        EXPECT_TRUE(work.idle());
        // The first task waits until all are posted, so that the rest queue behind it.
        std::promise<void> posted;
        std::shared_future<void> all_posted = posted.get_future().share();
        work.post([&, all_posted] {
            all_posted.wait();
            order.push_back(0);
        });
        for (int i = 1; i < 50; ++i) {
            std::shared_ptr<Held> held(new Held{caller, &on_caller});
            work.post([&, i, held] {
                if (std::this_thread::get_id() == caller)
                    ++on_caller;
                order.push_back(i);
            });
        }
        EXPECT_FALSE(work.idle());
        posted.set_value();
    }
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(on_caller.load(), 0);
}
