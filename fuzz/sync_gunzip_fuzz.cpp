// Arbitrary bytes decompressed as one gzip member, once under the normal
// bound and once under a small bound taken from the input: what the small
// bound accepts is the same output and stays within it, what it refuses for
// size is longer (or broken further on), and any other refusal is the same
// either way. Whatever is accepted must compress and decompress back to
// itself.
#include "sync/sealed.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    auto r = sharing::gunzip_bytes(in);
    if (!r) {
        if (r.error().message.empty())
            std::abort();
    } else {
        if (r->size() > sharing::max_gunzip_size)
            std::abort();
        auto again = sharing::gunzip_bytes(sharing::gzip_bytes(*r));
        if (!again || *again != *r)
            std::abort();
    }
    const std::size_t limit = size == 0 ? 0 : (size * 31 + data[size / 2]) % 70000;
    auto small = sharing::gunzip_bytes(in, limit);
    if (small) {
        if (small->size() > limit || !r || *r != *small)
            std::abort();
    } else if (small.error().message == "contenu décompressé trop grand") {
        if (r && r->size() <= limit)
            std::abort();
    } else if (r || r.error().message != small.error().message) {
        std::abort();
    }
    return 0;
}
