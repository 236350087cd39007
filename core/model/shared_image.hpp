#pragma once
// One copy of each distinct image file, however many nodes and paints show it. An image node's or image
// paint's "data" member holds either the Base64 text of its file or, for a file that a load read, a short
// handle ("image:" and sixteen hexadecimal digits of a digest of the text) that stands for the text of a
// SharedImageData. Copying a node, placing it again or writing a paint into a thousand shapes then copies
// the handle, not megabytes; every reader of "data" goes through image_data_text.
//
// The handle is made from the content alone, so that the same file read under two names, or crops that
// come out the same, share one object and one handle, and output that shows the handle (the ids' digest)
// does not depend on what else the process has read. The table of handles refers to the images without
// holding them: whoever keeps nodes that refer to an image keeps the image (the load's image cache, then the
// finished SceneDocument), and a handle whose image is no longer held reads as no data.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quivane::core {

// An image file's Base64 text and its handle: immutable once made.
struct SharedImageData {
    std::string handle;
    std::string base64;
    bool sound = false; // whether `base64` holds only the Base64 alphabet with correct padding
};
using SharedImageRef = std::shared_ptr<const SharedImageData>;

// The shared image whose file's Base64 text is `base64`: the one already made for the same text while
// anything still holds it, else a new one. Thread-safe.
SharedImageRef share_image_data(std::string base64);

// Whether `data` has the form of a handle (never a Base64 text: it holds a colon).
bool is_image_handle(std::string_view data);

// The Base64 text that a "data" text stands for: for a handle, its image's text (the image kept in `hold`
// while the text is read; "" when no image of that handle is held any more); any other text as it is.
std::string_view image_data_text(std::string_view data, SharedImageRef& hold);

// image_data_text when the text is sound Base64 (util::is_base64, only such text may stand unescaped in
// markup), else "". A shared image's text is checked once, when it is made, not at each node that shows it.
std::string_view image_base64_text(std::string_view data, SharedImageRef& hold);

} // namespace quivane::core
