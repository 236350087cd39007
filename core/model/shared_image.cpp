#include "core/model/shared_image.hpp"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "core/util/base64.hpp"

namespace quivane::core {

namespace {

constexpr std::string_view kHandlePrefix = "image:";

// A 64-bit digest of a text, eight bytes at a time: the same text gives the same digest on every run and
// machine of one byte order. Not a cryptographic digest: a collision only costs a longer handle.
std::uint64_t text_digest(std::string_view text) {
    std::uint64_t h = 0x243f6a8885a308d3ULL ^ text.size();
    auto mix = [&](std::uint64_t w) {
        h = (h ^ w) * 0x9e3779b97f4a7c15ULL;
        h ^= h >> 29;
    };
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + at, 8);
        mix(w);
    }
    std::uint64_t last = 0;
    std::memcpy(&last, text.data() + at, text.size() - at);
    mix(last);
    return h;
}

// The handles of the images made and not yet released. Entries whose image is gone are swept out when the
// table has doubled since the last sweep, so that it stays proportional to the images held.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<const SharedImageData>> images;
    std::size_t swept_size = 0;

    void sweep() {
        if (images.size() < 2 * swept_size + 16)
            return;
        std::erase_if(images, [](const auto& entry) { return entry.second.expired(); });
        swept_size = images.size();
    }
};

HandleTable& handle_table() {
    static HandleTable table;
    return table;
}

} // namespace

SharedImageRef share_image_data(std::string base64) {
    const std::string digest = fmt::format("{}{:016x}", kHandlePrefix, text_digest(base64));
    HandleTable& table = handle_table();
    std::lock_guard lock(table.mutex);
    table.sweep();
    // Another text of the same digest (almost never) takes the next free "-N" after it.
    for (std::size_t n = 0;; ++n) {
        std::string handle = n == 0 ? digest : fmt::format("{}-{}", digest, n);
        std::weak_ptr<const SharedImageData>& slot = table.images[handle];
        if (SharedImageRef held = slot.lock()) {
            if (held->base64 == base64)
                return held;
            continue;
        }
        const bool sound = util::is_base64(base64);
        auto made = std::make_shared<const SharedImageData>(
            SharedImageData{std::move(handle), std::move(base64), sound});
        slot = made;
        return made;
    }
}

bool is_image_handle(std::string_view data) {
    return data.starts_with(kHandlePrefix);
}

std::string_view image_data_text(std::string_view data, SharedImageRef& hold) {
    if (!is_image_handle(data))
        return data;
    HandleTable& table = handle_table();
    {
        std::lock_guard lock(table.mutex);
        const auto found = table.images.find(std::string(data));
        hold = found != table.images.end() ? found->second.lock() : nullptr;
    }
    return hold ? std::string_view(hold->base64) : std::string_view();
}

std::string_view image_base64_text(std::string_view data, SharedImageRef& hold) {
    const std::string_view text = image_data_text(data, hold);
    if (hold)
        return hold->sound ? text : std::string_view();
    return util::is_base64(text) ? text : std::string_view();
}

} // namespace quivane::core
