#include "util/json_body.hpp"

#include "util/utf8.hpp"

namespace util {

namespace {

// True when arrays and objects nest deeper than the limit; strings skipped.
// Checked before parsing so that no deep value is ever built.
bool too_deep(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace

nlohmann::json decode_json_body(std::string_view bytes, std::size_t max_depth) {
    if (bytes.empty())
        return nullptr;
    const std::string text = utf8_lossy(bytes);
    if (too_deep(text, max_depth))
        return nullptr;
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return nullptr;
    return parsed;
}

} // namespace util
