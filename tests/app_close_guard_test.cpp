/*
 * Tests whether closing may go on. may_close runs a BoundedSave of the document store, and
 * optionally of the device settings, and asks through the dialog layer only when something unsaved
 * cannot be written or the save does not end. Every question asked is logged as one JSON line in
 * answers.txt.log and read back; the answer is the line written to answers.txt. Saving is made to
 * fail by putting a folder where the document or device.json goes, or by a data folder check that
 * refuses. A standalone test checks how reasons are joined into the question.
 */
#include "app/close_guard.hpp"

#include "app/startup.hpp"
#include "config/data_dir.hpp"
#include "docstore/doc_store.hpp"
#include "util/sys_error.hpp"

#include "docstore_temp_dir.hpp"
#include "platform/dialogs.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <fstream>
#include <future>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class CloseGuardTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        answers = dir / "answers.txt";
        platform::configure_dialogs(nullptr, answers);
        store = docstore::DocStore::open(dir).value();
    }
    void TearDown() override {
        platform::configure_dialogs(nullptr, std::nullopt);
        TempDirTest::TearDown();
    }

    // A separate document, with client id 700 + n so each change has its own, writes people/p<n>.
    // Its whole state is applied to the store as an update from "renderer", leaving the store with
    // a change not yet saved.
    void change(int n) {
        ydoc::Doc other(700 + n);
        other.write("", [&](ydoc::WriteTxn& t) {
            t.set("people", "p" + std::to_string(n), ydoc::Any(std::int64_t{n}));
        });
        ASSERT_TRUE(store->apply_update(other.encode_state_as_update(), "renderer"));
    }
    // The document's place taken by a folder: every save fails, even for root.
    void block_saving() {
        fs::remove(dir / "congregation.ydoc");
        fs::create_directory(dir / "congregation.ydoc");
    }
    void allow_saving() { fs::remove(dir / "congregation.ydoc"); }

    // Reads the dialog log, one question per line; with no log file the list is empty.
    std::vector<nlohmann::json> questions() {
        std::vector<nlohmann::json> out;
        std::ifstream in(answers.string() + ".log");
        for (std::string line; std::getline(in, line);)
            out.push_back(nlohmann::json::parse(line));
        return out;
    }
    void answer(const std::string& lines) { std::ofstream(answers) << lines; }

    fs::path answers;
    std::shared_ptr<docstore::DocStore> store;
};

TEST_F(CloseGuardTest, SavedDocumentClosesWithoutAQuestion) {
    change(1);
    ASSERT_TRUE(store->save());
    EXPECT_TRUE(app::may_close(*app::document_saver(store)));
    EXPECT_TRUE(questions().empty());
}

TEST_F(CloseGuardTest, FailedSaveAsksAndTheAnswerDecides) {
    change(1);
    block_saving();
    ASSERT_FALSE(store->save());

    struct Case {
        const char* answer_line;
        bool closes;
    };
    // An empty line or no line is the window's own close: it stays.
    for (Case c :
         {Case{"Annuler\n", false}, Case{"\n", false}, Case{"", false}, Case{"Quitter\n", true}}) {
        answer(c.answer_line);
        EXPECT_EQ(app::may_close(*app::document_saver(store)), c.closes) << c.answer_line;
    }
    auto log = questions();
    ASSERT_EQ(log.size(), 4u);
    for (const auto& q : log) {
        EXPECT_EQ(q["kind"], "question");
        EXPECT_EQ(q["text"], "Les dernières modifications n’ont pas pu être enregistrées : " +
                                 *store->save_error() + ". Quitter quand même ?");
        EXPECT_EQ(q["buttons"], nlohmann::json::array({"Annuler", "Quitter"}));
    }
}

TEST_F(CloseGuardTest, ASaveThatDoesNotEndAsksWithoutWaitingForIt) {
    // A data folder that stops answering: the save waits until let go.
    auto go = std::make_shared<std::promise<void>>();
    // This save's write blocks until go is set, and the save always has something to write.
    // may_close must ask without waiting for it, with the 5 s text, whatever the answer.
    app::BoundedSave held(
        [done = go->get_future().share()]() -> std::expected<void, std::string> {
            done.wait();
            return {};
        },
        [] { return true; });
    for (auto [answer_line, closes] : {std::pair{"Annuler\n", false}, {"Quitter\n", true}}) {
        answer(answer_line);
        EXPECT_EQ(app::may_close(held), closes) << answer_line;
    }
    auto log = questions();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["text"], "Les dernières modifications n’ont pas pu être enregistrées : le "
                              "dossier des données ne répond pas depuis 5 s ; en quittant, elles "
                              "seront gardées ailleurs pour le prochain démarrage. Quitter quand "
                              "même ?");
    EXPECT_EQ(log[1]["text"], log[0]["text"]);
    // Lets the blocked write return.
    go->set_value();
}

TEST_F(CloseGuardTest, FolderWritableAgainSavesAndClosesWithoutAQuestion) {
    change(1);
    block_saving();
    ASSERT_FALSE(store->save());
    // Made while saves fail, this change must be in what the close writes once the folder is
    // writable.
    change(2);
    allow_saving();
    EXPECT_TRUE(app::may_close(*app::document_saver(store)));
    EXPECT_TRUE(questions().empty());
    EXPECT_FALSE(store->save_error());
    // What was written holds the change made while saving failed.
    auto reopened = docstore::DocStore::open(dir).value();
    EXPECT_TRUE(reopened->get("people", "p2"));
}

// A change whose delayed save has not come yet: the close makes it now.
TEST_F(CloseGuardTest, AChangeNotSavedYetIsSavedAtCloseWithoutAQuestion) {
    ASSERT_TRUE(store->save());
    change(1);
    EXPECT_TRUE(app::may_close(*app::document_saver(store)));
    EXPECT_TRUE(questions().empty());
    EXPECT_TRUE(docstore::DocStore::open(dir).value()->get("people", "p1"));
}

// The folder turned unwritable after a change and before its delayed save:
// the close asks, Annuler keeps the change, and a later close saves it.
TEST_F(CloseGuardTest, AChangeWhoseSaveFailsAtCloseAsks) {
    ASSERT_TRUE(store->save());
    change(1);
    block_saving();
    answer("Annuler\n");
    // Annuler keeps the change unsaved; the question's text is built from the store's own save
    // error.
    EXPECT_FALSE(app::may_close(*app::document_saver(store)));
    auto log = questions();
    ASSERT_EQ(log.size(), 1u);
    ASSERT_TRUE(store->save_error());
    EXPECT_EQ(log[0]["text"], app::unsaved_close_question(*store->save_error()));
    EXPECT_EQ(log[0]["buttons"], nlohmann::json::array({"Annuler", "Quitter"}));

    allow_saving();
    EXPECT_TRUE(app::may_close(*app::document_saver(store)));
    // The second close saves without a new question, so the log still has one entry.
    EXPECT_EQ(questions().size(), 1u);
    EXPECT_TRUE(docstore::DocStore::open(dir).value()->get("people", "p1"));
}

// Nothing waits to be saved: an unwritable folder is no reason to ask.
TEST_F(CloseGuardTest, SavedDocumentInAnUnwritableFolderClosesWithoutAQuestion) {
    change(1);
    ASSERT_TRUE(store->save());
    block_saving();
    EXPECT_TRUE(app::may_close(*app::document_saver(store)));
    EXPECT_TRUE(questions().empty());
}

TEST(CloseQuestion, EachReasonReadsAsOneSentenceWithoutDoubledMarks) {
    const std::string taken = app::taken_over_text("/data");
    const struct {
        std::vector<std::string> reasons;
        std::string text;
    } cases[] = {
        // A reason of whole sentences keeps its own period.
        {{taken},
         "Les dernières modifications n’ont pas pu être enregistrées : " + taken +
             " Quitter quand même ?"},
        // A cause without one gets it.
        {{"Un dossier se trouve à la place du fichier (Est un dossier)"},
         "Les dernières modifications n’ont pas pu être enregistrées : Un dossier se trouve à la "
         "place du fichier (Est un dossier). Quitter quand même ?"},
        {{"Disque plein", app::device_settings_reason("Disque plein")},
         "Les dernières modifications n’ont pas pu être enregistrées : Disque plein. Réglages de "
         "cet ordinateur (device.json) : Disque plein. Quitter quand même ?"},
    };
    for (const auto& c : cases) {
        const std::string text = app::unsaved_close_question(c.reasons);
        EXPECT_EQ(text, c.text);
        // None of these doubled marks may appear where a reason's own period meets the one that is
        // added.
        for (const char* doubled : {").)", "..", ". .", ").). "})
            EXPECT_EQ(text.find(doubled), std::string::npos) << doubled << " in " << text;
    }
    // The taken-over text ends with a period, which is why the first case adds none.
    EXPECT_TRUE(taken.ends_with("fermée)."));
}

} // namespace

// This computer's settings whose last save failed: the close tries again,
// and asks while it still fails.
TEST_F(CloseGuardTest, DeviceSettingsNotWrittenAreSavedAtCloseOrAsked) {
    // The device settings load from the same folder; a folder at device.json makes the change
    // below fail.
    auto config = config::ConfigStore::load(dir, "/docs");
    ASSERT_TRUE(store->save());
    fs::remove(dir / "device.json");
    fs::create_directory(dir / "device.json");
    ASSERT_FALSE(config->change([](config::DeviceConfig& c) { c.user_name = "Jean"; }));

    answer("Annuler\n");
    EXPECT_FALSE(app::may_close(*app::document_saver(store), config.get()));
    auto log = questions();
    ASSERT_EQ(log.size(), 1u);
    // The question carries the device settings reason built from the text for EISDIR, the error a
    // folder in the file's place gives.
    EXPECT_EQ(log[0]["text"], app::unsaved_close_question(std::vector<std::string>{
                                  app::device_settings_reason(util::errno_text(EISDIR))}));

    // Writable again: saved at the close, no question.
    fs::remove(dir / "device.json");
    EXPECT_TRUE(app::may_close(*app::document_saver(store), config.get()));
    EXPECT_EQ(questions().size(), 1u);
    // Reloading from disk shows the name written at the close.
    EXPECT_EQ(config::ConfigStore::load(dir, "/docs")->get().user_name, "Jean");
}

// The document and the settings refused for one reason: asked once, with it once.
TEST_F(CloseGuardTest, OneReasonForBothStoresIsGivenOnce) {
    auto config = config::ConfigStore::load(dir, "/docs");
    change(1);
    // keep_data_dir is given a check that always refuses with "pris", so both the settings change
    // and the document save fail for that one reason. It is reset with empty arguments after the
    // close.
    const auto refuse = [] {
        return std::expected<void, util::Error>(std::unexpected(util::Error("pris")));
    };
    config::keep_data_dir(dir, refuse);
    EXPECT_FALSE(config->change([](config::DeviceConfig& c) { c.user_name = "Jean"; }));
    answer("Quitter\n");
    EXPECT_TRUE(app::may_close(*app::document_saver(store), config.get()));
    config::keep_data_dir({}, {});
    auto log = questions();
    ASSERT_EQ(log.size(), 1u);
    // The reason appears once, though both stores failed with it.
    EXPECT_EQ(log[0]["text"], app::unsaved_close_question(std::string("pris")));
}
