/*
 * Each test opens the app's services in a temporary folder named after it, registers the
 * automation commands, and runs one by name with a JSON payload, passing both the parsed value and
 * the raw text. Checks cover the command's answer or error, the settings in memory, device.json on
 * disk, and whether the automation loop's wake signal was raised. A pending wake is taken by the
 * first check that sees it. The last test covers media_links_base_from alone.
 */
#include "app/automation_commands.hpp"

#include "automation/clock.hpp"

#include "app_services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using app::Args;
using app::Payload;
using nlohmann::json;

namespace {

class AutomationCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is removed first, so nothing from an earlier run of the same test stays.
        dir = std::filesystem::temp_directory_path() /
              ("quorvel-autocmd-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        open_services(application, dir);
        app::register_automation_commands(table, application);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    app::Outcome call(const std::string& name, const std::string& raw) {
        const app::Command* c = table.find(name);
        EXPECT_TRUE(c) << name;
        Payload payload = json::parse(raw);
        return c->run(Args(c->name, payload, raw));
    }
    // Waits on a manual clock only until its own current time, so it returns at once: Signal only
    // when a wake was pending, which this call takes, so a second call right after answers false.
    bool woken() {
        automation::ManualClock clock;
        return application.automation_wake->wait(clock, clock.now()) ==
               automation::WakeSignal::Woken::Signal;
    }
    std::string device_json() {
        std::ifstream in(dir / "device.json");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path dir;
    app::App application;
    app::CommandTable table;
};

} // namespace

TEST_F(AutomationCommands, ConfigureMergesStoresWakesAndAnswersTheState) {
    auto r = call("auto_configure", R"({"patch":{"formats":["PDF"],"monthsAhead":3}})");
    ASSERT_TRUE(r) << r.error();
    // The answer holds an OrderedJson; dumping and parsing it again lets it be compared as plain
    // json.
    const json s = json::parse(std::get<app::OrderedJson>(*r).value.dump());
    EXPECT_EQ(s["config"]["formats"], json::array({"PDF"}));
    EXPECT_EQ(s["config"]["monthsAhead"], 3);
    EXPECT_EQ(application.config->get().automation.months_ahead, 3u);
    EXPECT_NE(device_json().find("\"monthsAhead\": 3"), std::string::npos);
    EXPECT_TRUE(woken());
    EXPECT_FALSE(woken()); // one wake-up at most is kept
}

TEST_F(AutomationCommands, RefusedPatchChangesNothingAndDoesNotWake) {
    const auto before = application.config->get();
    const std::string file = device_json();
    // One key of the wrong type refuses the whole patch, so enabled is not applied either,
    // device.json keeps its bytes and no wake is raised.
    auto r = call("auto_configure", R"({"patch":{"monthsAhead":"2","enabled":false}})");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("invalid type")) << r.error();
    EXPECT_EQ(application.config->get(), before);
    EXPECT_EQ(device_json(), file);
    EXPECT_FALSE(woken());

    auto missing = call("auto_configure", "{}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "command auto_configure missing required key patch");

    // Not an object: stored unchanged, the loop woken.
    ASSERT_TRUE(call("auto_configure", R"({"patch":7})"));
    EXPECT_TRUE(woken());
}

TEST_F(AutomationCommands, SettingsThatCannotBeWrittenAreToldAndKeptInMemory) {
    // A folder in device.json's place: no write replaces it, even as root.
    std::filesystem::remove(dir / "device.json");
    std::filesystem::create_directory(dir / "device.json");
    auto r = call("auto_configure", R"({"patch":{"monthsAhead":5}})");
    ASSERT_FALSE(r);
    // The change stays in memory and the loop is woken even though the file could not be written;
    // save_error keeps the failure.
    EXPECT_EQ(r.error(), "Enregistrement impossible : Un dossier se trouve à la place du fichier "
                         "(Est un dossier)");
    EXPECT_EQ(application.config->get().automation.months_ahead, 5u);
    EXPECT_TRUE(application.config->save_error());
    EXPECT_TRUE(woken());

    // Writable again: the next change is written whole, and told as such.
    std::filesystem::remove(dir / "device.json");
    ASSERT_TRUE(call("auto_configure", R"({"patch":{"intervalHours":3}})"));
    EXPECT_FALSE(application.config->save_error());
    // monthsAhead 5 from the failed change reaches the file too, since the whole settings are
    // written.
    EXPECT_NE(device_json().find("\"monthsAhead\": 5"), std::string::npos);
}

TEST(MediaLinksBase, KeepsSchemeHostAndPortOnly) {
    EXPECT_EQ(app::media_links_base_from("http://127.0.0.1:4567/some/path?x"),
              "http://127.0.0.1:4567");
    EXPECT_EQ(app::media_links_base_from("http://127.0.0.1:4567"), "http://127.0.0.1:4567");
    EXPECT_EQ(app::media_links_base_from("https://[::1]:9/x"), "https://[::1]:9");
}
