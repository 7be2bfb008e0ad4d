/*
 * Builds ZIP archives in memory for tests. Entries are queued with add, and finish then compresses
 * each body and writes its local header and data, while a second buffer collects the matching
 * central directory records. That directory and the end record are appended last. Per-entry
 * overrides let the CRC, the declared size or the raw body disagree with the data. Sizes and
 * offsets are cast to 32 bits and entry counts to 16 bits, with no ZIP64 records.
 */
#pragma once

// A small ZIP writer for tests: stored, deflated and Zstandard (method 93)
// entries, with every header field open to lies (CRC, sizes, names), to build
// EPUB issues and hostile archives without any outside file.

#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testzip {

enum class Method : std::uint16_t { stored = 0, deflated = 8, zstd = 93 };

struct Entry {
    std::string name;
    std::string data;
    Method method = Method::deflated;
    std::optional<std::uint32_t> crc;      // a lie when set
    std::optional<std::uint32_t> size;     // declared uncompressed size, a lie when set
    // Used verbatim as the stored body, whatever the method. The CRC and declared size still come
    // from `data` unless they are also set.
    std::optional<std::string> compressed; // raw body instead of compressing `data`
};

inline std::string deflate_raw(std::string_view in, int level = 6) {
    z_stream z{};
    // Window bits of -15 give raw deflate with no zlib header or trailer, the form that ZIP method
    // 8 expects.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound sizes the buffer so that one Z_FINISH call can complete, which is why anything
    // but Z_STREAM_END is an error.
    std::string out(deflateBound(&z, in.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Raw deflate of `n` zero bytes, compressed in pieces so that the input never
// sits in memory: a bomb of any size.
inline std::string deflate_zeros(std::size_t n) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // One zero-filled megabyte is reused as the input of every chunk. For n = 2.5 MiB, the chunks
    // are 1 MiB, 1 MiB and then 0.5 MiB, and only the last is sent with Z_FINISH.
    std::string zeros(1 << 20, '\0');
    std::string out;
    char buf[1 << 16];
    std::size_t left = n;
    for (;;) {
        std::size_t chunk = std::min(left, zeros.size());
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(chunk);
        left -= chunk;
        int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        // Drains the output in 64 KiB pieces until deflate leaves room in buf, which means it has
        // taken all the input it was given.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            rc = deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
        // If finishing does not end the stream yet, the loop runs again with a zero-length chunk
        // and Z_FINISH. An n of 0 finishes on the first pass.
        if (flush == Z_FINISH && rc == Z_STREAM_END) {
            break;
        }
    }
    deflateEnd(&z);
    return out;
}

inline std::string zstd_frame(std::string_view in) {
    std::string out(ZSTD_compressBound(in.size()), '\0');
    // Writes a complete zstd frame at level 3.
    std::size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
    if (ZSTD_isError(n)) {
        throw std::runtime_error("ZSTD_compress");
    }
    out.resize(n);
    return out;
}

inline std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

class Writer {
  public:
    void add(Entry e) { entries_.push_back(std::move(e)); }
    void add(std::string name, std::string data, Method m = Method::deflated) {
        add(Entry{std::move(name), std::move(data), m});
    }

    // finish is const, so it can be called repeatedly and recompresses every entry each time.
    std::vector<std::uint8_t> finish() const {
        std::string out, central;
        for (const Entry& e : entries_) {
            // A raw body override wins. Any method other than stored or deflated falls through to
            // zstd.
            std::string body = e.compressed                   ? *e.compressed
                               : e.method == Method::stored   ? e.data
                               : e.method == Method::deflated ? deflate_raw(e.data)
                                                              : zstd_frame(e.data);
            // crc_of is always computed, even when an override replaces its result.
            std::uint32_t crc = e.crc.value_or(crc_of(e.data));
            std::uint32_t size = e.size.value_or(static_cast<std::uint32_t>(e.data.size()));
            // The version needed to extract is 63 for zstd entries and 20 for the others.
            std::uint16_t version = e.method == Method::zstd ? 63 : 20;
            // The offset is taken before the local header, because the central record points at
            // that header.
            std::uint32_t offset = static_cast<std::uint32_t>(out.size());
            put32(out, 0x04034b50);
            put16(out, version);
            put16(out, 0x0800); // UTF-8 names
            put16(out, static_cast<std::uint16_t>(e.method));
            put16(out, 0);    // time
            put16(out, 0x21); // date 1980-01-01
            put32(out, crc);
            // The compressed size is always the real body length. Only the uncompressed size can
            // lie.
            put32(out, static_cast<std::uint32_t>(body.size()));
            put32(out, size);
            put16(out, static_cast<std::uint16_t>(e.name.size()));
            put16(out, 0);
            out += e.name;
            out += body;

            put32(central, 0x02014b50);
            // High byte 3 marks Unix, and low byte 0x14 is version 20.
            put16(central, 0x0314); // made by Unix
            put16(central, version);
            put16(central, 0x0800);
            put16(central, static_cast<std::uint16_t>(e.method));
            put16(central, 0);
            put16(central, 0x21);
            put32(central, crc);
            put32(central, static_cast<std::uint32_t>(body.size()));
            put32(central, size);
            put16(central, static_cast<std::uint16_t>(e.name.size()));
            // Extra field length, comment length, starting disk and internal attributes, all zero.
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            // Unix mode 0100644, a regular file with rw-r--r--, goes in the high half of the
            // external attributes.
            put32(central, 0100644u << 16);
            put32(central, offset);
            central += e.name;
        }
        std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
        out += central;
        put32(out, 0x06054b50);
        // Single-disk archive: this disk and the disk holding the directory are both 0.
        put16(out, 0);
        put16(out, 0);
        put16(out, static_cast<std::uint16_t>(entries_.size()));
        put16(out, static_cast<std::uint16_t>(entries_.size()));
        put32(out, static_cast<std::uint32_t>(central.size()));
        put32(out, cd_offset);
        put16(out, 0);
        return std::vector<std::uint8_t>(out.begin(), out.end());
    }

  private:
    // Every ZIP field is little-endian.
    static void put16(std::string& s, std::uint16_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>(v >> 8));
    }
    static void put32(std::string& s, std::uint32_t v) {
        put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
        put16(s, static_cast<std::uint16_t>(v >> 16));
    }
    std::vector<Entry> entries_;
};

} // namespace testzip
