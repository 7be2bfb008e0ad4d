// Reading of issues: parse and import of a 9-week workbook (about 40 KB of
// XHTML a week) into a document holding two years of programmes, parse of a
// study edition, and the hostile archives' time and peak memory (each hostile
// input also runs once in a child process whose peak RSS is reported).

#include "automation/import_bytes.hpp"
#include "jw/parse/epub.hpp"
#include "jw/parse/study.hpp"
#include "jw/parse/workbook.hpp"

#include "../tests/epub_builder.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Nine week headings, one page each; the parse benchmarks expect exactly this count of weeks.
const char* const headings[] = {"3-9 NOVEMBRE",   "10-16 NOVEMBRE", "17-23 NOVEMBRE",
                                "24-30 NOVEMBRE", "1er-7 DÉCEMBRE", "8-14 DÉCEMBRE",
                                "15-21 DÉCEMBRE", "22-28 DÉCEMBRE", "29 DÉCEMBRE–4 JANVIER"};

// A week page shaped like a real one: the programme among long paragraphs,
// footnotes and figures, about 40 KB.
std::string week_page(const std::string& heading, const std::string& variant) {
    // Grows to at least 5000 chars; each span id is the length so far, which only increases, so
    // the ids are unique.
    std::string filler;
    while (filler.size() < 5000) {
        filler += "<span class=\"w\" id=\"s" + std::to_string(filler.size()) +
                  "\">Des paroles de sagesse, “ de l’encouragement ” et des conseils.</span> ";
    }
    // Every paragraph carries the whole filler, which brings a page to the size given in the
    // comment above.
    auto para = [&](const std::string& text) {
        return "<p class=\"p\" data-pid=\"1\">" + text + " " + filler + "</p>\n";
    };
    // Three section headings with numbered parts and minutes, matching the layout a week is read
    // from; variant enters only the first talk title, so variants A and B differ in one line per
    // week.
    std::string body =
        "<header><h1>" + heading +
        "</h1><h2><a href=\"#\">ISAÏE 58-59</a></h2></header>"
        "<div class=\"bodyTxt\"><h3 class=\"dc-icon--music\">Cantique 160 et prière | "
        "Paroles d’introduction (1 min)</h3>"
        "<h2 class=\"du-color--teal-700\">JOYAUX DE LA PAROLE DE DIEU</h2>"
        "<h3>1. Titre du discours " +
        variant + "</h3><p>(10 min)</p>" + para("Texte") +
        "<figure><img src=\"a.jpg\" alt=\"\"/></figure>" +
        "<h3>2. Perles spirituelles</h3><p>(10 min)</p>" + para("Is 58:6") +
        "<h3>3. Lecture de la Bible</h3><p>(4 min) Is 58:1-14 (th leçon 10)</p>" +
        "<h2 class=\"du-color--gold-700\">APPLIQUE-TOI AU MINISTÈRE</h2>" +
        "<h3>4. Engage la conversation</h3>" + para("(3 min) De maison en maison.") +
        "<h3>5. Entretiens l’intérêt</h3>" + para("(4 min) Témoignage informel.") +
        "<h3>6. Discours</h3>" + para("(5 min) th leçon 3.") +
        "<h2 class=\"du-color--maroon-600\">VIE CHRÉTIENNE</h2><h3>Cantique 45</h3>" +
        "<h3>7. Besoins de l’assemblée</h3>" + para("(15 min)") +
        "<h3>8. Étude biblique de l’assemblée</h3>" + para("(30 min) lfb histoire 1") +
        "<h3>Paroles de conclusion (3 min) | Cantique 52 et prière</h3>" +
        "<div class=\"groupExt\"><p class=\"footnote\">" + filler + "</p></div></div>";
    return testepub::xhtml(body);
}

// A contents page followed by the nine weeks; names come from docs.size() at each push, so the
// weeks are w1.xhtml to w9.xhtml.
std::vector<std::uint8_t> workbook(const std::string& variant) {
    std::vector<testepub::Doc> docs = {{"toc.xhtml", testepub::xhtml("<h1>Sommaire</h1>")}};
    for (const char* h : headings) {
        docs.push_back({"w" + std::to_string(docs.size()) + ".xhtml", week_page(h, variant)});
    }
    return testepub::issue(docs);
}

// Twelve study pages; the filler is 30000 chars with a space at index 60 and every 61 after, so it
// reads as 60-letter words, and rewriting the spaces each round leaves it unchanged.
std::vector<std::uint8_t> study_edition() {
    std::vector<testepub::Doc> docs;
    std::string filler(30000, 'x');
    for (int i = 0; i < 12; ++i) {
        for (std::size_t k = 60; k < filler.size(); k += 61) {
            filler[k] = ' ';
        }
        // Study numbers run from 40 to 51 and songs from 1 to 12, and the first day in the date
        // line cycles through 3, 10, 17 and 24 before "-9 NOVEMBRE 2025".
        docs.push_back({"s" + std::to_string(i) + ".xhtml",
                        testepub::xhtml(
                            "<div class=\"du-bgColor--orange\"><p>ÉTUDE " + std::to_string(40 + i) +
                            "</p></div>" + "<div class=\"du-bgColor--orange\"><p>" +
                            std::to_string(3 + 7 * (i % 4)) +
                            "-9 NOVEMBRE 2025</p></div><p class=\"textSubdued\">CANTIQUE " +
                            std::to_string(i + 1) + "</p><h1>Titre</h1><p>" + filler + "</p>")});
    }
    return testepub::issue(docs);
}

// Fills "programs" with 104 weeks, keys "2024-W0" to "2024-W103", each holding nine parts, in a
// single write, so the import runs against a document of realistic size.
std::shared_ptr<docstore::DocStore> two_years(const std::filesystem::path& dir) {
    std::filesystem::remove_all(dir);
    auto store = docstore::DocStore::open(dir).value();
    docstore::JsonEntries entries;
    for (int w = 0; w < 104; ++w) {
        std::string key = "2024-W" + std::to_string(w);
        nlohmann::json parts = nlohmann::json::array();
        for (int n = 1; n <= 9; ++n) {
            parts.push_back(
                {{"n", n},
                 {"section", "apply"},
                 {"kind", "student"},
                 {"title", "Partie " + std::to_string(n)},
                 {"minutes", 5},
                 {"detail", "Un détail de la partie, assez long pour ressembler au vrai."}});
        }
        entries.emplace_back(
            key, nlohmann::json{
                     {"weekOf", key},
                     {"midweek",
                      {{"label", key},
                       {"bibleReading", "R"},
                       {"songs", {1, 2, 3}},
                       {"parts", parts},
                       {"source", "mwb_202401"}}},
                     {"weekend", {{"wtTitle", "T"}, {"wtSong", 4}, {"talkTitle", "Discours"}}},
                     {"updatedAt", 1.7e12}});
    }
    store->write_entries("programs", std::move(entries), "main");
    return store;
}

// Any result other than nine weeks stops the run with an error rather than timing a failed parse.
void BM_ParseWorkbook(benchmark::State& state) {
    auto bytes = workbook("A");
    for (auto _ : state) {
        auto weeks = jw::parse::parse_workbook(bytes, "202511");
        if (!weeks || weeks->size() != 9) {
            state.SkipWithError("workbook not read");
            break;
        }
        benchmark::DoNotOptimize(weeks);
    }
    // Reports the sizes of the whole archive and of one week page, for reading the time against.
    state.counters["issue_KiB"] = static_cast<double>(bytes.size()) / 1024;
    state.counters["week_page_KiB"] =
        static_cast<double>(week_page(headings[0], "A").size()) / 1024;
}
BENCHMARK(BM_ParseWorkbook)->Unit(benchmark::kMillisecond);

// Each round imports the other variant, so that all nine weeks are written.
void BM_ImportWorkbookTwoYears(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() /
               ("quorvel-import-bench-" + std::to_string(::getpid()));
    auto store = two_years(dir);
    // round++ % 2 alternates A, B, A, and so on, so each import differs from what the store
    // already holds.
    std::vector<std::uint8_t> issues[2] = {workbook("A"), workbook("B")};
    std::size_t round = 0;
    for (auto _ : state) {
        auto n = automation::import_bytes(*store, "mwb", "202511", issues[round++ % 2],
                                          "mwb_F_202511.epub");
        // The import must report nine weeks written; anything else ends the run.
        if (!n || *n != 9) {
            state.SkipWithError("weeks not written");
            break;
        }
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ImportWorkbookTwoYears)->Unit(benchmark::kMillisecond);

void BM_ParseStudyEdition(benchmark::State& state) {
    auto bytes = study_edition();
    for (auto _ : state) {
        auto weeks = jw::parse::parse_study_edition(bytes, "202509");
        // Twelve studies are expected, one per page built above.
        if (!weeks || weeks->size() != 12) {
            state.SkipWithError("studies not read");
            break;
        }
        benchmark::DoNotOptimize(weeks);
    }
}
BENCHMARK(BM_ParseStudyEdition)->Unit(benchmark::kMillisecond);

using testzip::Entry;
using testzip::Method;

// Builds the archive by hand: the container, then an OPF made from the hrefs (pages with empty
// content) or opf_override when that is not empty, then the raw entries, so the manifest and the
// stored entries can disagree as the hostile cases need.
std::vector<std::uint8_t> with_pages(const std::vector<Entry>& entries,
                                     const std::vector<std::string>& hrefs,
                                     const std::string& opf_override = "") {
    std::vector<testepub::Doc> docs;
    for (const auto& h : hrefs) {
        docs.push_back({h, ""});
    }
    testzip::Writer zip;
    zip.add("META-INF/container.xml", testepub::container());
    zip.add("OEBPS/content.opf", opf_override.empty() ? testepub::package(docs) : opf_override);
    for (const auto& e : entries) {
        zip.add(e);
    }
    return zip.finish();
}

std::vector<std::uint8_t> hostile(int which) {
    switch (which) {
    // The stored data is the deflate stream of 1 GiB of zeros, and the declared size 0x40000000 is
    // that same 1 GiB.
    case 0: { // zip bomb: 1 GiB of zeros
        return with_pages({{"OEBPS/b.xhtml", "", Method::deflated, 0u, 0x40000000u,
                            testzip::deflate_zeros(std::size_t{1} << 30)}},
                          {"b.xhtml"});
    }
    // The declared size is the largest 32-bit value, while the data holds only 64 MiB of zeros, so
    // the two sizes disagree.
    case 1: // an entry declaring 4 GiB
        return with_pages({{"OEBPS/b.xhtml", "", Method::deflated, 0u, 0xFFFFFFFFu,
                            testzip::deflate_zeros(std::size_t{64} << 20)}},
                          {"b.xhtml"});
    // 100000 spine entries all name the one item a, with the package written directly as the
    // override and no hrefs.
    case 2: { // 100,000 itemrefs
        std::string spine;
        for (int i = 0; i < 100000; ++i) {
            spine += "<itemref idref=\"a\"/>";
        }
        return with_pages({{"OEBPS/a.xhtml", "<h1>1</h1>"}}, {},
                          "<package><manifest><item id=\"a\" href=\"a.xhtml\"/></manifest><spine>" +
                              spine + "</spine></package>");
    }
    // 100000 opening div tags with no closing tag.
    case 3: { // 100,000 nested div
        std::string page;
        for (int i = 0; i < 100000; ++i) {
            page += "<div>";
        }
        return with_pages({{"OEBPS/a.xhtml", page}}, {"a.xhtml"});
    }
    // A 5 MiB paragraph broken only by a space at index 50 and every 97 after, placed under a
    // heading, a reading and a part as in a week page.
    case 4: { // a 5 MB one-line paragraph inside a week
        std::string line(5u << 20, 'a');
        for (std::size_t i = 50; i < line.size(); i += 97) {
            line[i] = ' ';
        }
        return with_pages(
            {{"OEBPS/a.xhtml",
              testepub::xhtml("<h1>3-9 NOVEMBRE</h1><h2>R</h2><h3 class='teal'>1. P</h3><p>" +
                              line + "</p>")}},
            {"a.xhtml"});
    }
    // The OPF itself is about 200000 bytes of repeated ten-character `<itemref "` fragments, about
    // 20000 of them, with no page entries.
    case 5: { // the itemref text that made a scan quadratic
        std::string text;
        while (text.size() < 200000) {
            text += "<itemref \"";
        }
        return with_pages({}, {}, text);
    }
    // Entry names that contain ".." or start with a slash, stored in the archive and listed in the
    // manifest.
    case 6: // entries "../x" and "/x"
        return with_pages({{"OEBPS/../x", "<h1>x</h1>"}, {"/x", "<h1>y</h1>"}, {"../x", "z"}},
                          {"../x", "../../x"});
    // One malformed fragment is repeated until the page passes 4 MiB: unclosed and misnested tags,
    // unquoted attribute values, and a quoted value left open at the end of each fragment.
    default: { // broken HTML, repeated
        std::string page;
        while (page.size() < (4u << 20)) {
            page +=
                "<h1>3-9<table><td><h3 class=teal>1. x<p>(4 min) y<li><div></span></b><b x=1><i>"
                "</table><svg><path/><title><g/></title></svg><!-- --!> <p class=\"u ";
        }
        return with_pages({{"OEBPS/a.xhtml", page}}, {"a.xhtml"});
    }
    }
}

// Indexed by which; the eight names match cases 0 to 7 of the DenseRange below.
const char* const hostile_names[] = {
    "zip_bomb_1GiB", "declares_4GiB",      "itemrefs_100000",       "nested_div_100000",
    "paragraph_5MB", "itemref_text_200KB", "dotdot_and_root_names", "broken_html_4MB"};

// Runs both parsers in a forked child and returns the child's peak resident size; wait4 fills in
// its rusage, whose ru_maxrss is in KiB on Linux, so dividing by 1024 gives MiB.
double child_peak_mib(const std::vector<std::uint8_t>& bytes) {
    pid_t pid = fork();
    if (pid == 0) {
        (void)jw::parse::parse_workbook(bytes, "202511");
        (void)jw::parse::parse_study_edition(bytes, "202511");
        // _exit ends the child without running exit handlers or destructors copied from the
        // parent.
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Each case runs once; the results are not checked, only that both parsers return, how long they
// take and the child's peak memory.
void BM_Hostile(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    state.SetLabel(hostile_names[which]);
    auto bytes = hostile(which);
    for (auto _ : state) {
        auto weeks = jw::parse::parse_workbook(bytes, "202511");
        auto studies = jw::parse::parse_study_edition(bytes, "202511");
        benchmark::DoNotOptimize(weeks);
        benchmark::DoNotOptimize(studies);
    }
    state.counters["input_KiB"] = static_cast<double>(bytes.size()) / 1024;
    state.counters["child_peak_MiB"] = child_peak_mib(bytes);
}
BENCHMARK(BM_Hostile)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
