#pragma once
// Names (views of texts that outlive the table) to a value each, in one array probed from the name's
// hash. The checks of a large document look its hundreds of thousands of names up in a few such tables;
// a node per name, as the standard unordered containers make, cost more allocating and freeing than the
// whole walk of the checks.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace quivane::language {

// A value for a table that only tells which names it holds.
struct NoValue {};

template <typename Value> class NameTable {
public:
    // Room for `count` names without growing.
    void reserve(std::size_t count) {
        if (count > limit())
            rehash(capacity_for(count));
    }

    std::size_t size() const { return size_; }

    // The value of `name` (a new one made by Value{} when the name is new) and whether the name is new.
    std::pair<Value*, bool> try_emplace(std::string_view name) {
        if (size_ + 1 > limit())
            rehash(capacity_for(size_ + 1));
        name = stored(name);
        std::size_t i = home(name);
        while (slots_[i].name.data() != nullptr) {
            if (slots_[i].name == name)
                return {&slots_[i].value, false};
            i = (i + 1) & (slots_.size() - 1);
        }
        slots_[i].name = name;
        ++size_;
        return {&slots_[i].value, true};
    }

    // Sets the value of `name`, whether the name is new or not.
    void assign(std::string_view name, Value value) { *try_emplace(name).first = std::move(value); }

    // The value of `name`, or null when the table does not hold it.
    const Value* find(std::string_view name) const { return find(name, hash_of(name)); }

    // The same with the name's hash_of, for a name looked up in several tables.
    const Value* find(std::string_view name, std::size_t hash) const {
        if (size_ == 0)
            return nullptr;
        name = stored(name);
        for (std::size_t i = hash & (slots_.size() - 1); slots_[i].name.data() != nullptr;
             i = (i + 1) & (slots_.size() - 1))
            if (slots_[i].name == name)
                return &slots_[i].value;
        return nullptr;
    }

    // The hash of a name in every table. Names are short: most fit one word, read at once and mixed, which
    // costs a fraction of a general byte hash.
    static std::size_t hash_of(std::string_view name) {
        constexpr std::uint64_t kMix = 0xff51afd7ed558ccdULL;
        std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ name.size();
        std::size_t i = 0;
        for (; i + 8 <= name.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, name.data() + i, 8);
            h = (h ^ word) * kMix;
            h ^= h >> 32;
        }
        if (i < name.size()) {
            std::uint64_t word = 0;
            for (std::size_t k = i; k < name.size(); ++k)
                word |= std::uint64_t{static_cast<unsigned char>(name[k])} << (8 * (k - i));
            h = (h ^ word) * kMix;
            h ^= h >> 32;
        }
        h *= 0xc4ceb9fe1a85ec53ULL;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }

    bool contains(std::string_view name) const { return find(name) != nullptr; }

private:
    struct Slot {
        std::string_view name; // a null data() marks an empty slot
        [[no_unique_address]] Value value{};
    };

    // The empty name as a view with a place, so that it never reads as an empty slot.
    static std::string_view stored(std::string_view name) {
        return name.data() != nullptr ? name : std::string_view("");
    }

    // At most three quarters of the slots are taken, so that a probe ends soon.
    std::size_t limit() const { return slots_.size() / 4 * 3; }
    static std::size_t capacity_for(std::size_t count) { return std::bit_ceil(count + count / 3 + 16); }

    std::size_t home(std::string_view name) const { return hash_of(name) & (slots_.size() - 1); }

    void rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        for (Slot& slot : old) {
            if (slot.name.data() == nullptr)
                continue;
            std::size_t i = home(slot.name);
            while (slots_[i].name.data() != nullptr)
                i = (i + 1) & (slots_.size() - 1);
            slots_[i] = std::move(slot);
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

} // namespace quivane::language
