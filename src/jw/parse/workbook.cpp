/*
 * Turns the content documents of a midweek workbook issue into weeks. parse_workbook takes the
 * documents out of the EPUB, parse_midweek_documents parses each as HTML, and week_of_document
 * builds at most one week per document. week_of_document finds the dated heading and its Monday,
 * then passes each non-empty leaf block after it to walk_block, which updates a shared WeekState
 * through ordered rules. After the walk, a missing opening song is looked for beside the Bible
 * reading heading, decide_kinds sets each part's kind, and the state is copied into a
 * WorkbookWeek. A document is skipped when it has no dated heading, spends the HtmlDoc budget or
 * yields no parts.
 */
#include "jw/parse/workbook.hpp"

#include "jw/parse/epub.hpp"
#include "jw/parse/html.hpp"
#include "jw/parse/text.hpp"

#include <algorithm>

namespace jw::parse {

namespace {

// Its values 0, 1 and 2 index WeekState::songs and the copy loop at the end of week_of_document,
// so the order must stay opening, middle, closing.
enum class Slot { opening, middle, closing };

// Treasures is tried first, then apply, then living, so a class matching several patterns takes
// the first of these.
std::optional<Section> section_of(std::string_view cls) {
    if (TREASURES_CLASS_RE().matches(cls)) {
        return Section::treasures;
    }
    if (APPLY_CLASS_RE().matches(cls)) {
        return Section::apply;
    }
    if (LIVING_CLASS_RE().matches(cls)) {
        return Section::living;
    }
    return std::nullopt;
}

// Only the matched span is cut out, once. For example, "ab12cd" with a match over 2..4 gives
// "abcd".
std::string erase_match(std::string_view text, const std::optional<Match>& m) {
    if (!m) {
        return std::string(text);
    }
    return std::string(text.substr(0, m->start())) + std::string(text.substr(m->end()));
}

// The first `n` code points of `text`.
std::string_view first_code_points(std::string_view text, std::size_t n) {
    // Each step passes one lead byte and then any continuation bytes (10xxxxxx), so a code point
    // is never split. For example, "é!" is C3 A9 21, and n = 1 keeps the two bytes of "é". A
    // shorter text comes back whole.
    std::size_t i = 0;
    while (i < text.size() && n > 0) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
            ++i;
        }
        --n;
    }
    return text.substr(0, i);
}

// Carries what the block walk has learned so far. pending with slot means a song was announced and
// its number is expected in a later block. open means later body blocks belong to parts.back().
struct WeekState {
    std::optional<std::uint32_t> songs[3];
    std::vector<WorkbookPart> parts;
    std::optional<Section> section;
    std::string bible_reading;
    bool pending = false;
    Slot slot = Slot::opening;
    bool open = false; // the last part is open

    std::optional<std::uint32_t>& song(Slot s) { return songs[static_cast<int>(s)]; }
    void set_pending(Slot s) {
        pending = true;
        slot = s;
    }
};

// The rules are tried in order, and the first that applies returns. Rule 5 and Rule 6 run only
// when nothing before them returned.
void walk_block(WeekState& st, std::string_view tag, std::string_view cls,
                const std::string& text) {
    const std::optional<Section> own = section_of(cls);
    const bool heading = !tag.empty() && tag[0] == 'h';

    // Rule 1: the Bible reading.
    if (st.bible_reading.empty() && tag == "h2") {
        st.bible_reading = text;
        st.set_pending(Slot::opening);
        return;
    }
    bool part_like = false;
    // Rule 2: a numbered part heading.
    if (heading) {
        // With no section known from the class or from earlier blocks, the heading makes no part.
        // It is marked part_like instead, which skips rules 3 and 4 so it cannot be taken for a
        // song.
        if (auto m = PART_HEADING_RE().find(text)) {
            std::optional<Section> section = own ? own : st.section;
            if (section) {
                WorkbookPart part;
                // An unreadable number becomes 0. The kind is provisional, because decide_kinds
                // sets it later.
                part.n = read_u32(*m->group(text, 1)).value_or(0);
                part.title = std::string(*m->group(text, 2));
                part.section = *section;
                part.kind = PartKind::living;
                st.parts.push_back(std::move(part));
                st.open = true;
                // Later numbered headings without a section class fall into this same section.
                st.section = section;
                return;
            }
            part_like = true;
        }
    }
    if (!part_like) {
        // Rule 3: a section title.
        if (own && (tag == "p" || tag == "div" || tag == "h2")) {
            st.open = false;
            st.section = own;
            if (*own == Section::living) {
                // The living section's title announces the middle song, whose number comes in a
                // following block.
                st.set_pending(Slot::middle);
            }
            return;
        }
        // Rule 4: song headings.
        if (heading) {
            // The first heading before any part is the opening song. pending is cleared even when
            // the heading holds no number.
            if (st.parts.empty() && !st.song(Slot::opening)) {
                if (auto n = first_number(text)) {
                    st.song(Slot::opening) = n;
                }
                st.pending = false;
                return;
            }
            // A heading with minutes, once parts exist, is read as the closing song. The shortest
            // digit-free prefix ending at ')' is dropped after the minutes. For example, a rest of
            // " min.) Song 150" leaves " Song 150", and 150 is taken.
            if (auto m = MINUTES_RE().find(text)) {
                std::string_view rest = std::string_view(text).substr(m->end());
                Regex song_tail(SONG_TAIL_PATTERN);
                std::string tail = erase_match(rest, song_tail.find(rest));
                if (auto n = first_number(tail)) {
                    st.song(Slot::closing) = n;
                } else {
                    // No number here, so the closing song's number is expected in the next block.
                    st.set_pending(Slot::closing);
                }
                st.open = false;
                return;
            }
            // Any other numbered heading after the first part sets the middle song, and only the
            // first such number is kept.
            if (auto n = first_number(text); n && !st.parts.empty()) {
                if (!st.song(Slot::middle)) {
                    st.song(Slot::middle) = n;
                }
                st.open = false;
                st.pending = false;
                return;
            }
        }
    }
    // Rule 5: the number of a song announced before.
    if (st.pending && !st.open) {
        if (auto n = first_number(text); n && !st.song(st.slot)) {
            st.song(st.slot) = n;
        }
        st.pending = false;
        return;
    }
    // Rule 6: the body of the open part.
    if (st.open) {
        WorkbookPart& part = st.parts.back();
        auto m = MINUTES_RE().find(text);
        if (m && part.minutes == 0) {
            part.minutes = read_u32(*m->group(text, 1)).value_or(0);
            std::string rest = clean_text(erase_match(text, MINUTES_PREFIX_RE().find(text)));
            if (!rest.empty()) {
                part.detail = std::move(rest);
            }
        } else if (!part.detail) {
            part.detail = text;
        }
    }
}

// Treasures parts take talk, gems and reading by position, and a fourth or later one becomes
// living. Apply parts are a discussion when the detail matches DISCUSSION_RE; otherwise they are
// student parts, male_only when the title or the first 40 code points of the detail match TALK_RE.
// At most one living part becomes cbs: the first whose title matches BIBLE_STUDY_RE, or else the
// first with 30 minutes.
void decide_kinds(std::vector<WorkbookPart>& parts) {
    std::size_t treasures = 0;
    std::optional<std::size_t> by_title, by_minutes;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        WorkbookPart& p = parts[i];
        switch (p.section) {
        case Section::treasures: {
            static constexpr PartKind order[] = {PartKind::talk, PartKind::gems, PartKind::reading};
            p.kind = treasures < 3 ? order[treasures] : PartKind::living;
            ++treasures;
            break;
        }
        case Section::apply: {
            std::string_view detail = p.detail ? std::string_view(*p.detail) : std::string_view();
            if (DISCUSSION_RE().matches(detail)) {
                p.kind = PartKind::discussion;
            } else {
                p.kind = PartKind::student;
                p.male_only =
                    TALK_RE().matches(p.title) || TALK_RE().matches(first_code_points(detail, 40));
            }
            break;
        }
        case Section::living:
            p.kind = PartKind::living;
            if (!by_title && BIBLE_STUDY_RE().matches(p.title)) {
                by_title = i;
            }
            if (!by_minutes && p.minutes == 30) {
                by_minutes = i;
            }
            break;
        }
    }
    if (by_title) {
        parts[*by_title].kind = PartKind::cbs;
    } else if (by_minutes) {
        parts[*by_minutes].kind = PartKind::cbs;
    }
}

std::optional<WorkbookWeek> week_of_document(const HtmlDoc& doc, YearMonth ym,
                                             std::string_view issue) {
    const auto& els = doc.elements();
    // The first heading that begins with the day; failing that, the first
    // that begins with the month and then the day ("APRIL 5-11").
    std::size_t heading = HtmlDoc::npos;
    std::string label;
    std::size_t month_first = HtmlDoc::npos;
    std::string month_first_label;
    // The loop stops at the first h1 starting with an ASCII digit. Meanwhile it remembers only the
    // first month-first heading.
    for (std::size_t i : doc.select({"h1"})) {
        std::string text = clean_text(doc.text(i));
        if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
            heading = i;
            label = std::move(text);
            break;
        }
        if (month_first == HtmlDoc::npos && MONTH_FIRST_RE().matches(text)) {
            month_first = i;
            month_first_label = std::move(text);
        }
        if (doc.budget_spent()) {
            return std::nullopt;
        }
    }
    if (heading == HtmlDoc::npos) {
        heading = month_first;
        label = std::move(month_first_label);
    }
    if (heading == HtmlDoc::npos) {
        return std::nullopt;
    }
    // For example, "APRIL 5-11" gives day 5. That day is tried in the issue's month, then in the
    // month before, after and two after.
    auto day = first_number(label);
    if (!day) {
        return std::nullopt;
    }
    auto week_of = monday_of_week(*day, ym.year, ym.month, MIDWEEK_MONTH_OFFSETS);
    if (!week_of) {
        return std::nullopt;
    }

    const std::vector<std::size_t> blocks = leaf_blocks(doc);
    auto at = std::find(blocks.begin(), blocks.end(), heading);
    // The walk starts right after the heading's leaf block. When the heading is not itself a leaf
    // block, it starts from the first block.
    std::size_t start = at == blocks.end() ? 0 : static_cast<std::size_t>(at - blocks.begin()) + 1;
    WeekState st;
    for (std::size_t k = start; k < blocks.size(); ++k) {
        const HtmlDoc::Element& el = els[blocks[k]];
        std::string text = clean_text(doc.text(blocks[k]));
        // Empty blocks are skipped so they cannot clear pending or fill an empty detail.
        if (text.empty()) {
            continue;
        }
        walk_block(st, el.tag, el.cls, text);
    }

    // The opening song printed just before the Bible reading's heading.
    if (!st.song(Slot::opening)) {
        // Only the first h2 whose text equals the Bible reading is used, and up to three of its
        // previous siblings are checked. When the number cannot be read, the song stays empty and
        // becomes 0 below.
        for (std::size_t i : doc.select({"h2"})) {
            if (doc.budget_spent()) {
                return std::nullopt;
            }
            if (clean_text(doc.text(i)) != st.bible_reading) {
                continue;
            }
            std::size_t sib = els[i].prev_sibling;
            for (int seen = 0; seen < 3 && sib != HtmlDoc::npos;
                 ++seen, sib = els[sib].prev_sibling) {
                std::string text = clean_text(doc.text(sib));
                if (auto m = SONG_RE().find(text)) {
                    st.song(Slot::opening) = read_u32(*m->group(text, 1));
                    break;
                }
            }
            break;
        }
    }

    // A document without numbered parts gives no week.
    if (st.parts.empty()) {
        return std::nullopt;
    }
    decide_kinds(st.parts);
    WorkbookWeek week;
    week.week_of = std::move(*week_of);
    week.label = std::move(label);
    week.bible_reading = std::move(st.bible_reading);
    // Songs never found are written as 0.
    for (int s = 0; s < 3; ++s) {
        week.songs[s] = st.songs[s].value_or(0);
    }
    week.parts = std::move(st.parts);
    week.source = "mwb_" + std::string(issue);
    return week;
}

} // namespace

std::vector<WorkbookWeek> parse_midweek_documents(const std::vector<std::string>& documents,
                                                  std::string_view issue) {
    // The issue must have at least six characters. The weeks come out in document order.
    const YearMonth ym = issue_year_month(issue);
    std::vector<WorkbookWeek> weeks;
    for (const std::string& html : documents) {
        auto doc = HtmlDoc::parse(html);
        if (!doc) {
            continue;
        }
        if (auto week = week_of_document(*doc, ym, issue)) {
            weeks.push_back(std::move(*week));
        }
    }
    return weeks;
}

std::expected<std::vector<WorkbookWeek>, util::Error>
parse_workbook(std::span<const std::uint8_t> epub, std::string_view issue) {
    // Only EPUB reading errors are passed on. Documents that fail to parse are skipped without an
    // error.
    auto documents = epub_documents(epub);
    if (!documents) {
        return std::unexpected(documents.error());
    }
    return parse_midweek_documents(*documents, issue);
}

} // namespace jw::parse
