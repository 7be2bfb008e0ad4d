/*
 * Turns workbook records into JSON. Enums become fixed lower-case names, a part becomes an object
 * whose optional keys are left out when unset, and a week becomes an object listing its parts in
 * order; week_of is not written.
 */
#include "jw/parse/records.hpp"

namespace jw::parse {

std::string_view to_string(Section s) {
    switch (s) {
    case Section::treasures:
        return "treasures";
    case Section::apply:
        return "apply";
    case Section::living:
        return "living";
    }
    // Reached only for a value outside the enumerators, which falls back to "living".
    return "living";
}

std::string_view to_string(PartKind k) {
    switch (k) {
    case PartKind::talk:
        return "talk";
    case PartKind::gems:
        return "gems";
    case PartKind::reading:
        return "reading";
    case PartKind::student:
        return "student";
    case PartKind::discussion:
        return "discussion";
    case PartKind::living:
        return "living";
    case PartKind::cbs:
        return "cbs";
    }
    return "living";
}

nlohmann::json to_json(const WorkbookPart& part) {
    nlohmann::json j = {{"n", part.n},
                        {"section", to_string(part.section)},
                        {"kind", to_string(part.kind)},
                        {"title", part.title},
                        {"minutes", part.minutes}};
    // "detail" only appears when set.
    if (part.detail) {
        j["detail"] = *part.detail;
    }
    // "maleOnly" only appears when true; false is never written.
    if (part.male_only) {
        j["maleOnly"] = true;
    }
    return j;
}

nlohmann::json to_json(const WorkbookWeek& week) {
    nlohmann::json parts = nlohmann::json::array();
    for (const WorkbookPart& p : week.parts) {
        parts.push_back(to_json(p));
    }
    // The three songs are written as one three-element array.
    return {{"label", week.label},
            {"bibleReading", week.bible_reading},
            {"songs", {week.songs[0], week.songs[1], week.songs[2]}},
            {"parts", std::move(parts)},
            {"source", week.source}};
}

} // namespace jw::parse
