#include "core/util/exit_keep.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace quivane::util {
namespace {

TEST(ExitKeep, HoldsAShareOnlyWhileKeepingIsOn) {
    auto freed = std::make_shared<int>(1);
    std::weak_ptr<int> freed_watch = freed;
    keep_until_exit(freed);
    freed.reset();
    EXPECT_TRUE(freed_watch.expired()) << "off by default: the caller's share was the last";

    set_keep_until_exit(true);
    auto kept = std::make_shared<int>(2);
    std::weak_ptr<int> kept_watch = kept;
    keep_until_exit(kept);
    keep_until_exit(nullptr);
    set_keep_until_exit(false);
    kept.reset();
    ASSERT_FALSE(kept_watch.expired());
    EXPECT_EQ(*kept_watch.lock(), 2);
}

} // namespace
} // namespace quivane::util
