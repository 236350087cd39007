/*
 * Builds the diagnostics of a running load and keeps the bookkeeping behind them: warnings, file
 * numbers for literals, and the stack and memory limits. Errors take their file from
 * `current_file`, so they must be made while the failing document is still current. The stack
 * budget is computed once, by `start_stack_guard`; until then `stack_base` is null and
 * `stack_exhausted` reports false.
 */
#include "core/engine/interpreter.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include <sys/resource.h>

#include <fmt/format.h>

#include "core/util/memory_budget.hpp"

namespace quivane::core {

Diagnostic runtime_error(const Interpreter& interp, std::string_view code, std::string_view message,
                         Loc loc) {
    return new_diagnostic(code, message, interp.current_file, loc);
}

std::uint16_t literal_file_number(Interpreter& interp) {
    const std::uint16_t last = interp.last_literal_file;
    // Numbers are one above the index, which leaves 0 free for "none yet"; a run of literals from
    // one file skips the search.
    if (last != 0 && interp.literal_files[last - 1] == interp.current_file)
        return last;
    auto found = std::find(interp.literal_files.begin(), interp.literal_files.end(), interp.current_file);
    if (found == interp.literal_files.end()) {
        if (interp.literal_files.size() >= std::numeric_limits<std::uint16_t>::max())
            return 0;
        interp.literal_files.push_back(interp.current_file);
        // `push_back` may have moved the elements, so the iterator is taken anew.
        found = std::prev(interp.literal_files.end());
    }
    interp.last_literal_file = static_cast<std::uint16_t>(found - interp.literal_files.begin() + 1);
    return interp.last_literal_file;
}

Diagnostic step_limit_error(const Interpreter& interp, std::string_view usual_text, Loc loc) {
    if (interp.max_steps == kMaxSteps)
        return runtime_error(interp, "E_LIMIT", usual_text, loc);
    return runtime_error_owned(interp, "E_LIMIT", fmt::format("执行步骤超过 {}", interp.max_steps), loc);
}

Diagnostic runtime_error_owned(const Interpreter& interp, std::string_view code, std::string&& message,
                               Loc loc) {
    return new_diagnostic_owned(code, std::move(message), interp.current_file, loc);
}

void record_warning(Interpreter& interp, Diagnostic warning) {
    if (std::find(interp.warnings.begin(), interp.warnings.end(), warning) != interp.warnings.end())
        return;
    interp.warnings.push_back(std::move(warning));
}

void start_stack_guard(Interpreter& interp) {
    // The main thread's stack may grow up to the soft limit; keep a reserve below it for the frames of the
    // services that deep evaluation calls (and for the sanitizers' own reports).
    constexpr std::size_t kDefaultStack = std::size_t{8} << 20;
    constexpr std::size_t kReserve = std::size_t{1} << 20;
    std::size_t limit = kDefaultStack;
    rlimit rl{};
    // A failed query or an unlimited stack keeps the 8 MiB default.
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        limit = static_cast<std::size_t>(rl.rlim_cur);
    limit = std::min(limit, std::size_t{256} << 20);
    interp.stack_base = static_cast<const char*>(__builtin_frame_address(0));
    // An 8 MiB limit leaves a budget of 7 MiB; at 2 MiB or less the full reserve would take too
    // much, so half is used: 1 MiB gives 512 KiB.
    interp.stack_budget = limit > 2 * kReserve ? limit - kReserve : limit / 2;
}

Diagnostic stack_exhausted_error(const Interpreter& interp, Loc loc) {
    return runtime_error(interp, "E_LIMIT", "嵌套过深，超出解释器的栈空间", loc);
}

Diagnostic memory_limit_error(const Interpreter& interp, Loc loc) {
    util::MemoryCeilingLifted lifted;
    return runtime_error_owned(interp, "E_LIMIT", util::memory_limit_message(), loc);
}

Status check_memory(const Interpreter& interp, std::size_t bytes, Loc loc) {
    if (!util::memory_fits(bytes))
        return memory_limit_error(interp, loc);
    return ok_status();
}

Status check_text_size(const Interpreter& interp, std::size_t bytes, Loc loc) {
    // Tested before the memory check, so an oversized text is reported as such; exactly
    // `kMaxTextBytes` still passes.
    if (bytes > kMaxTextBytes)
        return runtime_error(interp, "E_LIMIT", kTextLimitMessage, loc);
    return check_memory(interp, bytes + 1, loc);
}

} // namespace quivane::core
