// The compiled part of fmt (shortest float digits, vformat, its errors), built into the program from the
// library's own implementation header instead of linking libfmt.so: a shared library is loaded and
// relocated by every process at start-up, which for this one cost about a twentieth of a trivial run.
#include <fmt/format-inl.h>

FMT_BEGIN_NAMESPACE
namespace detail {

template auto dragonbox::to_decimal(float x) noexcept -> dragonbox::decimal_fp<float>;
template auto dragonbox::to_decimal(double x) noexcept -> dragonbox::decimal_fp<double>;
template auto thousands_sep_impl(locale_ref) -> thousands_sep_result<char>;
template auto decimal_point_impl(locale_ref) -> char;

} // namespace detail
FMT_END_NAMESPACE
