// Loading an entry document: canonical path, text, font context, a fresh Interpreter, parse, run, and the
// SceneDocument made from the canvas (sharing its nodes).

#include "core/engine/loading.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/assets/resource_store.hpp"
#include "core/engine/execute.hpp"
#include "core/engine/interpreter.hpp"
#include "core/engine/services.hpp"
#include "core/fonts/font_context.hpp"
#include "core/model/object.hpp"
#include "core/parser/parser.hpp"
#include "core/style/stylesheet_loader.hpp"
#include "core/util/ascii.hpp"
#include "core/util/file_read.hpp"
#include "core/util/units.hpp"
#include "core/util/utf8.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

// QUIVANE_NO_SYSTEM_FONTS set to "1", "true" or "yes" (any letter case, valid UTF-8) turns system fonts off.
bool system_fonts_disabled() {
    const char* raw = std::getenv("QUIVANE_NO_SYSTEM_FONTS");
    if (!raw || !util::is_valid_utf8(raw))
        return false;
    std::string value = util::ascii_lower(raw);
    return value == "1" || value == "true" || value == "yes";
}

// Runs the parsed entry document and makes the SceneDocument from its canvas.
Result<SceneDocument> run_parsed_entry_document(Interpreter& interp, std::vector<Stmt> statements) {
    const Loc start{1, 1, 0};
    EnvRef root = new_scope();
    QV_TRY_ASSIGN(Flow flow, execute_block_once(interp, statements, root));
    // What the run left of the statements are empty shells, one per statement: released before the
    // document takes its share of the scene, where the load holds the most.
    std::vector<Stmt>().swap(statements);
    if (!flow.is_normal())
        return runtime_error(interp, "E_STATEMENT", "入口顶层不能使用 return、break 或 continue", start);
    if (!interp.canvas)
        return runtime_error(interp, "E_CANVAS", "入口文件需要一个 canvas", start);

    SceneDocument document;
    {
        auto canvas = interp.canvas->read();
        document.elements.assign(canvas->nodes.begin(), canvas->nodes.end());
        if (const Value* background = find_attr(canvas->args, "background"))
            document.background = std::make_shared<const nlohmann::json>(value_to_json(*background));
        document.width_mm = canvas->width;
        document.height_mm = canvas->height;
    }
    document.warnings = interp.warnings;
    document.layout_dpi = interp.layout_dpi;
    document.raster_dpi = util::kDefaultDpi;
    document.fonts = interp.services.loaded_font_files(interp.fonts.get());
    document.images = interp.images.shared;
    document.schema_version = 8;
    return document;
}

} // namespace

Result<SceneDocument> run_entry_document(Interpreter& interp, std::string_view text) {
    QV_TRY_ASSIGN(std::vector<Stmt> statements, parse_module_text(text, interp.current_file));
    return run_parsed_entry_document(interp, std::move(statements));
}

void release_load_state(Interpreter& interp) {
    for (const auto& weak : interp.function_scopes) {
        if (EnvRef scope = weak.lock()) {
            ArgMap values;
            std::swap(values, scope->write()->values);
            // `values` is destroyed here, outside the borrow of the scope.
        }
    }
    interp.function_scopes.clear();
    interp.placement_memo.reset();
    interp.checked_calls.clear();
    for (auto& [id, object] : interp.instances) {
        ArgMap args;
        std::vector<std::pair<std::string, ArgMap>> layers;
        Value placement_style;
        {
            auto guard = object->write();
            std::swap(args, guard->args);
            std::swap(layers, guard->layers);
            std::swap(placement_style, guard->placement_style);
        }
    }
}

void set_load_font_context(Interpreter& interp) {
    interp.fonts = interp.services.make_font_context(!system_fonts_disabled());
    if (interp.fonts)
        interp.fonts->glyph_runs = interp.services.glyph_runs;
}

Result<SceneDocument> evaluate_document_file(std::string_view path, const Services& services) {
    std::string typed(path);
    char* canonical = ::realpath(typed.c_str(), nullptr);
    if (!canonical) {
        const int error_number = errno;
        // A link to a pipe or socket (/dev/stdin, /proc/self/fd/0) leads to a name that no folder holds:
        // what it is, rather than that it is missing, is why it is not read.
        struct stat st {};
        if (error_number == ENOENT && ::stat(typed.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return new_diagnostic_owned(
                "E_ASSET", fmt::format("不是普通文件（{}）", util::file_type_name(st.st_mode & S_IFMT)),
                typed, Loc{0, 0, 0});
        return new_diagnostic_owned("E_ASSET", util::os_error_text(error_number), typed, Loc{1, 1, 0});
    }
    std::string canonical_path(canonical);
    std::free(canonical);
    std::string canonical_text = decode_utf8_lossy(canonical_path);

    util::FileRead file = util::read_regular_file(canonical_path);
    if (!file.ok())
        return new_diagnostic_owned("E_ASSET", file.error_text(), typed, Loc{0, 0, 0});
    if (!util::is_valid_utf8(file.bytes))
        return new_diagnostic("E_ASSET", "stream did not contain valid UTF-8", typed, Loc{0, 0, 0});

    auto interp = std::make_unique<Interpreter>();
    interp->services = services;
    set_load_font_context(*interp);
    interp->current_file = canonical_text;
    start_stack_guard(*interp);

    // Allocations past the memory ceiling that no statement catches (parsing, the document's own records)
    // end the load here.
    Result<SceneDocument> result = [&]() -> Result<SceneDocument> {
        try {
            QV_TRY_ASSIGN(std::vector<Stmt> statements, parse_module_text(file.bytes, interp->current_file));
            // Nothing reads the text once it is parsed (the statements hold what they need): its bytes go
            // before the run builds the scene.
            std::string().swap(file.bytes);
            return run_parsed_entry_document(*interp, std::move(statements));
        } catch (const std::bad_alloc&) {
            return memory_limit_error(*interp, Loc{1, 1, 0});
        }
    }();
    release_load_state(*interp);
    return result;
}

} // namespace quivane::core
