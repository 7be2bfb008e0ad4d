// The two decoders of outside input in the automation: the media-links
// answer (from the network) and automation-log.json (from disk). The first
// byte chooses; whatever they accept must write back as valid JSON.
#include "automation/log_entry.hpp"
#include "jw/api/media_answer.hpp"
#include "util/utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        auto r = jw::api::read_media_answer(text, "F", "EPUB");
        if (!r && !util::is_valid_utf8(r.error()))
            std::abort();
        if (r && *r && (*r)->name.find('/') != std::string::npos)
            std::abort();
    } else if (auto log = automation::parse_log(text)) {
        const std::string back = automation::log_text(*log);
        auto again = automation::parse_log(back);
        if (!again || again->size() != log->size())
            std::abort();
    }
    return 0;
}
