#pragma once
// What a one-shot command built and no longer reads, kept until the process exits instead of being freed
// just before it. A large document's scene is hundreds of thousands of small blocks, which the exit frees
// all at once. Only what is freed last is worth keeping: memory freed earlier is used again by the work
// that follows, which would otherwise fault in fresh pages. The program turns this on for its one-shot
// commands; a test or a language server, which loads many documents in one process, leaves it off. Kept
// structures stay reachable from here, so leak checkers do not report them.

#include <memory>

namespace quivane::util {

void set_keep_until_exit(bool on);
bool keeps_until_exit();

// Takes a share of `kept` for the rest of the process when keeping is on; does nothing otherwise.
void keep_until_exit(std::shared_ptr<const void> kept);

} // namespace quivane::util
