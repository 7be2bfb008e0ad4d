/*
 * Tests the scripted mode of the question dialogs. Each test points the dialogs at an answers
 * file, and every question takes one line from it that names a button. It then reads back the JSON
 * log written at the same path plus ".log". choose returns the chosen button's index and ask
 * returns a bool. A line equal to held_open_line keeps a question waiting until a later line
 * arrives or end_questions is called. After that call, no question waits or is logged.
 */
#include "platform/dialogs.hpp"

#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <glib.h>

namespace {

class ScriptedQuestionTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        answers = dir / "answers.txt";
        // Sends every later question to the answers file. TearDown passes nullopt so the setting
        // does not reach other tests.
        platform::configure_dialogs(nullptr, answers);
    }
    void TearDown() override {
        platform::configure_dialogs(nullptr, std::nullopt);
        TempDirTest::TearDown();
    }
    // One JSON object per log line, in the order the questions were asked. A missing log fails the
    // stream and yields an empty vector.
    std::vector<nlohmann::json> logged() {
        std::vector<nlohmann::json> out;
        std::ifstream in(answers.string() + ".log");
        for (std::string line; std::getline(in, line);)
            out.push_back(nlohmann::json::parse(line));
        return out;
    }

    std::filesystem::path answers;
};

// Index 0 is what an unmatched or missing line selects in the first test.
const std::vector<std::string> three = {"Annuler", "Ne pas enregistrer", "Enregistrer"};

} // namespace

TEST_F(ScriptedQuestionTest, TheAnswerLineNamesTheChoiceAndAnythingElseChangesNothing) {
    // Matching is exact. A lower-case "enregistrer", a trailing space, an empty line, no line at
    // all and an unknown label all give index 0. Every case is still logged, so the log holds
    // eight entries.
    const struct {
        const char* line; // nullptr: no line left
        std::size_t chosen;
    } cases[] = {
        {"Enregistrer\n", 2}, {"Ne pas enregistrer\n", 1}, {"Annuler\n", 0},      {"\n", 0},
        {nullptr, 0},         {"enregistrer\n", 0},        {"Enregistrer \n", 0}, {"Quitter\n", 0},
    };
    for (const auto& c : cases) {
        // Truncating rewrites the file for each case, so the question sees only that line. A null
        // line leaves the file empty.
        std::ofstream(answers, std::ios::trunc) << (c.line ? c.line : "");
        EXPECT_EQ(platform::choose("Question ?", three), c.chosen) << (c.line ? c.line : "none");
    }
    auto log = logged();
    ASSERT_EQ(log.size(), std::size(cases));
    for (const auto& entry : log) {
        EXPECT_EQ(entry["kind"], "question");
        EXPECT_EQ(entry["text"], "Question ?");
        EXPECT_EQ(entry["buttons"], nlohmann::json(three));
    }
}

// The lines are used in order. "Enregistrer" gives index 2. "Attendre" is the first button, so it
// gives false, and the empty line also gives false. The second button's label gives true. With no
// line left, the fifth question gives false.
TEST_F(ScriptedQuestionTest, EachQuestionTakesOneLineInTurn) {
    std::ofstream(answers) << "Enregistrer\nAttendre\n\nQuitter quand même\n";
    EXPECT_EQ(platform::choose("Première ?", three), 2u);
    EXPECT_FALSE(platform::ask("Deuxième ?", "Attendre", "Quitter quand même"));
    EXPECT_FALSE(platform::ask("Troisième ?", "Attendre", "Quitter quand même"));
    EXPECT_TRUE(platform::ask("Quatrième ?", "Attendre", "Quitter quand même"));
    EXPECT_FALSE(platform::ask("Cinquième ?", "Attendre", "Quitter quand même"));
    auto log = logged();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1]["buttons"], nlohmann::json({"Attendre", "Quitter quand même"}));
    EXPECT_EQ(log[4]["text"], "Cinquième ?");
}

TEST_F(ScriptedQuestionTest, AQuestionHeldOpenWaitsForItsLineOrForTheEnd) {
    // The callback gets only a raw pointer, so the function lives on the heap. The callback
    // deletes it and returns G_SOURCE_REMOVE so it fires once. It can only fire while the question
    // below waits.
    const auto later = [](guint ms, std::function<void()> fn) {
        g_timeout_add(
            ms,
            +[](gpointer data) -> gboolean {
                auto* f = static_cast<std::function<void()>*>(data);
                (*f)();
                delete f;
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(fn)));
    };
    std::ofstream(answers) << platform::held_open_line << "\n";
    // The held question waits until this line is appended 300 ms later. The line names the second
    // button, so ask returns true.
    later(300, [this] { std::ofstream(answers, std::ios::app) << "Quitter quand même\n"; });
    EXPECT_TRUE(platform::ask("Ouverte ?", "Attendre", "Quitter quand même"));

    // The program's end closes it with the answer its caller chose.
    std::ofstream(answers, std::ios::trunc) << platform::held_open_line << "\n";
    // Ending the questions closes the held one, and choose returns the caller's answer 1.
    later(300, [] { platform::end_questions(); });
    EXPECT_EQ(platform::choose("Fermée ?", three, 1), 1u);
    // From then on nothing waits nor is shown: a line stays unread.
    std::ofstream(answers, std::ios::app) << "Enregistrer\n";
    // After the end, each call returns at once with its caller's answer: 1, false, and true when
    // given as the fourth argument. The appended line stays unread and only two entries are
    // logged.
    EXPECT_EQ(platform::choose("Après ?", three, 1), 1u);
    EXPECT_FALSE(platform::ask("Après ?", "Annuler", "Quitter"));
    EXPECT_TRUE(platform::ask("Après ?", "Annuler", "Quitter", true));
    EXPECT_EQ(slurp(answers), "Enregistrer\n");
    auto log = logged();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["text"], "Ouverte ?");
    EXPECT_EQ(log[1]["text"], "Fermée ?");
}
