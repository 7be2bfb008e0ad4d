#pragma once

// A gzip member of `head`, then `unit` repeated `count` times, then `tail`,
// built a megabyte at a time so that the caller never holds the text itself:
// a large document that stays small on disk.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline std::vector<std::uint8_t> gzip_of_repeats(std::string_view head, std::string_view unit,
                                                 std::size_t count, std::string_view tail) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 1 << 16> buf;
    auto feed = [&](std::string_view text, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = static_cast<uInt>(text.size());
        do {
            z.next_out = buf.data();
            z.avail_out = buf.size();
            deflate(&z, flush);
            out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    feed(head, Z_NO_FLUSH);
    const std::size_t per_block = std::max<std::size_t>(1, (std::size_t{1} << 20) / unit.size());
    std::string block;
    for (std::size_t i = 0; i < per_block; ++i)
        block += unit;
    for (std::size_t left = count; left > 0;) {
        const std::size_t take = std::min(left, per_block);
        left -= take;
        feed(std::string_view(block).substr(0, take * unit.size()), Z_NO_FLUSH);
    }
    feed(tail, Z_FINISH);
    deflateEnd(&z);
    return out;
}
