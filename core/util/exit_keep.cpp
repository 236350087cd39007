#include "core/util/exit_keep.hpp"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace quivane::util {

namespace {

std::atomic<bool> g_keep{false};
std::mutex g_kept_mutex;
// Never destroyed: its entries must outlive the static destructors that run at exit.
std::vector<std::shared_ptr<const void>>* g_kept = nullptr;

} // namespace

void set_keep_until_exit(bool on) {
    g_keep.store(on, std::memory_order_relaxed);
}

bool keeps_until_exit() {
    return g_keep.load(std::memory_order_relaxed);
}

void keep_until_exit(std::shared_ptr<const void> kept) {
    if (!keeps_until_exit() || !kept)
        return;
    std::lock_guard lock(g_kept_mutex);
    if (g_kept == nullptr)
        g_kept = new std::vector<std::shared_ptr<const void>>;
    g_kept->push_back(std::move(kept));
}

} // namespace quivane::util
