// Arbitrary text read as a device copy or package (the plaintext behind the
// seal, fed directly), its update decoded from base64; the text itself also
// goes through the base64 decoder, whose output must encode back to it.
#include "sync/records.hpp"
#include "util/base64.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto p = sharing::parse_device_payload(text)) {
        (void)util::base64_decode(p->update);
        auto again = sharing::parse_device_payload(sharing::device_payload_text(*p));
        if (!again || *again != *p)
            std::abort();
    }
    auto decoded = util::base64_decode(text);
    if (decoded && util::base64_encode(*decoded) != text)
        std::abort(); // one text per value
    if (!decoded && !decoded.error().message.starts_with("base64 invalide"))
        std::abort(); // our own texts, never the input
    return 0;
}
