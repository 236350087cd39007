/*
 * Tests the piecewise zlib compressor by round trips and by comparing streams byte for byte.
 * Seeded inputs go in either as one buffer or through a callback that supplies the pieces, and
 * libdeflate inflates the result for comparison with the input. Comparing streams with each other
 * covers what a round trip can't show: the same output on a second run, for held and supplied
 * input, and for a single piece against libdeflate's own. The search for the end of a raw deflate
 * stream is tested apart, on whole and cut data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "render/draw/zlib_stream.hpp"

using namespace quivane;

namespace {

std::vector<unsigned char> inflate(const std::string& stream, std::size_t size) {
    // The spare byte exposes a stream that is too long: one extra byte gives size + 1 bytes and
    // fails the caller's comparison, and more make libdeflate report insufficient space. It also
    // keeps the buffer non-empty for size 0.
    std::vector<unsigned char> out(size + 1);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::size_t consumed = 0, written = 0;
    // Asking for the written count lets a short output succeed here and show up in the caller's
    // comparison. The consumed count is needed because bytes left after the stream would not make
    // decompression fail.
    libdeflate_result r = libdeflate_zlib_decompress_ex(d, stream.data(), stream.size(), out.data(),
                                                        out.size(), &consumed, &written);
    libdeflate_free_decompressor(d);
    EXPECT_EQ(r, LIBDEFLATE_SUCCESS);
    EXPECT_EQ(consumed, stream.size()) << "bytes after the stream";
    out.resize(written);
    return out;
}

// Inputs that lead libdeflate to each kind of block: long runs (fixed and dynamic codes), noise (stored
// blocks), and rows of a flat drawing with a few changes.
std::vector<unsigned char> input(int kind, std::size_t size) {
    std::vector<unsigned char> data(size);
    // The seed depends on kind and size alone, so a failing case gets the same bytes on the next
    // run.
    std::mt19937 random(kind * 7919 + static_cast<int>(size));
    for (std::size_t i = 0; i < size; ++i) {
        switch (kind) {
        case 0:
            data[i] = 0;
            break;
        case 1:
            data[i] = static_cast<unsigned char>(random());
            break;
        default:
            // Offsets 0, 4001, 8002 and so on hold 2. About one in 97 of the others takes a random
            // byte, which may itself be 0.
            data[i] = (i % 4001 == 0) ? 2 : (random() % 97 == 0) ? static_cast<unsigned char>(random()) : 0;
        }
    }
    return data;
}

} // namespace

TEST(ZlibStream, PiecesJoinIntoOneStreamOfTheInput) {
    struct Case {
        int kind;
        std::size_t size, piece;
        int level;
    };
    // The sizes probe the piece boundaries: 300000 bytes in pieces of 65536 make four full ones
    // and a last of 37856, 200001 in pieces of 1000 leave a last piece of one byte, and 65536
    // against 65537 is the step from one piece to two. Empty input must still give a valid stream.
    const Case cases[] = {
        {0, 300000, 65536, 5}, {1, 300000, 65536, 5}, {2, 300000, 65536, 5}, {2, 300000, 65536, 1},
        {2, 300000, 65536, 9}, {2, 300000, 65536, 0}, {1, 200001, 1000, 5},  {2, 65536, 65536, 5},
        {2, 65537, 65536, 5},  {0, 0, 65536, 5},      {2, 1, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " size " << c.size << " piece " << c.piece
                                        << " level " << c.level);
        const std::vector<unsigned char> data = input(c.kind, c.size);
        std::string stream;
        ASSERT_TRUE(render::zlib_compress_in_pieces(data.data(), data.size(), c.level, c.piece, stream));
        EXPECT_EQ(inflate(stream, data.size()), data);
        // A second run over the same input catches output that depends on how the threads were
        // scheduled, which a round trip would miss.
        std::string again;
        ASSERT_TRUE(render::zlib_compress_in_pieces(data.data(), data.size(), c.level, c.piece, again));
        EXPECT_EQ(again, stream) << "not deterministic";
    }
}

// With the piece as large as the input nothing has to be joined, so the stream must match
// libdeflate's byte for byte at the same level.
TEST(ZlibStream, OnePieceIsLibdeflatesOwnStream) {
    const std::vector<unsigned char> data = input(2, 100000);
    for (int level : {1, 5, 9}) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        std::string expected(libdeflate_zlib_compress_bound(c, data.size()), '\0');
        // The string starts at the worst-case size and is cut to the length the compressor
        // returns; without the cut, the padding zeros would take part in the comparison.
        expected.resize(
            libdeflate_zlib_compress(c, data.data(), data.size(), expected.data(), expected.size()));
        libdeflate_free_compressor(c);
        std::string stream;
        ASSERT_TRUE(render::zlib_compress_in_pieces(data.data(), data.size(), level, data.size(), stream));
        EXPECT_EQ(stream, expected) << "level " << level;
    }
}

TEST(ZlibStream, FindsTheEndOfARawStreamAndRefusesACutOne) {
    for (int kind : {0, 1, 2}) {
        const std::vector<unsigned char> data = input(kind, 150000);
        libdeflate_compressor* c = libdeflate_alloc_compressor(6);
        std::vector<unsigned char> raw(libdeflate_deflate_compress_bound(c, data.size()));
        // Raw deflate has no zlib header or checksum, so the last byte of the buffer holds the
        // last bits of the final block. The size check on end_bit below relies on this.
        raw.resize(libdeflate_deflate_compress(c, data.data(), data.size(), raw.data(), raw.size()));
        libdeflate_free_compressor(c);
        render::DeflateEnd end;
        ASSERT_TRUE(render::find_deflate_end(raw.data(), raw.size(), end)) << "kind " << kind;
        // end_bit counts bits from the start of the stream and may fall inside a byte, hence the
        // rounding up: an end at bit 801 means 101 bytes.
        EXPECT_EQ((end.end_bit + 7) / 8, raw.size()) << "kind " << kind;
        EXPECT_LT(end.last_block_bit, end.end_bit);
        // Deflate fills bytes from the lowest bit, so bit 13 is found in byte 1 after a shift by
        // 5. The first bit of a block's header is set for the last block alone.
        EXPECT_EQ(raw[end.last_block_bit / 8] >> (end.last_block_bit % 8) & 1, 1) << "final bit";
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, raw.size() / 2, raw.size() - 1})
            EXPECT_FALSE(render::find_deflate_end(raw.data(), cut, end)) << "kind " << kind << " cut " << cut;
    }
}

// Input made piece by piece on the compressing threads gives the stream of the same bytes held in one buffer,
// whichever thread makes which piece; the pieces' checksums join into the whole input's.
TEST(ZlibStream, PiecesMadeByTheirThreadsGiveTheSameStream) {
    // In pieces of 4096, these sizes give no data, a single byte, 16 pieces with a last of 4081
    // bytes, and 74 pieces with a last of 999.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65521}, std::size_t{300007}}) {
        const std::vector<unsigned char> data = input(2, size);
        std::string held, made;
        ASSERT_TRUE(render::zlib_compress_in_pieces(data.data(), data.size(), 5, 4096, held));
        std::vector<std::size_t> calls(render::kMaxCompressionThreads, 0);
        // The callback may run on several threads at once, so a plain bool would be a data race.
        // The flag is read after the compressor has returned.
        std::atomic<bool> bad_worker{false};
        ASSERT_TRUE(render::zlib_compress_pieces_from(
            data.size(), 5, 4096,
            [&](std::size_t worker, std::size_t at, std::size_t length, unsigned char* scratch) {
                if (worker >= calls.size())
                    bad_worker = true;
                // The threads share data for reading and write to the scratch buffer they were
                // handed, so the copy needs no lock.
                std::copy(data.begin() + static_cast<std::ptrdiff_t>(at),
                          data.begin() + static_cast<std::ptrdiff_t>(at + length), scratch);
                return static_cast<const unsigned char*>(scratch);
            },
            made));
        EXPECT_FALSE(bad_worker);
        EXPECT_EQ(made, held) << size;
        EXPECT_EQ(inflate(made, size), data) << size;
    }
}

// Runs of a repeated record (blank rows of an image) are compressed once and copied: the stream still
// inflates to exactly the input, whether the input ends inside a run, after one, or in the middle of a
// record, and whether runs cross the pieces' boundaries.
TEST(ZlibStream, RepeatedRecordRunsAreCopiedIntoTheStream) {
    std::string record(1000, '\0');
    record[0] = 2;
    struct Case {
        const char* name;
        std::vector<int> blocks; // > 0: that many repeated records; < 0: that many records of noise
        std::size_t tail;        // bytes of noise after the records
    };
    // Pieces are 131072 bytes. In "runs and noise" the run of 300 records covers bytes 107000 to
    // 407000 and so crosses three piece boundaries, at 131072, 262144 and 393216.
    const Case cases[] = {
        {"only runs", {1000}, 0},
        // The last piece starts at 917504 (record 918 is its first whole one) and ends with two whole runs.
        {"ends with a run", {1048}, 0},
        {"runs and noise", {100, -7, 300, -1, 64, -2, 65, -3, 131, -1, 500}, 0},
        {"ends in noise mid-record", {400, -2}, 517},
        {"ends after a short run", {-3, 200, -1, 10}, 0},
    };
    // One generator serves all the cases in turn, so inserting or changing a case alters the noise
    // of those after it.
    std::mt19937 random(5);
    for (const Case& c : cases) {
        std::string data;
        for (int block : c.blocks) {
            for (int i = 0; i < std::abs(block); ++i) {
                if (block > 0) {
                    data += record;
                } else {
                    // About one byte in seven is random and the rest are 0, so these records still
                    // compress but break up the runs.
                    for (std::size_t k = 0; k < record.size(); ++k)
                        data += static_cast<char>(random() % 7 == 0 ? random() : 0);
                }
            }
        }
        for (std::size_t k = 0; k < c.tail; ++k)
            data += static_cast<char>(random());
        auto compress = [&](std::string_view repeated, std::string& out) {
            return render::zlib_compress_pieces_from(
                data.size(), 5, 128 << 10,
                [&](std::size_t, std::size_t at, std::size_t, unsigned char*) {
                    // The piece is read in place and the scratch buffer stays unused, so data must
                    // not change or move during the call.
                    return reinterpret_cast<const unsigned char*>(data.data()) + at;
                },
                out, repeated);
        };
        std::string with_runs, again, plain;
        ASSERT_TRUE(compress(record, with_runs)) << c.name;
        ASSERT_TRUE(compress(record, again)) << c.name;
        ASSERT_TRUE(compress({}, plain)) << c.name;
        EXPECT_EQ(with_runs, again) << c.name;
        // The round trip would also pass if the record were ignored. A difference from the stream
        // made without one shows that it had an effect, so every case needs a run long enough to
        // be copied.
        EXPECT_NE(with_runs, plain) << c.name << ": no run was copied";
        const std::vector<unsigned char> inflated = inflate(with_runs, data.size());
        // The sizes are compared first because this form of std::equal reads as many bytes from
        // data as inflated holds.
        EXPECT_TRUE(
            inflated.size() == data.size() &&
            std::equal(inflated.begin(), inflated.end(), reinterpret_cast<const unsigned char*>(data.data())))
            << c.name;
    }
}
