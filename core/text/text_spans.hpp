#pragma once
// Splitting a text material's content into spans: explicit `spans`, inline formulas between "$" and
// display formulas between "$$" ("\$" is a literal dollar sign; raw contents are never split), each span a
// complete JSON object with the options it is laid out with and the places its warnings and errors name.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

// The place of byte `offset` of `text`, whose first character is at `base`: lines counted by line feeds,
// columns in characters (Unicode scalar values). An offset inside a character counts from its first byte.
Loc span_offset_to_loc(Loc base, std::string_view text, std::size_t offset);

// Shows a position inside a content text at the place the user wrote it: given the content's file and
// place (the place of the literal that produced `text`, or with column 0 the offset of that literal's first
// byte) and a byte offset into `text`, the source position of that byte, or none when the place is not
// such a literal. With a mapper, a text that no literal holds is shown at the place of the expression
// passed; without one, places are counted from the content's place (span_offset_to_loc).
using ContentPlaceMapper = std::function<std::optional<Loc>(std::string_view file, Loc content_place,
                                                            std::string_view text, std::size_t offset)>;

// The span objects of a text material's argument object. Every span carries "__font_file", "__font_loc",
// "file" and "loc"; split text runs carry a plain "content", formula runs "kind" "formula", "content" (the
// TeX source) and "display". Fails with E_FORMULA when a "$" or "$$" has no closing delimiter.
Result<std::vector<nlohmann::json>> split_text_spans(const nlohmann::json& material, std::string_view file,
                                                     Loc loc, const ContentPlaceMapper& mapper = {});

// The same spans handed to `each` one at a time, in order, so that a text of many runs never holds them
// all: none is handed on unless the whole material splits. A failure of `each` ends the walk with it.
Status for_each_text_span(const nlohmann::json& material, std::string_view file, Loc loc,
                          const ContentPlaceMapper& mapper,
                          const std::function<Status(nlohmann::json&&)>& each);

} // namespace quivane::core
