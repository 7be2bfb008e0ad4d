// Reads arbitrary bytes as a relay's answer body; whatever it gives must
// serialise and read back to the same value. The reader that takes the body
// as it arrives must give the same answer whatever pieces it comes in, and
// every item text it hands on must read strictly on its own.
#include "util/json_body.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

nlohmann::json read_in_pieces(std::string_view bytes, std::size_t piece) {
    // Small bounds, so that cut lists and dropped items are reached.
    util::JsonBodyReader reader(
        {.bytes = 4096, .item_bytes = 512, .item_values = 40, .depth = 16, .items = 24});
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        if (!reader.feed(bytes.substr(at, piece)))
            break;
    if (reader.incomplete())
        return "incomplete";
    if (!reader.is_list())
        return reader.finish_whole();
    nlohmann::json list = nlohmann::json::array();
    for (const auto& text : reader.take_items()) {
        auto item = nlohmann::json::parse(text, nullptr, false);
        if (item.is_discarded() || nlohmann::json::parse(item.dump()) != item)
            std::abort();
        if (util::json_value_cost(text) > 40)
            std::abort();
        list.push_back(std::move(item));
    }
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const nlohmann::json value = util::decode_json_body(bytes, 512);
    const std::string text = value.dump(); // throws on invalid UTF-8: a finding
    if (util::decode_json_body(text, 512) != value && !value.is_null())
        std::abort();

    const nlohmann::json whole = read_in_pieces(bytes, bytes.size() + 1);
    (void)whole.dump(); // every id kept must be valid UTF-8
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 13;
    if (read_in_pieces(bytes, piece) != whole || read_in_pieces(bytes, 1) != whole)
        std::abort();
    return 0;
}
