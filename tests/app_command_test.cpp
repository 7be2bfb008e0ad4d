/*
 * Tests the command layer: Args pulls typed values out of a payload that is either JSON or raw
 * bytes and words each failure, CommandTable finds commands by exact name, and read_payload and
 * to_wire turn request bodies into payloads and command outcomes into status, content type and
 * body. The CoreCommands fixture opens the application's services in a fresh temporary folder,
 * registers the core and automation commands into one table, and runs them through call(), which
 * resolves names the way a dispatch would. The tests then follow the document's state, the
 * identity settings and their failed saves, URL refusal, the idle services' states, duplicate
 * keys, saving and held merge notices.
 */
#include "app/automation_commands.hpp"
#include "app/command.hpp"
#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "docstore/json_any.hpp"
#include "sync/sealed.hpp"

#include "app_services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using app::Args;
using app::Bytes;
using app::Payload;
using nlohmann::json;

namespace {

// Gives the error text of a failed result and "<ok>" for a success, so comparing a success against
// an expected message fails with a readable value instead of calling error() on a value.
std::string error_of(const auto& expected) {
    return expected ? std::string("<ok>") : expected.error();
}

} // namespace

// Each case pairs the text a call produced with the exact wording expected; every wording names
// the command, and most also name the key, so the page can tell which call failed.
TEST(CommandArgs, ErrorTexts) {
    // One object is shared by the cases: path holds an integer where a string is needed, url is a
    // proper string, and identity is plain text instead of a record.
    const Payload obj = json{{"path", 3}, {"url", "https://x"}, {"identity", "text"}};
    const Payload bytes = Bytes{1, 2, 3};
    struct Case {
        std::string got, want;
    };
    // Covers a missing required key, a wrong JSON type, a bytes payload where a keyed value is
    // needed (for both required and optional lookups) and the unknown-command text.
    const Case cases[] = {
        {error_of(Args("auto_configure", Payload(json::object())).value("patch")),
         "command auto_configure missing required key patch"},
        {error_of(Args("open_path", obj).text("path")),
         "invalid args `path` for command `open_path`: invalid type: integer `3`, expected a "
         "string"},
        {error_of(Args("open_path", bytes).text("path")),
         "command open_path expected a value for key path but the IPC call used a bytes payload"},
        {error_of(Args("relay_request", bytes).optional_value("body")),
         "command relay_request expected a value for key body but the IPC call used a bytes "
         "payload"},
        {app::not_found_text("app_inf"), "Command app_inf not found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);

    EXPECT_EQ(*Args("open_external", obj).text("url"), "https://x");
    // A key absent from the object is not an error for optional_value: it yields JSON null, while
    // value() fails on the same absence.
    EXPECT_EQ(*Args("relay_request", obj).optional_value("body"), json(nullptr));
}

// body() takes raw bytes as they are, or a JSON array whose items are all integers from 0 to 255;
// 256, -1, a string item, a plain string, null, an object and a float each make it fail.
TEST(CommandArgs, BodyAcceptsBytesOrAListOfBytes) {
    EXPECT_EQ(*Args("doc_update", Payload(Bytes{0, 0})).body(), (Bytes{0, 0}));
    EXPECT_EQ(*Args("doc_update", Payload(json{0, 255, 7})).body(), (Bytes{0, 255, 7}));
    // An empty array is accepted and gives empty bytes, not a failure.
    EXPECT_EQ(*Args("doc_update", Payload(json::array())).body(), Bytes{});
    for (const json& bad : {json{1, 256}, json{1, -1}, json{"a"}, json("text"), json(nullptr),
                            json{{"a", 1}}, json{1.5}})
        EXPECT_FALSE(Args("doc_update", Payload(bad)).body()) << bad.dump();
}

// Lookups are exact and case-sensitive: a changed case, a missing or extra letter, a trailing
// space and the empty name all miss.
TEST(CommandTable, MatchesNamesExactly) {
    app::CommandTable table;
    table.add({"app_info", app::Mode::Inline, [](const Args&) -> app::Outcome { return json(1); }});
    EXPECT_TRUE(table.find("app_info"));
    for (const char* name : {"App_info", "app_inf", "app_info ", "", "app_infoo"})
        EXPECT_FALSE(table.find(name)) << name;
}

// read_payload chooses the variant from the content type: octet-stream keeps the bytes, JSON is
// parsed, an empty JSON body becomes an empty object, and malformed JSON such as a lone '{' fails.
TEST(Dispatch, PayloadAndWireForms) {
    auto p = app::read_payload("application/octet-stream", Bytes{9});
    ASSERT_TRUE(p);
    EXPECT_EQ(std::get<Bytes>(*p), Bytes{9});
    std::string text = R"({"a":1})";
    auto j = app::read_payload("application/json", Bytes(text.begin(), text.end()));
    ASSERT_TRUE(j);
    EXPECT_EQ(std::get<json>(*j), (json{{"a", 1}}));
    EXPECT_EQ(std::get<json>(*app::read_payload("application/json", {})), json::object());
    EXPECT_FALSE(app::read_payload("application/json", Bytes{'{'}));

    // A JSON result is answered with status 200 and its dump as the body, so a null result's body
    // is the text null.
    auto ok = app::to_wire(app::Outcome(json(nullptr)));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(std::string(ok.body.begin(), ok.body.end()), "null");
    auto raw = app::to_wire(app::Outcome(Bytes{0, 0}));
    EXPECT_EQ(raw.content_type, "application/octet-stream");
    // An error is answered with status 400 and its text as the body, byte for byte, accents
    // included.
    auto err = app::to_wire(app::Outcome(std::unexpected(std::string("Adresse refusée"))));
    EXPECT_EQ(err.status, 400);
    EXPECT_EQ(std::string(err.body.begin(), err.body.end()), "Adresse refusée");
}

// Sizes just below the threshold, at it and far above it: only the first goes out as plain
// octet-stream, and from compress_from on the body is gzip that must decompress back to the exact
// input.
TEST(Dispatch, LargeByteAnswersTravelCompressed) {
    for (std::size_t size : {app::compress_from - 1, app::compress_from, std::size_t{3} << 20}) {
        Bytes bytes(size);
        // Fills each buffer from a fixed arithmetic function of the index, so every size gets the
        // same repeatable, non-constant content.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
        const auto wire = app::to_wire(app::Outcome(bytes));
        EXPECT_EQ(wire.status, 200);
        if (size < app::compress_from) {
            EXPECT_EQ(wire.content_type, "application/octet-stream");
            EXPECT_EQ(wire.body, bytes);
            continue;
        }
        EXPECT_EQ(wire.content_type, "application/gzip") << size;
        auto back = sharing::gunzip_bytes(wire.body);
        ASSERT_TRUE(back) << size;
        EXPECT_EQ(*back, bytes) << size;
    }
}

// Each test gets its own folder, named from the run's random seed and the test's name, so
// different tests and runs with other seeds use different folders.
class CoreCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("quorvel-cmd-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clearing first removes anything left under the same name by an earlier run, so every
        // test starts from an empty data folder.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The services are opened before any command is registered against application.
        open_services(application, dir);
        app::register_core_commands(table, application);
        app::register_automation_commands(table, application);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // An unknown name gets the same not-found text the command layer uses; a known one runs with
    // Args carrying the registered name, which its error messages quote.
    app::Outcome call(const std::string& name, Payload payload) {
        const app::Command* c = table.find(name);
        if (!c)
            return std::unexpected(app::not_found_text(name));
        return c->run(Args(c->name, payload));
    }

    std::filesystem::path dir;
    app::App application;
    app::CommandTable table;
};

// A fresh store's state encodes as the two bytes {0, 0}; an update that does not decode, the empty
// one included, is refused as unreadable, while {0, 0} applies.
TEST_F(CoreCommands, DocumentRoundTrip) {
    auto empty = call("doc_state", json::object());
    ASSERT_TRUE(empty);
    EXPECT_EQ(std::get<Bytes>(*empty), (Bytes{0, 0}));
    EXPECT_EQ(error_of(call("doc_update", Payload(Bytes{1, 2, 3}))), "mise à jour illisible");
    EXPECT_EQ(error_of(call("doc_update", Payload(Bytes{}))), "mise à jour illisible");
    EXPECT_TRUE(call("doc_update", Payload(Bytes{0, 0})));
}

// The steps run in order on one configuration, each expecting the result of those before: an empty
// deviceName or a null userName leaves the stored value, an empty userName clears it, and values
// with spaces around them are kept as given.
TEST_F(CoreCommands, IdentityAndInfo) {
    struct Step {
        json identity;
        std::string device, user;
    };
    application.config->update([](config::DeviceConfig& c) {
        c.device_name = "Poste";
        c.user_name = "Anne";
    });
    const Step steps[] = {
        {json{{"deviceName", ""}}, "Poste", "Anne"},
        {json{{"userName", nullptr}}, "Poste", "Anne"},
        {json{{"userName", ""}}, "Poste", ""},
        {json{{"deviceName", " Salle "}, {"userName", "Luc"}}, " Salle ", "Luc"},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(call("set_identity", json{{"identity", s.identity}})) << s.identity.dump();
        // The extra key in app_info's payload is ignored, not refused.
        auto info = call("app_info", json{{"extra", 1}});
        ASSERT_TRUE(info);
        const json& j = std::get<json>(*info);
        EXPECT_EQ(j["deviceName"], s.device);
        EXPECT_EQ(j["userName"], s.user);
        EXPECT_EQ(j["version"], "0.2.0");
        EXPECT_EQ(j["platform"], "linux");
    }
    // A string where the identity record is expected is refused with the typed-args message, which
    // also names the struct it expected.
    auto refused = call("set_identity", json{{"identity", "text"}});
    EXPECT_NE(error_of(refused).find("invalid args `identity` for command `set_identity`: "),
              std::string::npos);
    EXPECT_NE(error_of(refused).find("struct Identity"), std::string::npos);
}

// set_identity changes the configuration in memory even when the file cannot be written, answers
// with the save's failure and keeps save_error set; once the file can be written, the next call
// saves both changes and clears it.
TEST_F(CoreCommands, ANameThatCannotBeWrittenIsToldAndAnsweredAsAFailure) {
    // A folder in device.json's place: no write replaces it, even as root.
    std::filesystem::remove(dir / "device.json");
    std::filesystem::create_directory(dir / "device.json");
    auto named = call("set_identity", json{{"identity", {{"userName", "Paul"}}}});
    EXPECT_EQ(error_of(named), "Enregistrement impossible : Un dossier se trouve à la place du "
                               "fichier (Est un dossier)");
    // Kept in memory for the close to try again.
    EXPECT_EQ(application.config->get().user_name, "Paul");
    EXPECT_TRUE(application.config->save_error());

    std::filesystem::remove(dir / "device.json");
    ASSERT_TRUE(call("set_identity", json{{"identity", {{"deviceName", "Bureau"}}}}));
    EXPECT_FALSE(application.config->save_error());
    // Parses the file with parse_device_config, so the check is on what reached the disk and not
    // on the configuration in memory.
    auto saved = config::parse_device_config([&] {
        std::ifstream in(dir / "device.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->user_name, "Paul");
    EXPECT_EQ(saved->device_name, "Bureau");
}

// Each of these gets the same refusal: plain http, an uppercase scheme, a truncated scheme, the
// empty string and a javascript: URL.
TEST_F(CoreCommands, OpenExternalRefusesAllButHttps) {
    for (const char* url :
         {"http://example.org", "HTTPS://example.org", "https:/", "", "javascript:x"})
        EXPECT_EQ(error_of(call("open_external", json{{"url", url}})), "Adresse refusée") << url;
}

// With no sync configured, sync_status sets every field to its default, and comparing the wire
// body as a string also fixes the order of the keys.
TEST_F(CoreCommands, StatesOfTheIdleServices) {
    auto sync = call("sync_status", json::object());
    ASSERT_TRUE(sync);
    const auto wire = app::to_wire(sync);
    EXPECT_EQ(std::string(wire.body.begin(), wire.body.end()),
              R"({"configured":false,"folder":null,"name":null,"devices":[],"lastPush":null,)"
              R"("lastPull":null,"pending":false,"error":null,"keyProtected":null,)"
              R"("runningSince":null,"sharedIdentity":false})");
    auto state = call("auto_state", json::object());
    ASSERT_TRUE(state);
    const auto state_wire = app::to_wire(state);
    const std::string body(state_wire.body.begin(), state_wire.body.end());
    // The page shows the state's members in the order they come.
    EXPECT_EQ(body.rfind(R"({"running":)", 0), 0u) << body;
    // Once the order is checked, the body is parsed to test values: not running, language F, and
    // the automation config enabled.
    const json s = json::parse(body);
    EXPECT_EQ(s["running"], false);
    EXPECT_EQ(s["language"], "F");
    EXPECT_EQ(s["config"]["enabled"], true);
}

// The parsed JSON keeps one value of a repeated key, so Args also gets the raw text, where the
// repeat is found; the refused record leaves user_name empty, nothing of it applied.
TEST_F(CoreCommands, ARecordGivenAKeyTwiceIsRefused) {
    const std::string raw = R"({"identity":{"userName":"a","userName":"b"}})";
    const Payload payload = json::parse(raw);
    const app::Command* c = table.find("set_identity");
    ASSERT_TRUE(c);
    auto r = c->run(Args(c->name, payload, raw));
    EXPECT_EQ(error_of(r),
              "invalid args `identity` for command `set_identity`: duplicate field `userName`");
    EXPECT_EQ(application.config->get().user_name, "");
    // The same record without the repeat is taken.
    const std::string once = R"({"identity":{"userName":"b"}})";
    EXPECT_TRUE(c->run(Args(c->name, Payload(json::parse(once)), once)));
    EXPECT_EQ(application.config->get().user_name, "b");
}

// After an update from another document with client 77, doc_save fails with the save-failure
// prefix while a folder stands where congregation.ydoc goes, then succeeds; reopening the folder
// shows the entry was on disk when the answer came.
TEST_F(CoreCommands, DocSaveWritesTheDocumentBeforeItAnswers) {
    ydoc::Doc other(77);
    other.write(
        "", [](ydoc::WriteTxn& t) { t.set("requests", "r1", ydoc::Any(std::string("gardée"))); });
    ASSERT_TRUE(call("doc_update", Payload(other.encode_state_as_update())));
    const auto file = dir / "congregation.ydoc";

    // A folder where the document goes: the save fails and says why.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_TRUE(
        error_of(call("doc_save", json::object())).starts_with("Enregistrement impossible : "));

    // Once it can be written, the answer comes with the file on disk.
    std::filesystem::remove(file);
    ASSERT_TRUE(call("doc_save", json::object()));
    auto reopened = docstore::DocStore::open(dir);
    ASSERT_TRUE(reopened);
    EXPECT_EQ((*reopened)->get("requests", "r1"), json("gardée"));
}

// Merge notices are queued until doc_merges is first called; that call returns and clears them,
// and after it every new notice goes to the sink instead.
TEST_F(CoreCommands, MergeNoticesAreHeldUntilAskedThenSentAsEvents) {
    auto& doc = *application.doc;
    std::vector<json> sent;
    doc.set_notice_sink(
        [&](const std::vector<docstore::MergeNotice>& n) { sent.push_back(docstore::to_json(n)); });
    // A conflict on one field: this computer's phone lost to a later one.
    auto conflict = [&](const std::string& id, std::uint32_t other_client) {
        // Each conflict writes a base entry, copies the state into a second document, changes
        // phone on both sides (A at updatedAt 2 here, B at 3 there) and merges the other side back
        // with origin sync.
        doc.write_entries("people", {{id, json{{"id", id}, {"updatedAt", 1}}}}, "main");
        ydoc::Doc other(other_client);
        ASSERT_TRUE(other.apply_update(doc.encode_state(), "x"));
        doc.write_entries("people", {{id, json{{"id", id}, {"phone", "A"}, {"updatedAt", 2}}}},
                          "renderer");
        other.write("", [&](ydoc::WriteTxn& t) {
            t.set("people", id,
                  docstore::json_to_any(json{{"id", id}, {"phone", "B"}, {"updatedAt", 3}}));
        });
        ASSERT_TRUE(doc.apply_update(other.encode_state_as_update(), "sync"));
    };
    // Whichever write the document keeps (the client ids decide, and this
    // store's is random: one writer below it, one above), this computer's
    // phone is the one dropped, and it is told of both.
    conflict("p0", 1);
    conflict("p1", 0xFFFFFF01u);
    auto held = call("doc_merges", json::object());
    ASSERT_TRUE(held);
    const json& list = std::get<json>(*held);
    ASSERT_EQ(list.size(), 2u) << list.dump();
    for (const json& n : list) {
        EXPECT_EQ(n["kind"], "field");
        EXPECT_EQ(n["map"], "people");
        EXPECT_EQ(n["field"], "phone");
        EXPECT_EQ(n["kept"], "B");
        EXPECT_TRUE(n["at"].is_number_integer());
    }
    // Two notices with different keys show that both conflicts were told and not one told twice.
    EXPECT_NE(list[0]["key"], list[1]["key"]);
    EXPECT_TRUE(sent.empty()) << "held until the page asked";
    // From now on they go out as events and are not returned again.
    conflict("p2", 2);
    // The third conflict, after the first call, goes to the sink at once as one batch.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0]["key"], "p2");
    EXPECT_EQ(sent[0][0]["field"], "phone");
    // doc_merges now answers an empty array, since the p2 notice went only to the sink.
    EXPECT_EQ(std::get<json>(*call("doc_merges", json::object())), json::array());
}
