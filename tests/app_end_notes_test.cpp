#include "app/end_notes.hpp"
#include "app/exit_work.hpp"

#include "app_services.hpp"
#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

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
    void edit(const std::string& id) {
        application.doc->write_entries("people", {{id, json{{"id", id}}}}, "renderer");
    }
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
    void unblock_saves() {
        fs::remove(data / "congregation.ydoc");
        fs::rename(dir / "aside.ydoc", data / "congregation.ydoc");
    }

    fs::path data;
    app::App application;
};

} // namespace

TEST_F(EndNotes, ASignalsCloseThatCannotSaveKeepsTheDocumentAndTheNextStartTakesItBack) {
    edit("p1");
    ASSERT_TRUE(application.doc->save());
    block_saves();
    edit("p2");
    (void)app::finish_before_exit(application, true);
    ASSERT_TRUE(fs::is_regular_file(data / app::unsaved_file_name));

    unblock_saves();
    auto next = docstore::DocStore::open(data);
    ASSERT_TRUE(next);
    EXPECT_EQ(people(**next), (std::set<std::string>{"p1"}));
    auto notes = app::take_end_notes(data, **next);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Les dernières modifications n’avaient pas pu être enregistrées à la "
                        "fermeture de TVL. Elles ont été reprises et enregistrées.");
    EXPECT_EQ(people(**next), (std::set<std::string>{"p1", "p2"}));
    EXPECT_FALSE(fs::exists(data / app::unsaved_file_name));
    // On disk, not only in memory.
    auto third = docstore::DocStore::open(data);
    ASSERT_TRUE(third);
    EXPECT_EQ(people(**third), (std::set<std::string>{"p1", "p2"}));
    EXPECT_TRUE(app::take_end_notes(data, **third).empty());
}

TEST_F(EndNotes, TheUsersCloseKeepsNothingAside) {
    // The user was asked and chose to leave without the changes.
    edit("p1");
    ASSERT_TRUE(application.doc->save());
    block_saves();
    edit("p2");
    (void)app::finish_before_exit(application, false);
    EXPECT_FALSE(fs::exists(data / app::unsaved_file_name));
    unblock_saves();
}

TEST_F(EndNotes, AKeptDocumentThatCannotBeSavedAgainStaysAndIsSaid) {
    edit("p1");
    ASSERT_TRUE(application.doc->save());
    block_saves();
    edit("p2");
    (void)app::finish_before_exit(application, true);
    // The next start finds the folder in the way still: nothing is lost.
    auto notes = app::take_end_notes(data, *application.doc);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with(
        "Les dernières modifications n’avaient pas pu être "
        "enregistrées à la fermeture de TVL. Elles sont gardées dans « " +
        (data / app::unsaved_file_name).string() + " » mais n’ont pas pu être reprises : "))
        << notes[0];
    EXPECT_TRUE(fs::is_regular_file(data / app::unsaved_file_name));
    unblock_saves();
}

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
        if (c.text)
            std::ofstream(data / app::import_file_name) << c.text;
        else
            ASSERT_TRUE(app::mark_import(data, {.what = "people", .total = 5000, .written = 300}));
        auto notes = app::take_end_notes(data, *application.doc);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], c.said);
        EXPECT_TRUE(app::take_end_notes(data, *application.doc).empty());
    }
    // An import that ended says nothing.
    ASSERT_TRUE(app::mark_import(data, {.what = "people", .total = 10, .written = 10}));
    ASSERT_TRUE(app::forget_import(data));
    EXPECT_TRUE(app::take_end_notes(data, *application.doc).empty());
}

TEST(Grouped, ThousandsAsThePageWritesThem) {
    EXPECT_EQ(app::grouped(0), "0");
    EXPECT_EQ(app::grouped(999), "999");
    EXPECT_EQ(app::grouped(5000), "5\u202f000");
    EXPECT_EQ(app::grouped(1234567), "1\u202f234\u202f567");
}

TEST_F(EndNotes, TypedWorkASignalCouldNotAddIsNamedOnceAtTheNextStart) {
    ASSERT_TRUE(app::mark_left(data, {{"away", "Jean Roy"},
                                      {"talk", "Luc Morel"},
                                      {"contact", ""},
                                      {"list", ""},
                                      {"import", ""}}));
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
