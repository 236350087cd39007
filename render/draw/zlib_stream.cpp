#include "render/draw/zlib_stream.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include <libdeflate.h>

namespace quivane::render {

namespace {

// Bits of a deflate stream, least significant first. Reads past the end give zero bits and mark the
// reader failed.
class BitReader {
public:
    BitReader(const unsigned char* data, std::size_t size) : data_(data), size_(size), bits_(size * 8) {}
    // The next 57 bits or more from the position, zeros past the end.
    std::uint64_t window() const {
        const std::size_t byte = position_ >> 3;
        std::uint64_t value = 0;
        if (byte + 8 <= size_) {
            for (int i = 7; i >= 0; --i)
                value = value << 8 | data_[byte + static_cast<std::size_t>(i)];
        } else {
            for (std::size_t i = size_; i-- > byte;)
                value = value << 8 | data_[i];
        }
        return value >> (position_ & 7);
    }
    void consume(unsigned count) {
        position_ += count;
        if (position_ > bits_)
            failed_ = true;
    }
    unsigned bit() { return bits(1); }
    // `count` is at most 16.
    unsigned bits(unsigned count) {
        const unsigned value = static_cast<unsigned>(window() & ((std::uint64_t{1} << count) - 1));
        consume(count);
        return value;
    }
    void skip_to_byte() { position_ = (position_ + 7) & ~std::size_t{7}; }
    void skip_bytes(std::size_t count) {
        if (count > (bits_ - std::min(position_, bits_)) / 8)
            failed_ = true;
        else
            position_ += count * 8;
    }
    std::size_t position() const { return position_; }
    bool failed() const { return failed_; }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t bits_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

// A canonical Huffman code: how many codes of each length and the symbols in code order, and a table of the
// codes of up to kFastBits bits by the next kFastBits bits of the stream (symbol << 4 | length; length 0 for
// a longer code, read bit by bit from the counts).
constexpr unsigned kFastBits = 10;
struct Huffman {
    std::array<short, 16> count{};
    std::array<short, 320> symbol{};
    std::array<std::uint16_t, 1u << kFastBits> fast{};
};

bool build_code(Huffman& code, const unsigned char* lengths, int n) {
    code.count.fill(0);
    for (int i = 0; i < n; ++i)
        ++code.count[lengths[i]];
    int left = 1;
    for (int length = 1; length < 16; ++length) {
        left = left * 2 - code.count[length];
        if (left < 0)
            return false; // more codes than the lengths allow
    }
    std::array<short, 16> offset{};
    for (int length = 1; length < 15; ++length)
        offset[length + 1] = static_cast<short>(offset[length] + code.count[length]);
    for (int i = 0; i < n; ++i)
        if (lengths[i] != 0)
            code.symbol[offset[lengths[i]]++] = static_cast<short>(i);
    // The first code of each length, then each symbol's code in symbol order; the stream holds a code's
    // bits from its most significant one, so the table is indexed by the code reversed.
    code.fast.fill(0);
    std::array<unsigned, 16> next{};
    for (unsigned length = 2; length < 16; ++length)
        next[length] = (next[length - 1] + static_cast<unsigned>(code.count[length - 1])) << 1;
    for (int i = 0; i < n; ++i) {
        const unsigned length = lengths[i];
        if (length == 0)
            continue;
        const unsigned value = next[length]++;
        if (length > kFastBits)
            continue;
        unsigned reversed = 0;
        for (unsigned b = 0; b < length; ++b)
            reversed |= (value >> b & 1u) << (length - 1 - b);
        for (unsigned index = reversed; index < (1u << kFastBits); index += 1u << length)
            code.fast[index] = static_cast<std::uint16_t>(static_cast<unsigned>(i) << 4 | length);
    }
    return true;
}

// The next symbol, or -1.
int decode(BitReader& in, const Huffman& code) {
    const std::uint64_t window = in.window();
    if (const unsigned entry = code.fast[window & ((1u << kFastBits) - 1)]; entry != 0) {
        in.consume(entry & 15u);
        return in.failed() ? -1 : static_cast<int>(entry >> 4);
    }
    int value = 0, first = 0, index = 0;
    for (unsigned length = 1; length < 16; ++length) {
        value |= static_cast<int>(window >> (length - 1) & 1u);
        const int count = code.count[length];
        if (value - count < first) {
            in.consume(length);
            return in.failed() ? -1 : code.symbol[static_cast<std::size_t>(index + (value - first))];
        }
        index += count;
        first = (first + count) * 2;
        value *= 2;
    }
    return -1;
}

constexpr std::array<unsigned char, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<unsigned char, 30> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Reads the codes of one block up to its end code, skipping what they say.
bool skip_codes(BitReader& in, const Huffman& lengths, const Huffman& distances) {
    for (;;) {
        int symbol = decode(in, lengths);
        if (symbol < 0 || in.failed())
            return false;
        if (symbol < 256)
            continue;
        if (symbol == 256)
            return true;
        symbol -= 257;
        if (symbol >= 29)
            return false;
        in.consume(kLengthExtra[static_cast<std::size_t>(symbol)]);
        const int distance = decode(in, distances);
        if (distance < 0 || distance >= 30)
            return false;
        in.consume(kDistanceExtra[static_cast<std::size_t>(distance)]);
    }
}

bool skip_fixed_block(BitReader& in) {
    static const std::pair<Huffman, Huffman> fixed = [] {
        std::array<unsigned char, 320> lengths{};
        std::fill(lengths.begin(), lengths.begin() + 144, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
        std::pair<Huffman, Huffman> codes;
        build_code(codes.first, lengths.data(), 288);
        std::fill(lengths.begin(), lengths.begin() + 30, 5);
        build_code(codes.second, lengths.data(), 30);
        return codes;
    }();
    return skip_codes(in, fixed.first, fixed.second);
}

bool skip_dynamic_block(BitReader& in) {
    const int length_count = static_cast<int>(in.bits(5)) + 257;
    const int distance_count = static_cast<int>(in.bits(5)) + 1;
    const int code_count = static_cast<int>(in.bits(4)) + 4;
    if (length_count > 286 || distance_count > 30)
        return false;
    static constexpr std::array<unsigned char, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                             11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<unsigned char, 320> lengths{};
    for (int i = 0; i < code_count; ++i)
        lengths[kOrder[static_cast<std::size_t>(i)]] = static_cast<unsigned char>(in.bits(3));
    Huffman length_code, distance_code;
    if (!build_code(length_code, lengths.data(), 19))
        return false;
    int index = 0;
    while (index < length_count + distance_count) {
        int symbol = decode(in, length_code);
        if (symbol < 0 || in.failed())
            return false;
        if (symbol < 16) {
            lengths[static_cast<std::size_t>(index++)] = static_cast<unsigned char>(symbol);
            continue;
        }
        unsigned char repeated = 0;
        int times = 0;
        if (symbol == 16) {
            if (index == 0)
                return false;
            repeated = lengths[static_cast<std::size_t>(index - 1)];
            times = 3 + static_cast<int>(in.bits(2));
        } else if (symbol == 17) {
            times = 3 + static_cast<int>(in.bits(3));
        } else {
            times = 11 + static_cast<int>(in.bits(7));
        }
        if (index + times > length_count + distance_count)
            return false;
        while (times-- > 0)
            lengths[static_cast<std::size_t>(index++)] = repeated;
    }
    if (lengths[256] == 0)
        return false; // no end code
    if (!build_code(length_code, lengths.data(), length_count) ||
        !build_code(distance_code, lengths.data() + length_count, distance_count))
        return false;
    return skip_codes(in, length_code, distance_code);
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One piece as a raw deflate stream; every piece but the last made non-final and closed by an empty stored
// block, so that it ends on a byte boundary and the next piece can follow it.
struct Piece {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
};

// Room for a piece of `size` bytes: the compressed bytes and the stored blocks that may follow its parts
// (at most one part per 4 KiB of input: runs are at least that long).
std::size_t piece_room(std::size_t size) {
    return libdeflate_deflate_compress_bound(nullptr, size) + 6 + (size / 4096 + 2) * 64;
}

// `size` bytes compressed into out[0, room) as one raw deflate stream; unless `last`, made non-final and
// closed by an empty stored block, so that it ends on a byte boundary and another stream can follow it. The
// size written, 0 on failure.
std::size_t compress_segment(libdeflate_compressor* compressor, const unsigned char* data, std::size_t size,
                             bool last, unsigned char* out, std::size_t room) {
    if (room < 6)
        return 0;
    std::size_t written = libdeflate_deflate_compress(compressor, data, size, out, room - 6);
    if (written == 0)
        return 0;
    if (last)
        return written;
    DeflateEnd end;
    if (!find_deflate_end(out, written, end))
        return 0;
    out[end.last_block_bit >> 3] &= static_cast<unsigned char>(~(1u << (end.last_block_bit & 7)));
    // After the last code: a stored block header (not final, type 0: three zero bits), zero bits up to the
    // byte boundary, then its lengths 0 and ~0.
    const std::size_t header_end = end.end_bit + 3;
    const std::size_t aligned = (header_end + 7) / 8;
    out[end.end_bit >> 3] &= static_cast<unsigned char>((1u << (end.end_bit & 7)) - 1);
    for (std::size_t i = (end.end_bit >> 3) + 1; i < aligned; ++i)
        out[i] = 0;
    const unsigned char stored[4] = {0x00, 0x00, 0xff, 0xff};
    std::copy(stored, stored + 4, out + aligned);
    return aligned + 4;
}

// A run of repeated records (blank image rows) compressed once and copied wherever that many of them follow
// each other from a record boundary: compressing the same bytes at the same level gives the same stream.
struct RepeatedRun {
    std::string_view record;
    std::size_t count = 0; // records per run
    std::vector<unsigned char> stream;
};

// One piece: the runs of repeated records it holds as copies of the compressed run, the rest compressed by
// libdeflate, each part a stream of its own. The last part of the last piece is final.
bool compress_piece(libdeflate_compressor* compressor, const unsigned char* data, std::size_t size,
                    std::size_t at, bool last, const RepeatedRun* run, Piece& piece, std::size_t room) {
    unsigned char* out = piece.bytes.get();
    std::size_t written = 0, from = 0;
    auto content = [&](std::size_t to, bool final_part) {
        if (to == from && !final_part)
            return true;
        const std::size_t n =
            compress_segment(compressor, data + from, to - from, final_part, out + written, room - written);
        written += n;
        from = to;
        return n != 0;
    };
    if (run != nullptr && run->count > 0 && !run->record.empty()) {
        const std::size_t period = run->record.size();
        const std::size_t span = period * run->count;
        std::size_t r = (period - at % period) % period; // the first record boundary in the piece
        while (r + span <= size) {
            std::size_t k = 0;
            while (k < run->count && std::memcmp(data + r + k * period, run->record.data(), period) == 0)
                ++k;
            if (k < run->count) {
                r += (k + 1) * period;
                continue;
            }
            if (!content(r, false) || room - written < run->stream.size())
                return false;
            std::memcpy(out + written, run->stream.data(), run->stream.size());
            written += run->stream.size();
            r += span;
            from = r;
        }
    }
    if (last && from == size && written > 0) {
        // A copied run ends the input: an empty final block with fixed codes closes the stream.
        if (room - written < 2)
            return false;
        out[written++] = 0x03;
        out[written++] = 0x00;
    } else if (!content(size, last)) {
        return false;
    }
    piece.size = written;
    return true;
}

} // namespace

bool find_deflate_end(const unsigned char* stream, std::size_t size, DeflateEnd& end) {
    BitReader in(stream, size);
    for (;;) {
        const std::size_t start = in.position();
        const unsigned last = in.bit();
        const unsigned type = in.bits(2);
        bool ok = false;
        if (type == 0) {
            in.skip_to_byte();
            const unsigned length = in.bits(16), complement = in.bits(16);
            ok = (length ^ 0xffffu) == complement;
            in.skip_bytes(length);
        } else if (type == 1) {
            ok = skip_fixed_block(in);
        } else if (type == 2) {
            ok = skip_dynamic_block(in);
        }
        if (!ok || in.failed())
            return false;
        if (last) {
            end.last_block_bit = start;
            end.end_bit = in.position();
            return true;
        }
    }
}

namespace {

// The Adler-32 of two pieces joined, from theirs and the second one's length.
std::uint32_t adler32_join(std::uint32_t first, std::uint32_t second, std::size_t second_length) {
    constexpr std::uint32_t base = 65521;
    const std::uint32_t rem = static_cast<std::uint32_t>(second_length % base);
    std::uint32_t sum1 = first & 0xffff;
    std::uint32_t sum2 = static_cast<std::uint32_t>((static_cast<std::uint64_t>(rem) * sum1) % base);
    sum1 += (second & 0xffff) + base - 1;
    sum2 += (first >> 16) + (second >> 16) + base - rem;
    if (sum1 >= base)
        sum1 -= base;
    if (sum1 >= base)
        sum1 -= base;
    if (sum2 >= 2 * base)
        sum2 -= 2 * base;
    if (sum2 >= base)
        sum2 -= base;
    return sum1 | sum2 << 16;
}

} // namespace

bool zlib_compress_in_pieces(const unsigned char* data, std::size_t size, int level, std::size_t piece_bytes,
                             std::string& out) {
    return zlib_compress_pieces_from(
        size, level, piece_bytes,
        [data](std::size_t, std::size_t at, std::size_t, unsigned char*) { return data + at; }, out, {});
}

bool zlib_compress_pieces_from(std::size_t size, int level, std::size_t piece_bytes,
                               const PieceSource& source, std::string& out,
                               std::string_view repeated_record) {
    piece_bytes = std::max<std::size_t>(piece_bytes, 1);
    const std::size_t count = std::max<std::size_t>(1, (size + piece_bytes - 1) / piece_bytes);
    const std::size_t threads = std::min<std::size_t>(
        {count, std::max(1u, std::thread::hardware_concurrency()), kMaxCompressionThreads});
    // The pieces' memory is taken here, on the calling thread: the program counts memory per thread and
    // settles a thread's balance only while it runs.
    std::vector<Piece> pieces(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * piece_bytes, length = std::min(piece_bytes, size - std::min(at, size));
        pieces[i].bytes.reset(new (std::nothrow) unsigned char[piece_room(length)]);
        if (!pieces[i].bytes)
            return false;
    }
    std::vector<std::unique_ptr<unsigned char[]>> scratch(threads);
    for (auto& buffer : scratch) {
        buffer.reset(new (std::nothrow) unsigned char[std::min(piece_bytes, std::max<std::size_t>(size, 1))]);
        if (!buffer)
            return false;
    }
    // Runs of at least 64 KiB of repeated records, compressed here once.
    RepeatedRun run;
    if (count > 1 && repeated_record.size() > 0 && repeated_record.size() <= piece_bytes / 4) {
        run.record = repeated_record;
        // At least 64 KiB per run: fewer, longer copies (each one closes a stream and opens the next).
        run.count = (65536 + repeated_record.size() - 1) / repeated_record.size();
        std::string bytes;
        for (std::size_t i = 0; i < run.count; ++i)
            bytes.append(repeated_record);
        std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
            libdeflate_alloc_compressor(level));
        if (!compressor)
            return false;
        run.stream.resize(piece_room(bytes.size()));
        const std::size_t n =
            compress_segment(compressor.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                             bytes.size(), false, run.stream.data(), run.stream.size());
        if (n == 0)
            return false;
        run.stream.resize(n);
    }
    std::vector<std::uint32_t> adlers(count, 1);
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> next{0}; // pieces are taken in turn by whichever thread is free
    auto work = [&](std::size_t worker) {
        std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
            libdeflate_alloc_compressor(level));
        if (!compressor) {
            failed = true;
            return;
        }
        for (std::size_t i = next++; i < count && !failed; i = next++) {
            const std::size_t at = i * piece_bytes, length = std::min(piece_bytes, size - std::min(at, size));
            const unsigned char* input = source(worker, at, length, scratch[worker].get());
            adlers[i] = libdeflate_adler32(1, input, length);
            if (!compress_piece(compressor.get(), input, length, at, i + 1 == count,
                                run.count ? &run : nullptr, pieces[i], piece_room(length)))
                failed = true;
        }
    };
    {
        std::vector<std::thread> helpers;
        try {
            for (std::size_t t = 1; t < threads; ++t)
                helpers.emplace_back(work, t);
        } catch (...) {
            failed = true; // no thread to be had: the pieces left are not compressed
        }
        work(0);
        for (std::thread& helper : helpers)
            helper.join();
    }
    if (failed)
        return false;

    // The zlib header as libdeflate writes it (deflate, 32 KiB window, the level's hint), the pieces, and
    // the Adler-32 of the whole input, joined from the pieces' own.
    unsigned header = 0x7800u;
    header |= (level < 2 ? 0u : level < 6 ? 1u : level < 8 ? 2u : 3u) << 6;
    header |= 31 - header % 31;
    std::size_t total = 6;
    for (const Piece& piece : pieces)
        total += piece.size;
    out.reserve(out.size() + total);
    out += static_cast<char>(header >> 8);
    out += static_cast<char>(header & 0xff);
    for (const Piece& piece : pieces)
        out.append(reinterpret_cast<const char*>(piece.bytes.get()), piece.size);
    std::uint32_t adler = adlers[0];
    for (std::size_t i = 1; i < count; ++i)
        adler = adler32_join(adler, adlers[i], std::min(piece_bytes, size - i * piece_bytes));
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(adler >> shift & 0xff);
    return true;
}

} // namespace quivane::render
