/*
 * Builds the weekend studies of an issue: each content document yields at most one StudyWeek, made
 * from its date block, first h1 and song. parse_study_edition unpacks the EPUB documents and
 * passes them to parse_study_documents. Documents rejected by the HTML bounds, or lacking a date,
 * an h1 or a Monday, are skipped.
 */
#include "jw/parse/study.hpp"

#include "jw/parse/epub.hpp"
#include "jw/parse/html.hpp"
#include "jw/parse/text.hpp"

namespace jw::parse {

namespace {

// The date block is the first div or p whose class matches DATE_BLOCK_CLASS_RE and whose text
// holds a four-digit number; its first number is taken as the day.
std::optional<StudyWeek> study_of(const HtmlDoc& doc, YearMonth ym) {
    const auto candidates = doc.select({"div", "p"});
    std::optional<std::size_t> date_block;
    for (std::size_t i : candidates) {
        if (DATE_BLOCK_CLASS_RE().matches(doc.elements()[i].cls) &&
            YEAR_RE().matches(doc.text(i))) {
            date_block = i;
            break;
        }
        // Each text() call charges the budget, so it is checked after every candidate; once spent,
        // the document yields nothing.
        if (doc.budget_spent()) {
            return std::nullopt;
        }
    }
    if (!date_block) {
        return std::nullopt;
    }
    auto day = first_number(clean_text(doc.text(*date_block)));
    auto h1 = doc.select({"h1"});
    if (!day || h1.empty()) {
        return std::nullopt;
    }
    // The first offset in STUDY_MONTH_OFFSETS that puts the day on a Monday gives the week.
    auto week_of = monday_of_week(*day, ym.year, ym.month, STUDY_MONTH_OFFSETS);
    if (!week_of) {
        return std::nullopt;
    }
    StudyWeek week{*week_of, clean_text(doc.text(h1.front())), std::nullopt};
    // A missing song leaves wt_song empty without dropping the week.
    for (std::size_t i : candidates) {
        if (SONG_CLASS_RE().matches(doc.elements()[i].cls) && DIGITS_RE().matches(doc.text(i))) {
            week.wt_song = first_number(clean_text(doc.text(i)));
            break;
        }
        if (doc.budget_spent()) {
            return std::nullopt;
        }
    }
    return week;
}

} // namespace

std::vector<StudyWeek> parse_study_documents(const std::vector<std::string>& documents,
                                             std::string_view issue) {
    // issue_year_month aborts on an issue shorter than six characters.
    const YearMonth ym = issue_year_month(issue);
    std::vector<StudyWeek> weeks;
    for (const std::string& html : documents) {
        auto doc = HtmlDoc::parse(html);
        if (!doc) {
            continue;
        }
        if (auto week = study_of(*doc, ym)) {
            weeks.push_back(std::move(*week));
        }
    }
    return weeks;
}

std::expected<std::vector<StudyWeek>, util::Error>
parse_study_edition(std::span<const std::uint8_t> epub, std::string_view issue) {
    auto documents = epub_documents(epub);
    if (!documents) {
        return std::unexpected(documents.error());
    }
    return parse_study_documents(*documents, issue);
}

} // namespace jw::parse
