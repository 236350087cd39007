#pragma once
// HarfBuzz and fontconfig are opened on first use rather than linked: a command that sets no text (most
// runs of `validate`, `--version`) then does not load them and the ten libraries they pull in, which would
// cost every process about a millisecond at start-up. A library or symbol that is missing is a broken
// installation, as it would be for the dynamic loader at start-up: the program reports it and stops.

namespace quivane::core {

// Opens the library with this soname; callers keep the handle for the rest of the process.
void* open_shared_library(const char* soname);

// The address of `name` in `library` (opened from `soname`, named in the report).
void* shared_library_symbol(void* library, const char* soname, const char* name);

} // namespace quivane::core
