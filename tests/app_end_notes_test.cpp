/*
 * Tests what happens around the close and the next start: finish_before_exit saves the document
 * or, when that fails or hangs, writes it to the first of the rescue places that takes it, and
 * take_end_notes at the next start merges a rescue back, saves it, removes it only once saved and
 * returns the notes for the user. Import marks and typed work left behind take the same path:
 * written during a session, read, removed and told once by take_end_notes. EndNotes gives each
 * test a data folder with the services opened; RescuePlaces also points HOME and the XDG state and
 * cache folders inside the test's folder. Saves are blocked by putting a folder where
 * congregation.ydoc goes. TypingHolder's bounds, grouped numbers, saves that never end and the
 * quit question are covered too.
 */
#include "app/close_guard.hpp"
#include "app/end_notes.hpp"
#include "app/exit_work.hpp"
#include "platform/dialogs.hpp"

#include "app_services.hpp"
#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The environment variable is set before open_services, so the services see it while opening, and
// removed in TearDown so it does not reach other tests.
class EndNotes : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        setenv("QUORVEL_NO_KEYCHAIN", "", 1);
        data = dir / "data";
        fs::create_directories(data);
        open_services(application, data);
        application.handle.data_dir = data;
    }
    void TearDown() override {
        unsetenv("QUORVEL_NO_KEYCHAIN");
        TempDirTest::TearDown();
    }
    // Writes one people entry with origin renderer; it stays unsaved until the next save.
    void edit(const std::string& id) {
        application.doc->write_entries("people", {{id, json{{"id", id}}}}, "renderer");
    }
    // Collects only the keys of the people map, so tests compare which entries survived, as a set.
    static std::set<std::string> people(docstore::DocStore& doc) {
        std::set<std::string> out;
        for (auto& [k, v] : doc.read_map("people"))
            out.insert(k);
        return out;
    }
    // A folder in the document's place: every save fails, even for root.
    // What was saved before is put aside, to come back for the next start.
    void block_saves() {
        fs::rename(data / "congregation.ydoc", dir / "aside.ydoc");
        fs::create_directory(data / "congregation.ydoc");
    }
    // Undoes block_saves exactly, so it must only follow it: it renames aside.ydoc back into
    // place.
    void unblock_saves() {
        fs::remove(data / "congregation.ydoc");
        fs::rename(dir / "aside.ydoc", data / "congregation.ydoc");
    }

    fs::path data;
    app::App application;
};

} // namespace

// Trace: p1 is saved, saves are blocked, p2 is edited, and the close writes the unsaved file into
// the data folder. The next start opens with p1 only; take_end_notes merges p2, saves, removes the
// file and gives one note; a third open finds both on disk and no note.
TEST_F(EndNotes, ASignalsCloseThatCannotSaveKeepsTheDocumentAndTheNextStartTakesItBack) {
    edit("p1");
    ASSERT_TRUE(application.doc->save());
    block_saves();
    edit("p2");
    (void)app::finish_before_exit(application);
    ASSERT_TRUE(fs::is_regular_file(data / app::unsaved_file_name));

    unblock_saves();
    auto next = docstore::DocStore::open(data);
    ASSERT_TRUE(next);
    EXPECT_EQ(people(**next), (std::set<std::string>{"p1"}));
    auto notes = app::take_end_notes(data, **next);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Les dernières modifications n’avaient pas pu être enregistrées à la "
                        "fermeture de TVL. Elles ont été reprises et enregistrées.");
    // The merge changed the store passed in, so p2 is visible at once.
    EXPECT_EQ(people(**next), (std::set<std::string>{"p1", "p2"}));
    EXPECT_FALSE(fs::exists(data / app::unsaved_file_name));
    // On disk, not only in memory.
    auto third = docstore::DocStore::open(data);
    ASSERT_TRUE(third);
    EXPECT_EQ(people(**third), (std::set<std::string>{"p1", "p2"}));
    EXPECT_TRUE(app::take_end_notes(data, **third).empty());
}

// When the folder still blocks saves at the next start, the rescue is merged into the open
// document but kept on disk, and the note names the file, says the changes are shown but not yet
// saved and ends with what to do.
TEST_F(EndNotes, AKeptDocumentThatCannotBeSavedAgainStaysAndIsSaid) {
    edit("p1");
    ASSERT_TRUE(application.doc->save());
    block_saves();
    edit("p2");
    (void)app::finish_before_exit(application);
    // The next start finds the folder in the way still: nothing is lost, and
    // the changes it shows are said to be not yet saved.
    auto notes = app::take_end_notes(data, *application.doc);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with(
        "Les dernières modifications n’avaient pas pu être "
        "enregistrées à la fermeture de TVL. Elles ont été reprises depuis « " +
        (data / app::unsaved_file_name).string() +
        " » et sont affichées, mais pas encore enregistrées : "))
        << notes[0];
    EXPECT_TRUE(notes[0].ends_with(" accessible en écriture, puis relancez TVL : elles seront "
                                   "alors enregistrées. D’ici là, ce fichier est gardé."))
        << notes[0];
    // The note must not also say the changes could not be taken back.
    EXPECT_EQ(notes[0].find("n’ont pas pu être reprises"), std::string::npos);
    EXPECT_EQ(people(*application.doc), (std::set<std::string>{"p1", "p2"}));
    EXPECT_TRUE(fs::is_regular_file(data / app::unsaved_file_name));
    unblock_saves();
}

// An unreadable rescue is told with its path and what to do; the same file left in place is not
// told again, new unreadable content there is, and readable content is merged and the file
// removed.
TEST_F(EndNotes, AKeptDocumentThatDoesNotReadIsSaidOnceWithWhatToDo) {
    const fs::path file = data / app::unsaved_file_name;
    put(file, "pas un document");
    const std::string said = "Les dernières modifications n’avaient pas pu être enregistrées à "
                             "la fermeture de TVL. Elles sont gardées dans « " +
                             file.string() + " », qui ne peut pas être repris : ";
    const std::string what_to_do =
        ". Déplacez ce fichier hors de son dossier pour le garder de côté ; si le disque est "
        "plein, libérez de la place puis relancez TVL. Ce message ne sera pas répété pour ce "
        "fichier.";
    auto notes = app::take_end_notes(data, *application.doc);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with(said)) << notes[0];
    EXPECT_TRUE(notes[0].ends_with(what_to_do)) << notes[0];
    // The same file at the next start: left, not said again.
    EXPECT_TRUE(app::take_end_notes(data, *application.doc).empty());
    EXPECT_TRUE(fs::is_regular_file(file));
    // Another file in its place is tried, and said.
    put(file, "un autre contenu illisible");
    notes = app::take_end_notes(data, *application.doc);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with(said)) << notes[0];
    // Once it reads, it is taken back.
    edit("p9");
    const auto state = application.doc->encode_state();
    put(file, std::string_view(reinterpret_cast<const char*>(state.data()), state.size()));
    // A store in another folder, with no p9 of its own, shows that p9 comes from the file.
    auto fresh = docstore::DocStore::open(dir / "fresh");
    ASSERT_TRUE(fresh);
    notes = app::take_end_notes(data, **fresh);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Les dernières modifications n’avaient pas pu être enregistrées à la "
                        "fermeture de TVL. Elles ont été reprises et enregistrées.");
    EXPECT_TRUE(people(**fresh).contains("p9"));
    EXPECT_FALSE(fs::exists(file));
}

namespace {

// The close's rescue with the user's folders of the test's own.
class RescuePlaces : public EndNotes {
  protected:
    // Keeps the current HOME and XDG values before replacing them, so TearDown can restore them; a
    // variable unset at the start stays unset.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            if (const char* v = std::getenv(name))
                saved_env.emplace_back(name, v);
        EndNotes::SetUp();
        fs::create_directories(dir / "home");
        setenv("HOME", (dir / "home").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : {"HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            unsetenv(name);
        for (auto& [name, value] : saved_env)
            setenv(name.c_str(), value.c_str(), 1);
        // The error_code form keeps remove_all from throwing for places the test never created.
        std::error_code ec;
        // The shared temporary folder holds names of this data folder only.
        for (const auto& place : app::rescue_places(data))
            if (!place.string().starts_with(dir.string()))
                fs::remove_all(place, ec);
        EndNotes::TearDown();
    }
    std::vector<std::pair<std::string, std::string>> saved_env;
};

} // namespace

// rescue_places gives five places in order: the data folder, then state, cache, home and a
// per-user folder under /var/tmp, the last four sharing the second place's file name. Each round
// blocks every place before the one taken, so the close writes to that one only.
TEST_F(RescuePlaces, TheCloseKeepsTheDocumentAtTheFirstPlaceThatTakesIt) {
    const auto places = app::rescue_places(data);
    ASSERT_EQ(places.size(), 5u);
    const std::string hash_name = places[1].filename().string();
    EXPECT_EQ(places[0], data / "unsaved-at-exit.ydoc");
    EXPECT_EQ(places[1].parent_path(), dir / "state" / "app.quorvel.meetings");
    EXPECT_EQ(places[2], dir / "cache" / "app.quorvel.meetings" / hash_name);
    EXPECT_EQ(places[3], dir / "home" / hash_name);
    EXPECT_EQ(places[4],
              fs::path("/var/tmp/app.quorvel.meetings-" + std::to_string(::getuid())) / hash_name);
    // Another data folder, other names: two rescues never meet.
    EXPECT_NE(app::rescue_places(dir / "other")[1], places[1]);

    edit("p1");
    ASSERT_TRUE(application.doc->save());
    // The first place, in the data folder, is covered by the tests above, so the rounds start at
    // the second.
    for (std::size_t taken = 1; taken < places.size(); ++taken) {
        SCOPED_TRACE(places[taken].string());
        // Every place before it cannot take the file: a folder holds its
        // name (a full or read-only disk's refusal, even for root).
        for (std::size_t i = 0; i < taken; ++i)
            fs::create_directories(places[i]);
        block_saves();
        // A new id each round tells whether that round's rescue, and not an earlier one, was
        // merged.
        const std::string id = "p" + std::to_string(taken + 1);
        edit(id);
        (void)app::finish_before_exit(application);
        // Exactly one regular file among the places: the one taken, while those before it hold
        // folders.
        for (std::size_t i = 0; i < places.size(); ++i)
            EXPECT_EQ(fs::is_regular_file(places[i]), i == taken) << places[i];
        // The next start, the data folder usable again.
        unblock_saves();
        // Removes the blocking folders before the next start, so the rescue that was written is
        // the only one left among the places.
        for (std::size_t i = 0; i < taken; ++i)
            fs::remove(places[i]);
        auto next = docstore::DocStore::open(data);
        ASSERT_TRUE(next);
        // Before take_end_notes, the saved file alone lacks this round's entry.
        EXPECT_FALSE(people(**next).contains(id));
        auto notes = app::take_end_notes(data, **next);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], "Les dernières modifications n’avaient pas pu être enregistrées à la "
                            "fermeture de TVL. Le dossier de données ne pouvait pas les garder : "
                            "elles l’avaient été dans « " +
                                places[taken].string() +
                                " ». Elles ont été reprises et enregistrées.");
        // The rescue is removed once its changes are saved in the data folder.
        EXPECT_FALSE(fs::exists(places[taken]));
        auto third = docstore::DocStore::open(data);
        ASSERT_TRUE(third);
        EXPECT_TRUE(people(**third).contains(id));
        EXPECT_TRUE(app::take_end_notes(data, **third).empty());
    }
}

// When the rescue went to places[1] and saves still fail at the next start, the note names that
// place and the file stays, since a rescue is removed only after a successful save.
TEST_F(RescuePlaces, ARescueTakenBackIsRemovedOnlyOnceSaved) {
    const auto places = app::rescue_places(data);
    edit("p1");
    ASSERT_TRUE(application.doc->save());
    fs::create_directories(places[0]);
    block_saves();
    edit("p2");
    (void)app::finish_before_exit(application);
    ASSERT_TRUE(fs::is_regular_file(places[1]));
    // The folder at places[0] is removed, so the rescue in places[1] is the only one there to
    // find.
    fs::remove(places[0]);
    // The document still cannot be saved at the next start.
    auto notes = app::take_end_notes(data, *application.doc);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].find("Elles ont été reprises depuis « " + places[1].string() +
                              " » et sont affichées, mais pas encore enregistrées") !=
                std::string::npos)
        << notes[0];
    EXPECT_TRUE(fs::is_regular_file(places[1]));
    unblock_saves();
}

// A rescue file owned by another uid is left alone: no note, no merge, the file stays. Giving the
// file to uid 4242 needs chown rights, so the assertion stops the test where the process lacks
// them.
TEST_F(RescuePlaces, ARescueOfAnotherUserIsNotTaken) {
    const auto places = app::rescue_places(data);
    edit("p7");
    fs::create_directories(places[1].parent_path());
    const auto state = application.doc->encode_state();
    put(places[1], std::string_view(reinterpret_cast<const char*>(state.data()), state.size()));
    ASSERT_EQ(::chown(places[1].c_str(), 4242, 4242), 0);
    auto fresh = docstore::DocStore::open(dir / "fresh");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(app::take_end_notes(data, **fresh).empty());
    EXPECT_FALSE(people(**fresh).contains("p7"));
    EXPECT_TRUE(fs::exists(places[1]));
}

// With every place blocked the close keeps nothing: it tells the loss on stderr, and the next
// start still gives one note of the loss, then nothing more.
TEST_F(RescuePlaces, WhenNoPlaceTakesTheDocumentTheLossIsSaidAtTheNextStart) {
    const auto places = app::rescue_places(data);
    edit("p1");
    ASSERT_TRUE(application.doc->save());
    for (const auto& place : places)
        fs::create_directories(place);
    block_saves();
    edit("p2");
    // Stderr is captured around the close, since that is the only place the loss is told at that
    // moment.
    testing::internal::CaptureStderr();
    (void)app::finish_before_exit(application);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("TVL : les dernières modifications n’ont pas pu être enregistrées, ni "
                        "gardées pour le prochain démarrage (dans le dossier de données ni "
                        "ailleurs) : elles sont perdues ("),
              std::string::npos)
        << said;
    unblock_saves();
    for (const auto& place : places)
        fs::remove(place);
    auto next = docstore::DocStore::open(data);
    ASSERT_TRUE(next);
    auto notes = app::take_end_notes(data, **next);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with("Les dernières modifications n’ont pas pu être "
                                     "enregistrées à la fermeture de TVL, ni gardées ailleurs : "
                                     "elles sont perdues ("))
        << notes[0];
    EXPECT_TRUE(app::take_end_notes(data, **next).empty());
}

// The mark written by mark_import for 300 of 5000 rows gives a counted note with grouped
// thousands; a truncated mark and one with written above total both fall back to the general
// wording. Each note is given once.
TEST_F(EndNotes, AnImportCutShortIsToldOnceWithItsRows) {
    const struct {
        const char* text; // the mark's file, nullptr: written by mark_import
        std::string said;
    } cases[] = {
        {nullptr, "L’import de personnes a été interrompu par la fermeture de TVL : 300 lignes "
                  "sur 5\u202f000 ont été enregistrées. Importez de nouveau le fichier pour le "
                  "reste."},
        {"{\"what\":\"people\",\"total\":5,", "Un import a été interrompu par la fermeture de "
                                              "TVL : une partie seulement de ses lignes a pu "
                                              "être enregistrée."},
        {"{\"what\":\"people\",\"total\":5,\"written\":9}",
         "Un import a été interrompu par la fermeture de TVL : une partie seulement de ses "
         "lignes a pu être enregistrée."},
    };
    for (const auto& c : cases) {
        // Text cases write the mark file directly, past mark_import, to feed it content it would
        // not write.
        if (c.text)
            std::ofstream(data / app::import_file_name) << c.text;
        else
            ASSERT_TRUE(app::mark_import(data, {.what = "people", .total = 5000, .written = 300}));
        auto notes = app::take_end_notes(data, *application.doc);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], c.said);
        EXPECT_TRUE(app::take_end_notes(data, *application.doc).empty());
    }
    // A workbook's import is one transaction: none of its weeks is in.
    ASSERT_TRUE(app::mark_import(data, {.what = "workbook", .name = "mwb_F_202401.epub"}));
    auto notes = app::take_end_notes(data, *application.doc);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "L’import du cahier « mwb_F_202401.epub » a été interrompu par la "
                        "fermeture de TVL : aucune semaine n’a été ajoutée. Importez-le de "
                        "nouveau.");
    EXPECT_TRUE(app::take_end_notes(data, *application.doc).empty());
    // An import that ended says nothing.
    ASSERT_TRUE(app::mark_import(data, {.what = "people", .total = 10, .written = 10}));
    ASSERT_TRUE(app::forget_import(data));
    EXPECT_TRUE(app::take_end_notes(data, *application.doc).empty());
}

// What the next start makes of an import's mark: nothing for one whose rows
// were all written (a close's « Enregistrer » that ended before the page
// could take the mark back), the rows counted with words that agree, and a
// pasted list never advised to be pasted again whole.
TEST_F(EndNotes, AnImportsMarkTellsOnlyWhatIsTrue) {
    // The cases check that written equal to total gives no note, that none, one and more rows get
    // agreeing singular and plural words, and that 1200 is grouped as the page writes it.
    const std::string file_lead =
        "L’import de personnes a été interrompu par la fermeture de TVL : ";
    const std::string list_lead =
        "L’ajout d’une liste de noms collée a été interrompu par la fermeture de TVL : ";
    const struct {
        const char* what;
        std::uint32_t total, written;
        std::optional<std::string> said;
    } cases[] = {
        {"people", 5, 5, std::nullopt},
        {"list", 1, 1, std::nullopt},
        {"people", 5, 0,
         file_lead + "aucune ligne sur 5 n’a été enregistrée. Importez de nouveau le fichier."},
        {"people", 5, 1,
         file_lead + "1 ligne sur 5 a été enregistrée. Importez de nouveau le fichier pour le "
                     "reste."},
        {"people", 5, 2,
         file_lead + "2 lignes sur 5 ont été enregistrées. Importez de nouveau le fichier pour "
                     "le reste."},
        {"list", 3, 0,
         list_lead + "aucune personne sur 3 n’a été ajoutée : la liste des personnes est restée "
                     "telle qu’elle était."},
        {"list", 3, 1,
         list_lead + "1 personne sur 3 a été ajoutée. Vérifiez la liste des personnes avant "
                     "d’ajouter les autres : collée de nouveau en entier, la liste ajouterait une "
                     "seconde fois celle qui y est déjà."},
        {"list", 1200, 2,
         list_lead + "2 personnes sur 1\u202f200 ont été ajoutées. Vérifiez la liste des "
                     "personnes avant d’ajouter les autres : collée de nouveau en entier, la "
                     "liste ajouterait une seconde fois celles qui y sont déjà."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.written) + "/" +
                     std::to_string(c.total));
        ASSERT_TRUE(
            app::mark_import(data, {.what = c.what, .total = c.total, .written = c.written}));
        const auto notes = app::take_end_notes(data, *application.doc);
        EXPECT_EQ(notes, c.said ? std::vector<std::string>{*c.said} : std::vector<std::string>{});
        // The mark file is removed whether or not a note came of it.
        EXPECT_FALSE(fs::exists(data / app::import_file_name));
        // A pasted list is never advised to be imported again.
        if (std::string_view(c.what) == "list") {
            for (const auto& note : notes)
                EXPECT_EQ(note.find("Importez de nouveau"), std::string::npos) << note;
        }
    }
}

// Each hold replaces the last report: entries longer than max_entry_size are dropped, only the
// first max_entries of the rest are kept, and holding an empty list clears it.
TEST(TypingHolder, KeepsTheLatestReportWithinItsBounds) {
    app::TypingHolder holder;
    EXPECT_TRUE(holder.held().empty());
    holder.hold({"une absence pour Anne Roy", "une liste de noms"});
    EXPECT_EQ(holder.held(),
              (std::vector<std::string>{"une absence pour Anne Roy", "une liste de noms"}));
    // An entry over its bound is skipped, the rest kept; past the count, the first kept.
    std::vector<std::string> many{std::string(app::TypingHolder::max_entry_size + 1, 'x')};
    for (std::size_t i = 0; i < app::TypingHolder::max_entries + 5; ++i)
        many.push_back("saisie " + std::to_string(i));
    // One oversized entry then max_entries + 5 short ones: the oversized is dropped, entries 0 to
    // max_entries - 1 are kept and the last five are cut.
    holder.hold(many);
    const auto held = holder.held();
    ASSERT_EQ(held.size(), app::TypingHolder::max_entries);
    EXPECT_EQ(held.front(), "saisie 0");
    EXPECT_EQ(held.back(), "saisie " + std::to_string(app::TypingHolder::max_entries - 1));
    holder.hold({});
    EXPECT_TRUE(holder.held().empty());
}

// Thousands are parted by a narrow no-break space (U+202F) and numbers under 1000 have none:
// 1234567 gives 1, 234 and 567 with two spaces.
TEST(Grouped, ThousandsAsThePageWritesThem) {
    EXPECT_EQ(app::grouped(0), "0");
    EXPECT_EQ(app::grouped(999), "999");
    EXPECT_EQ(app::grouped(5000), "5\u202f000");
    EXPECT_EQ(app::grouped(1234567), "1\u202f234\u202f567");
}

// Each kind of left work gives its own sentence, in the order marked; a non-empty who is added
// after pour, and an empty one leaves the sentence without it. The file is removed once read.
TEST_F(EndNotes, TypedWorkASignalCouldNotAddIsNamedOnceAtTheNextStart) {
    ASSERT_TRUE(app::mark_left(data, {{"away", "Jean Roy"},
                                      {"talk", "Luc Morel"},
                                      {"contact", ""},
                                      {"list", ""},
                                      {"import", ""},
                                      {"guest", "la semaine du 5 avril 2027"}}));
    auto notes = app::take_end_notes(data, *application.doc);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "Une absence en cours de saisie pour Jean Roy n’a pas été ajoutée à la "
                         "fermeture.",
                         "Un discours à l’extérieur en cours de saisie pour Luc Morel n’a pas été "
                         "ajouté à la fermeture.",
                         "Un contact d’urgence en cours de saisie n’a pas été ajouté à la "
                         "fermeture.",
                         "Une liste de noms en cours de saisie n’a pas été ajoutée à la fermeture.",
                         "L’import de personnes préparé n’a pas été fait à la fermeture.",
                         "Un orateur invité en cours de saisie pour la semaine du 5 avril 2027 "
                         "n’a pas été ajouté à la fermeture.",
                     }));
    EXPECT_FALSE(fs::exists(data / app::left_file_name));
    EXPECT_TRUE(app::take_end_notes(data, *application.doc).empty());

    // A file that does not read still says that something was lost, once.
    for (const char* text : {"[{\"work\":\"away\"", "[{\"work\":\"away\",\"who\":3}]", "{}"}) {
        std::ofstream(data / app::left_file_name) << text;
        notes = app::take_end_notes(data, *application.doc);
        EXPECT_EQ(notes, (std::vector<std::string>{"Des saisies en cours n’ont pas pu être "
                                                   "ajoutées à la fermeture de TVL."}))
            << text;
        EXPECT_TRUE(app::take_end_notes(data, *application.doc).empty());
    }
}

// Each round replaces the saver with a BoundedSave whose save waits on let_go, which stays unset
// until the end. The close returns false, writes nothing in the data folder, keeps the changes in
// places[1] and says so on stderr; the second round runs after the first's rescue was taken back.
TEST_F(RescuePlaces, ASaveThatDoesNotEndSendsTheChangesElsewhereWhoeverCloses) {
    // A data folder that stops answering (a frozen mount): its save never
    // ends until let go, and the close must not wait for it.
    auto go = std::make_shared<std::promise<void>>();
    const auto let_go = go->get_future().share();
    const auto places = app::rescue_places(data);
    edit("p1");
    ASSERT_TRUE(application.doc->save());
    // Two closes in turn: the second's rescue, once the first's was taken back.
    for (const std::string id : {"p2", "p3"}) {
        SCOPED_TRACE(id);
        application.saver = std::make_shared<app::BoundedSave>(
            [let_go]() -> std::expected<void, std::string> {
                let_go.wait();
                return {};
            },
            [] { return true; });
        edit(id);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(app::finish_before_exit(application));
        const std::string said = testing::internal::GetCapturedStderr();
        // Nothing was tried in the data folder, where a write would hang too.
        EXPECT_FALSE(fs::exists(places[0]));
        ASSERT_TRUE(fs::is_regular_file(places[1])) << said;
        EXPECT_NE(said.find("(le dossier des données ne répond pas) ; elles sont gardées dans « " +
                            places[1].string() + " »"),
                  std::string::npos)
            << said;
        auto next = docstore::DocStore::open(data);
        ASSERT_TRUE(next);
        EXPECT_FALSE(people(**next).contains(id));
        ASSERT_EQ(app::take_end_notes(data, **next).size(), 1u);
        EXPECT_TRUE(people(**next).contains(id));
        EXPECT_FALSE(fs::exists(places[1]));
    }
    // Sets the promise so every save still waiting on let_go can return.
    go->set_value();
}

// « Quitter » answered to the question about a save that failed: the
// question names the place that took the changes, the close keeps them
// there as a signal's does, and the next start takes them back and says
// where; with no place, the question says they will be lost. « Annuler »
// leaves no copy behind.
TEST_F(RescuePlaces, QuitAnsweredToAFailedSaveKeepsTheChangesWhereTheQuestionSaid) {
    const auto places = app::rescue_places(data);
    const fs::path answers = dir / "answers.txt";
    // With an answers file, each dialog's reply comes from that file, and each question is logged
    // as one JSON line in the file with .log added, which last_question reads back.
    platform::configure_dialogs(nullptr, answers);
    // may_close is given this callback for keeping the changes; it forwards to keep_for_next_start
    // on this application.
    const app::KeepAside keep = [this](bool past_data_dir) {
        return app::keep_for_next_start(application, past_data_dir);
    };
    const auto last_question = [&] {
        std::ifstream in(answers.string() + ".log");
        std::string line, last;
        while (std::getline(in, line))
            last = line;
        return json::parse(last);
    };
    edit("p1");
    ASSERT_TRUE(application.doc->save());
    // Which place takes the rescue (every one before it refuses it: a folder
    // holds its name); places.size(): none does.
    for (std::size_t taken = 0; taken <= places.size(); ++taken) {
        SCOPED_TRACE(taken);
        // std::min keeps the blocking within bounds on the last round, where taken equals
        // places.size() and every place is blocked.
        for (std::size_t i = 0; i < std::min(taken, places.size()); ++i)
            fs::create_directories(places[i]);
        block_saves();
        const std::string id = "q" + std::to_string(taken);
        edit(id);
        const std::optional<fs::path> place =
            taken < places.size() ? std::optional(places[taken]) : std::nullopt;

        // Annuler first: may_close refuses, the document keeps its save error, the question is
        // built from that error and the rescue sentence for the expected place, and no place gets
        // a file.
        std::ofstream(answers) << "Annuler\n";
        EXPECT_FALSE(app::may_close(*application.saver, application.config.get(), keep));
        ASSERT_TRUE(application.doc->save_error());
        const std::string question = app::unsaved_close_question(std::vector<std::string>{
            *application.doc->save_error(), app::rescue_sentence(place, false)});
        EXPECT_EQ(last_question()["text"], question);
        for (std::size_t i = 0; i < places.size(); ++i)
            EXPECT_EQ(fs::is_regular_file(places[i]), false) << "after Annuler: " << places[i];

        // Quitter to the same question: the close is allowed, and finish_before_exit then writes
        // the rescue to exactly the place the question named.
        std::ofstream(answers) << "Quitter\n";
        EXPECT_TRUE(app::may_close(*application.saver, application.config.get(), keep));
        EXPECT_EQ(last_question()["text"], question);
        testing::internal::CaptureStderr();
        (void)app::finish_before_exit(application);
        (void)testing::internal::GetCapturedStderr();
        for (std::size_t i = 0; i < places.size(); ++i)
            EXPECT_EQ(fs::is_regular_file(places[i]), i == taken) << places[i];

        // The next start, the data folder usable again.
        unblock_saves();
        for (std::size_t i = 0; i < std::min(taken, places.size()); ++i)
            fs::remove(places[i]);
        auto next = docstore::DocStore::open(data);
        ASSERT_TRUE(next);
        auto notes = app::take_end_notes(data, **next);
        ASSERT_EQ(notes.size(), 1u);
        const std::string lead = "Les dernières modifications n’avaient pas pu être enregistrées "
                                 "à la fermeture de TVL.";
        // Round 0 kept the rescue in the data folder, so its note names no place.
        if (taken == 0)
            EXPECT_EQ(notes[0], lead + " Elles ont été reprises et enregistrées.");
        else if (place)
            EXPECT_EQ(notes[0], lead +
                                    " Le dossier de données ne pouvait pas les garder : "
                                    "elles l’avaient été dans « " +
                                    place->string() +
                                    " ». Elles ont été reprises et enregistrées.");
        else
            EXPECT_TRUE(notes[0].starts_with("Les dernières modifications n’ont pas pu être "
                                             "enregistrées à la fermeture de TVL, ni gardées "
                                             "ailleurs : elles sont perdues ("))
                << notes[0];
        // The entry is back only in the rounds where some place took the rescue.
        EXPECT_EQ(people(**next).contains(id), place.has_value());
        // The next round goes on with the reopened document and a saver built for it, so its
        // failed save and its rescue come from that document.
        application.doc = *next;
        application.saver = app::document_saver(application.doc);
    }
    // Turns the answers file off again, so later tests get no replies from it.
    platform::configure_dialogs(nullptr, std::nullopt);
}

// A place gives a sentence that says the changes will be kept there for the next start, with a
// clause leaving out this computer's settings when settings_too is true; no place says they will
// be lost.
TEST(RescueSentence, SaysThePlaceOrTheLossAndWhatIsNotKept) {
    const struct {
        std::optional<fs::path> place;
        bool settings_too;
        const char* text;
    } cases[] = {
        {fs::path("/home/u/.local/state/x.ydoc"), false,
         "En quittant, elles seront gardées dans « /home/u/.local/state/x.ydoc » pour le "
         "prochain démarrage."},
        {fs::path("/var/tmp/x.ydoc"), true,
         "En quittant, elles seront gardées dans « /var/tmp/x.ydoc » pour le prochain "
         "démarrage, sauf les réglages de cet ordinateur."},
        {std::nullopt, false,
         "Elles ne peuvent être gardées nulle part pour le prochain démarrage : en quittant, "
         "elles seront perdues."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::rescue_sentence(c.place, c.settings_too), c.text);
}
