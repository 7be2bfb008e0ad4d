// Arbitrary bytes decompressed as one gzip member; whatever is accepted must
// compress and decompress back to itself.
#include "sync/sealed.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto r = sharing::gunzip_bytes({data, size});
    if (!r) {
        if (r.error().message.empty())
            std::abort();
        return 0;
    }
    auto again = sharing::gunzip_bytes(sharing::gzip_bytes(*r));
    if (!again || *again != *r)
        std::abort();
    return 0;
}
