/*
 * Tests the sync commands end to end through the command table. Each test builds an app on a
 * temporary folder: a config store, a doc store, a sync service and a runner. It then registers
 * the core commands, starts sync, calls commands by name and compares their wire answers. Folder
 * and file dialogs are answered from the lines of a text file, and each dialog shown is logged as
 * one JSON line in a file beside it. A gate hooked into the sync service lets a test hold a run at
 * the folder to see how concurrent clicks behave.
 */
#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "app/sync_commands.hpp"
#include "docstore_temp_dir.hpp"
#include "folder_gate.hpp"
#include "peak_resident.hpp"
#include "platform/dialogs.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

using app::Args;
using app::Payload;
using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class SyncCommands : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Set before any service is built. The create test relies on it when it expects
        // `keyProtected` to be false.
        setenv("QUORVEL_NO_KEYCHAIN", "", 1);
        answers = dir / "answers.txt";
        // An empty answers file leaves the first dialog unanswered, which `sync_create` reports as
        // "null" (cancelled).
        put(answers, "");
        platform::configure_dialogs(nullptr, answers);
        fs::create_directories(dir / "data");
        config::DeviceConfig c;
        c.device_id = "a1b2c3d4e5f6";
        application.config = std::make_shared<config::ConfigStore>(dir / "data" / "device.json", c);
        application.doc = *docstore::DocStore::open(dir / "data");
        application.sync =
            std::make_shared<sharing::SyncService>(application.config, application.doc);
        application.sync_runner = std::make_shared<sharing::SyncRunner>(application.sync);
        application.handle.documents_dir = dir;
        // Open unless a test closes it; set before anything reaches the folder.
        application.sync->set_folder_gate([this] { gate.pass(); });
        app::register_core_commands(table, application);
        app::start_sync(table, application);
    }
    // Reopening the gate first means no run is still held at the folder when the temporary
    // directory is removed. Resetting the dialogs keeps the answers file from leaking into the
    // next test.
    void TearDown() override {
        gate.set(true);
        unsetenv("QUORVEL_NO_KEYCHAIN");
        platform::configure_dialogs(nullptr, std::nullopt);
        TempDirTest::TearDown();
    }
    // The command's wire answer: the JSON text, or "error: " and its text.
    std::string call(const std::string& name, const json& args = json::object()) {
        // A misspelt name shows up as a test failure naming the command.
        const app::Command* c = table.find(name);
        EXPECT_TRUE(c) << name;
        const Payload payload = args;
        const std::string raw = args.dump();
        // `Args` gets both the parsed payload and its dumped text. Any status other than 200 is
        // turned into the "error: " form below.
        auto wire = app::to_wire(c->run(Args(c->name, payload, raw)));
        std::string body(wire.body.begin(), wire.body.end());
        return wire.status == 200 ? body : "error: " + body;
    }
    std::vector<json> dialogs() {
        std::vector<json> out;
        // The log sits next to the answers file, with ".log" appended to its name. Before any
        // dialog has been shown, it is absent and the result is empty.
        std::ifstream in(answers.string() + ".log");
        for (std::string line; std::getline(in, line);)
            out.push_back(json::parse(line));
        return out;
    }

    Gate gate;
    app::App application;
    app::CommandTable table;
    fs::path answers;
};

const std::string pass = "Cerisiers-Bleu-42:Matin";

} // namespace

TEST_F(SyncCommands, CreateJoinRotateLeave) {
    // A `req` object without a passphrase fails at argument parsing, before any dialog opens, as
    // the next line confirms.
    EXPECT_EQ(call("sync_create", {{"req", {{"name", "Nord"}}}}),
              "error: invalid args `req` for command `sync_create`: missing field `passphrase`");
    EXPECT_TRUE(dialogs().empty());
    // `req` given as an array is read by position. With no answer the folder dialog is cancelled,
    // nothing is created and the answer is "null".
    EXPECT_EQ(call("sync_create", {{"req", {"Nord", pass}}}), "null"); // cancelled
    EXPECT_FALSE(fs::exists(dir / "TVL – Nord"));
    // Three answers, one for each of the next three folder dialogs: the create, the refused second
    // create and the join.
    put(answers, (dir.string() + "\n") + (dir.string() + "\n") + dir.string() + "\n");
    const std::string created =
        call("sync_create", {{"req", {{"name", "Nord"}, {"passphrase", pass}}}});
    ASSERT_TRUE(created.starts_with(R"({"configured":true,"folder":")")) << created;
    auto s = json::parse(created);
    EXPECT_TRUE(s["lastPush"].is_number());
    EXPECT_EQ(s["keyProtected"], false);
    EXPECT_EQ(s["devices"].size(), 1u);
    EXPECT_EQ(call("sync_create", {{"req", {{"name", "Nord"}, {"passphrase", pass}}}}),
              "error: Un espace existe déjà ici : utilisez « Rejoindre ».");
    // The join is pointed at the parent folder, not the space folder, so it finds no `space.json`
    // there.
    EXPECT_EQ(call("sync_join", {{"passphrase", pass}}),
              "error: Ce dossier ne contient pas d’espace TVL (space.json manquant).");
    auto log = dialogs();
    // Four dialogs: the cancelled one plus the three answered. The last one is the join's, with
    // its own title.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["kind"], "folder");
    EXPECT_EQ(log[0]["title"],
              "Choisissez un dossier synchronisé (iCloud Drive, Dropbox, OneDrive…)");
    EXPECT_EQ(log[3]["title"], "Choisissez le dossier « TVL – … » partagé");
    EXPECT_EQ(call("sync_rotate", {{"passphrase", "court"}}), "error: Au moins 12 caractères.");
    EXPECT_EQ(call("sync_rotate", {{"passphrase", "Nouvelle-Phrase-2025"}}), "null");
    EXPECT_TRUE(json::parse(call("sync_now"))["configured"]);
    // Two status calls in a row must agree, so reading the status changes nothing.
    EXPECT_EQ(call("sync_status"), call("sync_status"));
    EXPECT_EQ(call("sync_leave"), "null");
    EXPECT_FALSE(application.config->get().sync);
    EXPECT_EQ(call("sync_open_folder"), "null");
    // Leaving turns sync off in the config but leaves the space folder and this device's key file
    // in place.
    EXPECT_TRUE(fs::exists(dir / "TVL – Nord" / "devices" / "a1b2c3d4e5f6.qvk"));
}

TEST_F(SyncCommands, Packages) {
    EXPECT_EQ(call("sync_export"), "null");
    // With no answer, export gives "null" and import gives "false".
    EXPECT_EQ(call("sync_import"), "false");
    put(answers, (dir / "p.qvk").string() + "\n");
    // The export still shows its save dialog before refusing, which is why the log below counts
    // six dialogs.
    EXPECT_EQ(call("sync_export"), "error: Configurez d’abord un espace de partage.");
    put(answers,
        dir.string() + "\n" + (dir / "p.qvk").string() + "\n" + (dir / "p.qvk").string() + "\n");
    ASSERT_TRUE(
        call("sync_create", {{"req", {{"name", "Nord"}, {"passphrase", pass}}}}).starts_with("{"));
    EXPECT_EQ(call("sync_export"), json((dir / "p.qvk").string()).dump());
    EXPECT_EQ(call("sync_import"), "true");
    auto log = dialogs();
    // Six dialogs: the two cancelled ones, the refused export, the create, then the save and the
    // open that follow.
    ASSERT_EQ(log.size(), 6u);
    // The save dialog starts in the space's parent folder and proposes a `.qvk` name with a single
    // filter.
    EXPECT_EQ(log[4], (json{{"kind", "save"},
                            {"title", ""},
                            {"startFolder", dir.string()},
                            {"proposedName", "tvl-paquet.qvk"},
                            {"filters", {{{"name", "Paquet TVL"}, {"extensions", {"qvk"}}}}}}));
    EXPECT_EQ(log[5]["kind"], "open");
    EXPECT_EQ(log[5]["startFolder"], "");
}

TEST_F(SyncCommands, AnImportRefusesWhatIsNoPackageAtOnce) {
    put(answers, dir.string() + "\n");
    ASSERT_TRUE(
        call("sync_create", {{"req", {{"name", "Nord"}, {"passphrase", pass}}}}).starts_with("{"));
    // A FIFO, a link to `/dev/zero` and a 600,000,000-byte file. None of them may be read through,
    // and none may make memory grow by much.
    const fs::path fifo = dir / "tube.qvk", zero = dir / "zero.qvk", big = dir / "gros.qvk";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", zero);
    put(big, "");
    fs::resize_file(big, 600'000'000);
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {fifo, "error: Paquet refusé : ce n’est pas un fichier ordinaire"},
        {zero, "error: Paquet refusé : ce n’est pas un fichier ordinaire"},
        {big, "error: Paquet refusé : fichier trop grand"},
    };
    for (auto& [path, text] : cases) {
        SCOPED_TRACE(path.filename().string());
        put(answers, path.string() + "\n");
        // The peak is a high-water mark, so growth shows only if this case pushes it above every
        // earlier peak.
        const long before = peak_resident_kib();
        // On a thread of its own: a command that never answers is left behind.
        auto answer = std::make_shared<std::promise<std::string>>();
        auto answered = answer->get_future();
        std::thread([this, answer] { answer->set_value(call("sync_import")); }).detach();
        // A read without end never answers: the bound is for that, not speed.
        if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer within 10 s";
            // After a timeout the memory check is skipped, because the import may still be
            // running.
            continue;
        }
        EXPECT_EQ(answered.get(), text);
        // 16 * 1024 KiB is 16 MiB of peak growth allowed per case.
        EXPECT_LT(peak_resident_kib() - before, 16 * 1024) << "KiB more at the peak";
    }
}

TEST_F(SyncCommands, ClicksDuringAHungRunAnswerAtOnceAndFoldIntoOneRun) {
    // Without the command: no watcher, so the runs counted are the clicks' alone.
    ASSERT_TRUE(application.sync->create_space(dir, "Nord", pass));
    const int passes = gate.passed();
    // Closing the gate holds the next run at the folder.
    gate.set(false);
    // The first click starts a run, and waits for it.
    auto first = std::async(std::launch::async, [this] { return call("sync_now"); });
    // Waits until the first click's run is actually held before the other clicks are made.
    ASSERT_TRUE(gate.someone_waits_within(5s));
    std::vector<std::future<std::string>> others;
    for (int i = 0; i < 9; ++i)
        others.push_back(std::async(std::launch::async, [this] { return call("sync_now"); }));
    for (auto& o : others) {
        // Each of the nine must answer within one second, while the first run is still held.
        ASSERT_EQ(o.wait_for(1s), std::future_status::ready);
        // The status as it stands: a run under way.
        EXPECT_TRUE(json::parse(o.get())["runningSince"].is_number());
    }
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
    // Only the held run has reached the gate. The nine clicks have not started runs of their own.
    EXPECT_EQ(gate.passed(), passes + 1);

    gate.set(true);
    ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(json::parse(first.get())["lastPush"].is_number());
    // One run for the nine, after the first.
    ASSERT_TRUE(application.sync_runner->wait_for(2, std::chrono::steady_clock::now() + 10s));
    // The pause gives any extra run time to start, so that a count of two shows the nine clicks
    // folded into one run.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(application.sync_runner->runs_ended(), 2u);
    EXPECT_EQ(gate.passed(), passes + 4);
    // At most one run ever waited at the gate at a time.
    EXPECT_EQ(gate.most_waiting(), 1);
}
