#include "core/assets/image_asset.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quivane::core {

Result<nlohmann::json> load_image_asset(std::string_view bytes, std::string_view path, std::string_view file,
                                        Loc loc) {
    return new_diagnostic_owned("E_ASSET", fmt::format("暂不支持读取图像：{}", path), file, loc);
}

} // namespace quivane::core
