#pragma once
// What a one-shot command built and no longer reads, kept until the process exits instead of being freed.
// A large document's syntax tree, values, objects and scene are millions of small blocks; freeing them one
// by one just before the exit frees all of them at once costs a tenth of the run. The program turns this on
// for its one-shot commands; a test or a language server, which loads many documents in one process, leaves
// it off and frees as usual. Kept structures stay reachable from here, so leak checkers do not report them.

#include <memory>

namespace quivane::util {

void set_keep_until_exit(bool on);
bool keeps_until_exit();

// Takes a share of `kept` for the rest of the process when keeping is on; does nothing otherwise.
void keep_until_exit(std::shared_ptr<const void> kept);

} // namespace quivane::util
