/*
 * Turns one downloaded issue's bytes into stored weeks. The pub code picks the workbook or
 * study-edition parser, and a parse error is passed through. An empty result becomes a refusal
 * that names the file. Otherwise the parsed weeks go to the document store, and its count is
 * returned as it stands.
 */
#include "automation/import_bytes.hpp"

#include "jw/parse/study.hpp"
#include "jw/parse/workbook.hpp"

namespace automation {

std::string no_week_text(std::string_view file) {
    return "Aucune semaine trouvée dans " + std::string(file);
}

std::expected<std::size_t, util::Error> import_bytes(docstore::DocStore& doc, std::string_view pub,
                                                     std::string_view issue,
                                                     std::span<const std::uint8_t> bytes,
                                                     std::string_view file) {
    // Only the exact lower-case code is a workbook; anything else is read as
    // a study edition.
    if (pub == "mwb") {
        auto weeks = jw::parse::parse_workbook(bytes, issue);
        if (!weeks) {
            return std::unexpected(weeks.error());
        }
        if (weeks->empty()) {
            return std::unexpected(util::Error(no_week_text(file)));
        }
        std::vector<docstore::ImportedMidweek> imported;
        imported.reserve(weeks->size());
        for (const auto& week : *weeks) {
            // Each workbook week is stored under its week_of, along with the whole parsed week as
            // JSON.
            imported.push_back({week.week_of, jw::parse::to_json(week)});
        }
        return doc.write_midweek(imported);
    }
    // Any pub other than "mwb" lands here, including "MWB" or an unknown code.
    auto studies = jw::parse::parse_study_edition(bytes, issue);
    if (!studies) {
        return std::unexpected(studies.error());
    }
    if (studies->empty()) {
        return std::unexpected(util::Error(no_week_text(file)));
    }
    std::vector<docstore::ImportedStudy> imported;
    imported.reserve(studies->size());
    for (const auto& study : *studies) {
        imported.push_back({study.week_of, study.wt_title, study.wt_song});
    }
    // Study weeks keep only their date, title and song. The batch is tagged "w_" plus the issue,
    // for example w_202610.
    return doc.write_weekend(imported, "w_" + std::string(issue));
}

} // namespace automation
