#pragma once

// A gzip member of `n` zero bytes, built a megabyte at a time so that the
// caller never holds the output itself: a bomb for the decompression bounds.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> gzip_of_zeros(std::size_t n) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
    static const std::vector<std::uint8_t> block(1 << 20, 0);
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 1 << 16> buf;
    std::size_t left = n;
    int flush;
    do {
        const std::size_t take = std::min(left, block.size());
        left -= take;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = const_cast<Bytef*>(block.data());
        z.avail_in = static_cast<uInt>(take);
        do {
            z.next_out = buf.data();
            z.avail_out = buf.size();
            deflate(&z, flush);
            out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}
