#pragma once
// One zlib stream compressed in pieces on several threads: each piece of the input is compressed on its own
// (no match reaches into the piece before it), every piece but the last is made non-final and ends on a byte
// boundary, and the pieces are joined behind one zlib header and checksum. The bytes depend only on the
// input, the level and the piece size, never on the number of threads.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quivane::render {

// Appends the zlib stream of `size` bytes to `out`, compressed by libdeflate at `level` in pieces of
// `piece_bytes` (the last one shorter); false when memory or a compressor could not be had.
bool zlib_compress_in_pieces(const unsigned char* data, std::size_t size, int level, std::size_t piece_bytes,
                             std::string& out);

// The same for input made piece by piece on the compressing threads: `source(worker, at, length, scratch)`
// returns the `length` input bytes from `at`, written into `scratch` (room for a piece) or held elsewhere.
// `worker` numbers the threads from 0 to `workers` - 1, so that a source can keep state per thread.
using PieceSource = std::function<const unsigned char*(std::size_t worker, std::size_t at, std::size_t length,
                                                       unsigned char* scratch)>;
// With more than one piece, a run of at least 64 KiB of `repeated_record`s starting at a multiple of its
// length (blank image rows) is compressed once and copied wherever it recurs, each copy a stream of its own.
inline constexpr std::size_t kMaxCompressionThreads = 4;
bool zlib_compress_pieces_from(std::size_t size, int level, std::size_t piece_bytes,
                               const PieceSource& source, std::string& out,
                               std::string_view repeated_record = {});

// The bit just after the end of the last block of a complete raw deflate stream that `stream` holds, and
// the bit where that block starts; false when the stream is not a sound one. Exposed for tests.
struct DeflateEnd {
    std::size_t last_block_bit = 0;
    std::size_t end_bit = 0;
};
bool find_deflate_end(const unsigned char* stream, std::size_t size, DeflateEnd& end);

} // namespace quivane::render
