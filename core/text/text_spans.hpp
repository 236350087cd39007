#pragma once
// Splitting a text material's content into spans: explicit `spans`, inline formulas between "$" and
// display formulas between "$$" ("\$" is a literal dollar sign; raw contents are never split), each span a
// complete JSON object with the options it is laid out with and the places its warnings and errors name.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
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

// One span of for_each_text_span read where it stands, without the object: what text layout reads of each
// run of every text. Valid only during the call it is handed to (it points into the material and the walk).
struct TextRun {
    enum class Kind : std::uint8_t {
        whole,   // a span handed on as it is (a formula span, or a raw content): `content` is its content
        text,    // a run of text cut from its span's content: `text`
        formula, // an inline or display formula cut from it: `text` is the TeX source
    };
    Kind kind = Kind::text;
    bool display = false; // a formula run between "$$"
    // The object whose members the run takes, but for its place and content ("file", "loc", "content" and
    // the call's places are never the run's: they are the members below): the text itself, or its span
    // merged over it.
    const nlohmann::json* members = nullptr;
    std::string_view file;      // "file": where the run's content was written
    Loc loc;                    // "loc"
    std::string_view font_file; // "__font_file": the base of the span's font file names
    // "__font_loc" as the span gives it, or null for the text's own place; `font_loc` is it read (the run's
    // own place when it does not read as one).
    const nlohmann::json* font_loc_value = nullptr;
    Loc font_loc;
    std::string_view text;                   // a text or formula run's content
    const nlohmann::json* content = nullptr; // a whole span's content; null when it has none

    // The span object for_each_text_span hands on for this run.
    nlohmann::json to_json() const;
};

// What for_each_text_run calls for each run: a callable seen through, neither owned nor copied (it must
// outlive the walk, as an argument of the call does).
class TextRunVisitor {
public:
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, TextRunVisitor>) TextRunVisitor(F&& f)
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, const TextRun& run) -> Status {
              return (*static_cast<std::remove_reference_t<F>*>(object))(run);
          }) {}
    Status operator()(const TextRun& run) const { return call_(object_, run); }

private:
    void* object_;
    Status (*call_)(void*, const TextRun&);
};

// The runs of for_each_text_span, read in place.
Status for_each_text_run(const nlohmann::json& material, std::string_view file, Loc loc,
                         const ContentPlaceMapper& mapper, TextRunVisitor each);

} // namespace quivane::core
