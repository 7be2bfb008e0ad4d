// Requests as the page sends them (a JSON body or raw bytes), read and run
// through the same path as the ipc scheme's.

#include "app/app.hpp"
#include "app/assign_command.hpp"
#include "app/commands.hpp"
#include "app/dispatch.hpp"

#include "app_services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using app::Bytes;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Each test gets its own folder, named after the test and the process id. The services and the
// core and assign commands are registered over that folder.
class RequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("quorvel-req-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        open_services(application, dir);
        app::register_core_commands(table, application);
        app::register_assign_command(table, application);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs a command by name through `run_command` with the body as raw bytes, typed as JSON
    // unless `type` says otherwise.
    app::Outcome send(const std::string& name, const std::string& body,
                      const std::string& type = "application/json") {
        const app::Command* c = table.find(name);
        EXPECT_TRUE(c) << name;
        return app::run_command(*c, type, Bytes(body.begin(), body.end()));
    }
    // Maps success to "<ok>", so one `EXPECT_EQ` can check successes and errors alike.
    static std::string error_of(const app::Outcome& o) {
        return o ? std::string("<ok>") : o.error();
    }

    fs::path dir;
    app::App application;
    app::CommandTable table;
};

// An array nested `levels` deep: "[[...]]".
std::string nested(std::size_t levels) {
    // For example, `nested(2)` is "[[]]", and `nested(1'000'000)` is a two-million-character body.
    return std::string(levels, '[') + std::string(levels, ']');
}

} // namespace

// An argument nested `levels` deep counts its own object as one level; the
// rest sits in one member that the record reads, or in one that it ignores.
TEST_F(RequestTest, NestingOfAnArgument) {
    // Each command gets two bodies. `read_prefix` opens the member that the record reads.
    // `ignored_prefix` fills the required members and opens an unknown member `x`. `wrong_type` is
    // the error expected when an array within the limit lands where the record wants a string.
    struct Command {
        const char* name;
        const char* key;
        std::string read_prefix, ignored_prefix, suffix;
        std::string wrong_type;
    };
    const Command commands[] = {
        {"set_identity", "identity", R"({"userName":)", R"({"userName":"Anne","x":)", "}",
         "invalid type: sequence, expected a string"},
        {"auto_assign", "req", R"({"overwrite":false,"apply":false,"weeks":[)",
         R"({"weeks":[],"overwrite":false,"apply":false,"x":)", "}",
         "invalid type: sequence, expected a string"},
    };
    for (const auto& c : commands) {
        const std::string prefix =
            "invalid args `" + std::string(c.key) + "` for command `" + c.name + "`: ";
        // 127 levels is within the limit and 128 is the first depth refused, so `deep` splits the
        // cases there.
        for (std::size_t levels : {127u, 128u, 10'000u, 1'000'000u}) {
            const bool deep = levels >= 128;
            // `weeks` is itself one level: its element holds one less.
            const std::size_t read_inner =
                levels - 1 - (std::string(c.name) == "auto_assign" ? 1 : 0);
            std::string read = "{\"" + std::string(c.key) + "\":" + c.read_prefix +
                               nested(read_inner) +
                               (std::string(c.name) == "auto_assign" ? "]" : "") + c.suffix + "}";
            std::string ignored = "{\"" + std::string(c.key) + "\":" + c.ignored_prefix +
                                  nested(levels - 1) + c.suffix + "}";
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(levels));
            // Past the limit, the depth error wins over the type error of the member being read.
            EXPECT_EQ(error_of(send(c.name, read)),
                      prefix + (deep ? "recursion limit exceeded" : c.wrong_type));
            // An unknown member within the limit is skipped. For `set_identity` the call succeeds
            // and stores the name "Anne", which the final check relies on.
            auto r = send(c.name, ignored);
            if (deep)
                EXPECT_EQ(error_of(r), prefix + "recursion limit exceeded");
            else
                EXPECT_TRUE(r) << error_of(r);
        }
    }
    // The ignored member at 127 levels was read: the identity changed.
    EXPECT_EQ(application.config->get().user_name, "Anne");
}

TEST_F(RequestTest, ADeepBodyWithoutAnArgumentKeyIsRefusedToo) {
    // With no argument key to name, the error has no "invalid args" prefix.
    EXPECT_EQ(error_of(send("doc_update", nested(1'000'000))), "recursion limit exceeded");
    EXPECT_EQ(error_of(send("app_info", "{\"x\":" + nested(1'000'000) + "}")),
              "invalid args `x` for command `app_info`: recursion limit exceeded");
    // A member the command does not ask for, within the limit, is ignored.
    EXPECT_TRUE(send("app_info", "{\"x\":" + nested(127) + "}"));
    // A cut-off body gives a parse error, not a depth or type error.
    EXPECT_EQ(error_of(send("app_info", "{")), "the request body is not valid JSON");
}

// Keys are checked in byte order, not in the order they are written. In the first case the sorted
// keys are `apply`, `overwrite`, `weeks`, so "no" for `apply` is reported before the bad
// `overwrite` and `weeks`. In the third case the order is `apply`, `meetings`, `overwrite`,
// `weeks`, so with `apply` valid, the 7 in `meetings` is reported first.
TEST_F(RequestTest, AssignRequestErrorsNameTheFirstKeyInByteOrder) {
    struct Case {
        std::string req, error;
    };
    const Case cases[] = {
        {R"({"weeks":3,"overwrite":1,"apply":"no"})",
         R"(invalid type: string "no", expected a boolean)"},
        {R"({"weeks":3,"overwrite":1,"apply":true})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"overwrite":false,"weeks":3,"apply":true,"meetings":7})",
         "invalid type: integer `7`, expected a sequence"},
        // Upper case sorts before lower case; unknown keys are skipped.
        {R"({"weeks":[],"overwrite":false,"apply":true,"Zeta":1,"meetings":null,"aa":[]})", "<ok>"},
        {R"({"weeks":[1],"overwrite":false,"apply":true})",
         "invalid type: integer `1`, expected a string"},
        {R"({"weeks":[],"overwrite":false,"apply":true,"apply":true})", "duplicate field `apply`"},
        {R"({"weeks":[]})", "missing field `overwrite`"},
    };
    for (const auto& c : cases) {
        auto r = send("auto_assign", R"({"req":)" + c.req + "}");
        EXPECT_EQ(error_of(r), c.error == "<ok>"
                                   ? c.error
                                   : "invalid args `req` for command `auto_assign`: " + c.error)
            << c.req;
    }
}

TEST_F(RequestTest, AnEmptyDocUpdateBodyIsAnUnreadableUpdate) {
    // An empty body gives the unreadable-update message under either content type, and so does an
    // empty array. An object fails on its type instead, and a two-byte update is accepted.
    EXPECT_EQ(error_of(send("doc_update", "")), "mise à jour illisible");
    EXPECT_EQ(error_of(send("doc_update", "", "application/octet-stream")),
              "mise à jour illisible");
    EXPECT_EQ(error_of(send("doc_update", "[]")), "mise à jour illisible");
    EXPECT_EQ(error_of(send("doc_update", "{}")), "invalid type: map, expected a sequence");
    EXPECT_TRUE(send("doc_update", "[0,0]"));
}

// A directory put where the document file goes makes every save fail. The update from another
// replica (id 77) is still applied in memory, but the call reports the save error. After the
// directory is removed, the next update, even an empty one, saves again, clears `save_error`, and
// leaves the entry on disk.
TEST_F(RequestTest, DocUpdateRetriesAFailedSaveAndSaysSoUntilItWorks) {
    const fs::path file = dir / "congregation.ydoc";
    // An update that adds one entry, from another replica.
    ydoc::Doc other(77);
    other.write("", [](ydoc::WriteTxn& t) { t.set("people", "p1", ydoc::Any(std::int64_t{1})); });
    auto update = other.encode_state_as_update();
    const std::string bytes(update.begin(), update.end());

    fs::create_directory(file);
    ASSERT_FALSE(application.doc->save());
    auto r = send("doc_update", bytes, "application/octet-stream");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Enregistrement impossible : ")) << r.error();
    // The change itself is kept in memory.
    EXPECT_EQ(application.doc->read_map("people").size(), 1u);

    fs::remove(file);
    EXPECT_TRUE(send("doc_update", "[0,0]"));
    EXPECT_FALSE(application.doc->save_error());
    EXPECT_EQ(docstore::DocStore::open(dir).value()->read_map("people").size(), 1u);
}
