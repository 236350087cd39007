#pragma once
// Source rewrite of the removed `arrow` built-in into `line(end_head=head(), ...)`.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::core {

// Replace bytes [start, end) of the document by `text`.
struct MigrationEdit {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;

    friend bool operator==(const MigrationEdit&, const MigrationEdit&) = default;
};

// Edits turning every arrow(...) call into line(end_head=head(), ...), in ascending order of `start`. Never
// fails: an untokenisable text, or one that defines or assigns its own `arrow`, gives no edits.
std::vector<MigrationEdit> find_arrow_migrations(std::string_view text);

} // namespace quivane::core
