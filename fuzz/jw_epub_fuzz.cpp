// Reads arbitrary bytes as an EPUB issue with both parsers; an input whose
// first byte is '<' is also read as one content document, so the HTML side
// is reached without a valid archive around it.
#include "jw/parse/epub.hpp"
#include "jw/parse/study.hpp"
#include "jw/parse/workbook.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    auto docs = jw::parse::epub_documents(bytes);
    if (docs) {
        // Every document handed out is whole valid UTF-8 text.
        auto weeks = jw::parse::parse_midweek_documents(*docs, "202511");
        for (const auto& w : weeks) {
            if (w.parts.empty() || w.source != "mwb_202511") {
                std::abort();
            }
            (void)jw::parse::to_json(w).dump();
        }
        (void)jw::parse::parse_study_documents(*docs, "202509");
    }
    if (size > 0 && data[0] == '<') {
        std::vector<std::string> one{std::string(reinterpret_cast<const char*>(data), size)};
        auto weeks = jw::parse::parse_midweek_documents(one, "202511");
        for (const auto& w : weeks) {
            (void)jw::parse::to_json(w).dump();
        }
        (void)jw::parse::parse_study_documents(one, "202612");
    }
    return 0;
}
