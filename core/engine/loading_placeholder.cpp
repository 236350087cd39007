// Stands in for the interpreter's loader until it lands; delete this file when evaluate_document_file is
// defined elsewhere in core/engine.
#include "core/engine/loading.hpp"

namespace quivane::core {

Result<SceneDocument> evaluate_document_file(std::string_view path) {
    return new_diagnostic("E_CANVAS", "文档尚不能执行", path, Loc{});
}

} // namespace quivane::core
