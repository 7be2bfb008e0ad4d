/*
 * Serves files embedded in the program as Brotli-compressed data. find_asset cuts the query and
 * fragment, maps an empty path or "/" to "/index.html", and takes the first entry with exactly
 * that path. It then decompresses that entry into a buffer of the entry's recorded raw size.
 */
#include "platform/assets.hpp"

#include "platform/embedded_assets.hpp"

#include <brotli/decode.h>

namespace platform {

std::optional<ServedAsset> find_asset(std::string_view path) {
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos)
        path = path.substr(0, cut);
    if (path.empty() || path == "/")
        path = "/index.html";
    for (const auto& a : embedded_assets()) {
        if (a.path != path)
            continue;
        std::string out(a.raw_size, '\0');
        size_t out_size = out.size();
        // A decoding failure, or output shorter than the recorded size, gives nothing rather than
        // a partial body.
        if (BrotliDecoderDecompress(a.size, a.data, &out_size,
                                    reinterpret_cast<uint8_t*>(out.data())) !=
                BROTLI_DECODER_RESULT_SUCCESS ||
            out_size != a.raw_size)
            return std::nullopt;
        return ServedAsset{a.mime, std::move(out)};
    }
    return std::nullopt;
}

} // namespace platform
