/*
 * Checks the commands that open a dialog for a file against files a person should not pick. Dialog
 * answers are read from answers.txt, one line per dialog, and each Door gives a command, the file
 * name it is offered and its arguments. A test places a FIFO, a link to a device or to /dev/null,
 * or a file that is no backup at the chosen path. It runs the command on its own thread with a 20
 * s bound, and checks the French error text, that the file and document are unchanged, the memory
 * peak, and that a later command still answers.
 */
#include "app/automation_commands.hpp"
#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "platform/dialogs.hpp"

#include "app_services.hpp"
#include "docstore_temp_dir.hpp"
#include "name_holders.hpp"
#include "peak_resident.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using app::Args;
using app::Payload;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A command that chooses a file, and the name it is given.
struct Door {
    const char* command;
    const char* file;
    json args;
};
// doors[0], the restore, is also used alone by the last test; save_text gets its file name and
// content as arguments.
const Door doors[] = {
    {"backup_restore", "sauvegarde.ydoc", json::object()},
    {"auto_import_file", "mwb_F_202701.epub", json::object()},
    {"backup_export", "copie.ydoc", json::object()},
    {"save_text",
     "personnes.csv",
     {{"name", "personnes.csv"}, {"filter", "CSV"}, {"ext", "csv"}, {"content", "a;b"}}},
};

class ChosenFiles : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        answers = dir / "answers.txt";
        put(answers, "");
        platform::configure_dialogs(nullptr, answers);
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "chosen");
        open_services(application, dir / "data");
        application.handle.documents_dir = dir;
        app::register_core_commands(table, application);
        app::register_automation_commands(table, application);
    }
    void TearDown() override {
        platform::configure_dialogs(nullptr, std::nullopt);
        TempDirTest::TearDown();
    }
    // The command's wire answer ("error: " and its text for a failure), or
    // nothing when it has not answered within 20 s: a hang bound, so that a
    // file that never answers fails the test instead of holding it.
    std::optional<std::string> call(const std::string& name, const json& args = json::object()) {
        const app::Command* c = table.find(name);
        EXPECT_TRUE(c) << name;
        auto answer = std::make_shared<std::promise<std::string>>();
        auto answered = answer->get_future();
        // The thread is detached and reaches the promise through a shared_ptr, so a command stuck
        // on a file cannot hold the test: call gives up after 20 s and the thread may still set
        // the value later. A status other than 200 becomes "error: " followed by the body.
        std::thread([c, args, answer] {
            const Payload payload = args;
            auto wire = app::to_wire(c->run(Args(c->name, payload, args.dump())));
            std::string body(wire.body.begin(), wire.body.end());
            answer->set_value(wire.status == 200 ? body : "error: " + body);
        }).detach();
        if (answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return std::nullopt;
        return answered.get();
    }
    std::optional<std::string> choose_and_call(const fs::path& chosen, const Door& door) {
        // The import's dialog answer is a JSON array of paths; the other dialogs take one path on
        // the line.
        const std::string line = door.command == std::string("auto_import_file")
                                     ? json::array({chosen.string()}).dump()
                                     : chosen.string();
        put(answers, line + "\n");
        return call(door.command, door.args);
    }

    app::App application;
    app::CommandTable table;
    fs::path answers;
};

} // namespace

TEST_F(ChosenFiles, AFifoOrALinkToADeviceIsRefusedAtOnceNamedAndTheNextTaskAnswers) {
    for (const Door& door : doors) {
        // The files a person may choose by mistake, or on purpose.
        for (const NameHolder* kind : {&fifo_holder, &zero_link}) {
            SCOPED_TRACE(std::string(door.command) + ", " + kind->kind);
            const fs::path chosen = dir / "chosen" / door.file;
            fs::remove(chosen);
            ASSERT_NO_FATAL_FAILURE(kind->make(chosen));
            // lstat does not follow a link, so the inode and mode compared afterwards are those of
            // the link or FIFO itself, not of its target.
            struct stat before {};
            ASSERT_EQ(::lstat(chosen.c_str(), &before), 0);
            // The peak resident size may grow by less than 64 * 1024 KiB, that is 64 MiB, over the
            // call, so a command that kept filling memory from a device fails here.
            const long peak = peak_resident_kib();
            auto answer = choose_and_call(chosen, door);
            if (!answer)
                // The thread waits for ever on the file: nothing else can run.
                FAIL() << "no answer within 20 s";
            EXPECT_LT(peak_resident_kib() - peak, 64 * 1024) << "KiB more at the peak";
            // The import answers per file; the others fail as a whole.
            std::string text = *answer;
            if (door.command == std::string("auto_import_file")) {
                auto results = json::parse(*answer);
                ASSERT_EQ(results.size(), 1u) << *answer;
                EXPECT_EQ(results[0]["file"], door.file);
                ASSERT_TRUE(results[0].contains("error")) << *answer;
                text = "error: " + results[0]["error"].get<std::string>();
            }
            // The export and save_text say they could not save; the restore and the import say
            // they could not read.
            const std::string verb = std::string(door.command).starts_with("backup_export") ||
                                             std::string(door.command) == "save_text"
                                         ? "Impossible d’enregistrer « "
                                         : "Impossible de lire « ";
            EXPECT_TRUE(text.starts_with("error: " + verb + door.file + " »")) << text;
            for (const std::string& part :
                 {(dir / "chosen").string(), std::string("ce n’est pas un fichier ordinaire"),
                  std::string(". Choisissez ")})
                EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
            // Left as it was.
            struct stat after {};
            ASSERT_EQ(::lstat(chosen.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            // The next task that chooses a file answers.
            put(answers, (dir / "chosen" / "ensuite.ydoc").string() + "\n");
            EXPECT_EQ(call("backup_export"),
                      json((dir / "chosen" / "ensuite.ydoc").string()).dump());
        }
    }
}

TEST_F(ChosenFiles, AnExportToALinkToDevNullIsRefusedAndNothingSaysSaved) {
    for (const Door& door : doors) {
        if (door.command != std::string("backup_export") &&
            door.command != std::string("save_text"))
            continue;
        SCOPED_TRACE(door.command);
        const fs::path chosen = dir / "chosen" / door.file;
        ASSERT_NO_FATAL_FAILURE(null_link.make(chosen));
        auto answer = choose_and_call(chosen, door);
        ASSERT_TRUE(answer) << "no answer within 20 s";
        EXPECT_EQ(*answer, "error: Impossible d’enregistrer « " + std::string(door.file) +
                               " » dans le dossier " + (dir / "chosen").string() +
                               " : ce n’est pas un fichier ordinaire. Choisissez un autre nom ou "
                               "un autre dossier");
        // The link is still in place, so the refusal did not replace it with a file.
        EXPECT_TRUE(fs::is_symlink(chosen));
    }
}

TEST_F(ChosenFiles, ARestoreOfAFileThatIsNoBackupNamesItAndSaysWhy) {
    // An entry is written first so the encoded state is one worth comparing. Each bad file,
    // whether 4096 zero bytes, plain text or empty, must leave that state and its own bytes
    // unchanged.
    application.doc->write_entries("people", {{"p1", json{{"firstName", "Ann"}}}}, "main");
    const auto state = application.doc->encode_state();
    const struct {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"zeros.ydoc", std::string(4096, '\0')},
        {"texte.ydoc", "pas une sauvegarde\n"},
        {"vide.ydoc", ""},
    };
    for (const auto& c : cases) {
        const fs::path chosen = dir / "chosen" / c.file;
        put(chosen, c.bytes);
        auto answer = choose_and_call(chosen, doors[0]);
        ASSERT_TRUE(answer) << "no answer within 20 s";
        EXPECT_EQ(*answer, "error: Impossible de restaurer « " + std::string(c.file) +
                               " » (dossier " + (dir / "chosen").string() +
                               ") : ce n’est pas une sauvegarde de TVL, ou elle est abîmée (mise "
                               "à jour illisible). Le document n’a pas changé. Choisissez une "
                               "autre sauvegarde, par exemple dans le dossier des sauvegardes.");
        EXPECT_EQ(application.doc->encode_state(), state) << c.file;
        EXPECT_EQ(slurp(chosen), c.bytes) << c.file;
    }
    // A real backup still restores.
    put(dir / "chosen" / "bonne.ydoc", std::string(state.begin(), state.end()));
    // The document's own encoded state, saved as a file, is accepted as a backup, and the restore
    // answers with its counts.
    put(answers, (dir / "chosen" / "bonne.ydoc").string() + "\n");
    EXPECT_EQ(call("backup_restore"), R"({"assignments":0,"people":0,"programs":0})");
}
