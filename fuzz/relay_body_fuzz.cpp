// Reads arbitrary bytes as a relay's answer body; whatever it gives must
// serialise and read back to the same value.
#include "util/json_body.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const nlohmann::json value = util::decode_json_body(bytes, 512);
    const std::string text = value.dump(); // throws on invalid UTF-8: a finding
    if (util::decode_json_body(text, 512) != value && !value.is_null())
        std::abort();
    return 0;
}
