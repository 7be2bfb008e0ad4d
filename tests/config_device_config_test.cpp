/*
 * Checks the device configuration record through its public functions. parse_device_config turns
 * text into a DeviceConfig or an error whose message names the record and field. read_identity and
 * apply_identity lay a name pair over an existing record, and device_json_text and to_json write
 * the record out. device_name_from_host and new_device_id supply defaults. Accepted texts are
 * paired with a checker run on the parsed record, refused texts only need the parse to fail, and
 * the write test reads its own output back, so writing and reading must stay inverse.
 */
#include "config/device_config.hpp"

#include <gtest/gtest.h>

using config::DeviceConfig;

// The checker lambdas capture nothing, so they convert to this plain function pointer and the
// table can stay a const array.
TEST(DeviceConfigRead, AcceptedTexts) {
    const struct {
        const char* text;
        void (*check)(const DeviceConfig&);
    } cases[] = {
        {R"({"userName":"Ann"})",
         [](const DeviceConfig& c) {
             EXPECT_EQ(c.user_name, "Ann");
             // A record with no deviceId gets a freshly generated 12-character id instead of an
             // empty one.
             EXPECT_EQ(c.device_id.size(), 12u);
             EXPECT_EQ(c.automation, config::AutomationConfig{});
             EXPECT_FALSE(c.sync);
         }},
        {R"({"deviceId":"","DeviceId":"x","other":[1,{"a":1,"a":2}]})",
         [](const DeviceConfig& c) { EXPECT_EQ(c.device_id, ""); }},
        {R"({"DeviceId":"abc"})",
         [](const DeviceConfig& c) {
             // Keys are matched case-sensitively, so "DeviceId" is an unknown field and is
             // ignored. The case just above keeps an explicitly empty deviceId as given, and
             // ignores unknown fields even when they hold repeated keys.
             EXPECT_NE(c.device_id, "abc");
             EXPECT_EQ(c.device_id.size(), 12u);
         }},
        {R"({"sync":null})", [](const DeviceConfig& c) { EXPECT_FALSE(c.sync); }},
        {R"({"sync":{"folder":"/f","spaceId":"s","name":"n"}})",
         [](const DeviceConfig& c) {
             // A sync object without key and keyProtected still parses, and those two take empty
             // and false.
             ASSERT_TRUE(c.sync);
             EXPECT_EQ(c.sync->folder, "/f");
             EXPECT_EQ(c.sync->key, "");
             EXPECT_FALSE(c.sync->key_protected);
         }},
        {R"({"sync":["/f","s","n"]})",
         [](const DeviceConfig& c) {
             // sync may be a positional array of folder, spaceId and name. The two key fields
             // after them are optional, as the five-element case below shows.
             ASSERT_TRUE(c.sync);
             EXPECT_EQ(c.sync->space_id, "s");
             EXPECT_EQ(c.sync->name, "n");
         }},
        {R"({"sync":["/f","s","n","k",true]})",
         [](const DeviceConfig& c) {
             ASSERT_TRUE(c.sync);
             EXPECT_EQ(c.sync->key, "k");
             EXPECT_TRUE(c.sync->key_protected);
         }},
        {R"(["abc"])",
         [](const DeviceConfig& c) {
             // The whole record may be an array. One element fills deviceId, and every later field
             // keeps its default, such as an empty user name.
             EXPECT_EQ(c.device_id, "abc");
             EXPECT_EQ(c.user_name, "");
         }},
        {R"({"automation":{"monthsAhead":4294967295,"intervalHours":0,"formats":[]}})",
         [](const DeviceConfig& c) {
             // 4294967295 is the largest 32-bit unsigned value and is accepted. One more,
             // 4294967296, is refused in the next test.
             EXPECT_EQ(c.automation.months_ahead, 4294967295u);
             EXPECT_EQ(c.automation.interval_hours, 0u);
             EXPECT_TRUE(c.automation.formats.empty());
             // enabled keeps its default of true when the object leaves it out, and an empty
             // formats array stays empty.
             EXPECT_TRUE(c.automation.enabled);
         }},
        {R"({"automation":[false,["PDF"],"/lib"]})",
         [](const DeviceConfig& c) {
             // In the positional form the order is enabled, formats, libraryDir. A monthsAhead
             // that is not given keeps its default of 2.
             EXPECT_FALSE(c.automation.enabled);
             EXPECT_EQ(c.automation.formats, std::vector<std::string>{"PDF"});
             EXPECT_EQ(c.automation.library_dir, "/lib");
             EXPECT_EQ(c.automation.months_ahead, 2u);
         }},
        {"{\"userName\":\"x\"} \t\r\n", [](const DeviceConfig& c) { EXPECT_EQ(c.user_name, "x"); }},
    };
    for (const auto& c : cases) {
        auto r = config::parse_device_config(c.text);
        // The text and the error message are printed so a wrongly refused case shows its reason.
        ASSERT_TRUE(r) << c.text << ": " << r.error().message;
        c.check(*r);
    }
}

// The parse is strict. It refuses empty text, bytes before the opening brace, anything but
// whitespace after the value, comments, duplicate keys, null where a value is required, and
// numbers that are negative, too large or written with a fraction point (even 2.0). It also
// refuses wrong types, too many array elements and missing sync fields.
TEST(DeviceConfigRead, RefusedTexts) {
    const char* cases[] = {
        "",
        "\xEF\xBB\xBF{}",
        "{} x",
        "{},",
        R"({"deviceId":null})",
        R"({"deviceId":5})",
        R"({"deviceId":"a","deviceId":"a"})",
        R"({"userName":null})",
        R"({"automation":null})",
        R"({"automation":{"monthsAhead":4294967296}})",
        R"({"automation":{"monthsAhead":-1}})",
        R"({"automation":{"monthsAhead":2.0}})",
        R"({"automation":{"intervalHours":4294967296}})",
        R"({"automation":{"intervalHours":1.5}})",
        R"({"automation":{"enabled":1}})",
        R"({"automation":{"formats":"EPUB"}})",
        R"({"automation":{"formats":[null]}})",
        R"({"automation":{"enabled":true,"enabled":true}})",
        R"({"automation":[true,[],"",1,true,1,"extra"]})",
        R"({"sync":{"folder":"/f","spaceId":"s"}})",
        R"({"sync":{"spaceId":"s","name":"n"}})",
        R"({"sync":{"folder":"/f","name":"n"}})",
        R"({"sync":["/f","s"]})",
        R"({"sync":{"folder":"/f","spaceId":"s","name":"n","keyProtected":"yes"}})",
        R"({"sync":"/f"})",
        R"(["a","b","c",{},null,"extra"])",
        R"("device")",
        R"(null)",
        R"(// comment
{})",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(config::parse_device_config(text)) << text;
    }
}

// Error messages are compared exactly, so any change of wording breaks these. The sync array
// message expects 5 elements even though 3 are accepted.
TEST(DeviceConfigRead, RecordNamesInErrorTexts) {
    // Parses with the same strict reader and unwraps the value, so each call below gets an already
    // parsed value.
    auto text = [](const char* json) { return util::parse_strict_json(json).value(); };
    EXPECT_EQ(config::read_identity(text(R"("me")")).error().message,
              "invalid type: string \"me\", expected struct Identity");
    EXPECT_EQ(config::read_identity(text(R"(["a"])")).error().message,
              "invalid length 1, expected struct Identity with 2 elements");
    EXPECT_EQ(config::read_automation_config(text("3")).error().message,
              "invalid type: integer `3`, expected struct AutomationConfig");
    EXPECT_EQ(config::parse_device_config("true").error().message,
              "invalid type: boolean `true`, expected struct DeviceConfig");
    EXPECT_EQ(config::parse_device_config(R"({"sync":["a","b"]})").error().message,
              "invalid length 2, expected struct SyncConfig with 5 elements");
    EXPECT_EQ(
        config::parse_device_config(R"({"sync":{"folder":"a","spaceId":"b"}})").error().message,
        "missing field `name`");
    EXPECT_EQ(config::parse_device_config(R"({"sync":7})").error().message,
              "invalid type: integer `7`, expected struct SyncConfig");
}

// apply_identity replaces a field only when the identity carries a value. Absent or null leaves it
// alone. An empty deviceName keeps the host name, while an empty userName clears the user name.
// The array form is deviceName then userName.
TEST(Identity, ReadAndApply) {
    const struct {
        const char* json;
        const char* device_name;
        const char* user_name;
    } cases[] = {
        {R"({})", "Host", "User"},
        {R"({"deviceName":null,"userName":null})", "Host", "User"},
        {R"({"deviceName":""})", "Host", "User"},
        {R"({"userName":""})", "Host", ""},
        {R"({"deviceName":"PC 2","userName":"Zoé"})", "PC 2", "Zoé"},
        {R"(["PC 3",null])", "PC 3", "User"},
    };
    for (const auto& c : cases) {
        auto id = config::read_identity(util::parse_strict_json(c.json).value());
        ASSERT_TRUE(id) << c.json;
        DeviceConfig cfg;
        cfg.device_name = "Host";
        cfg.user_name = "User";
        config::apply_identity(cfg, *id);
        EXPECT_EQ(cfg.device_name, c.device_name) << c.json;
        EXPECT_EQ(cfg.user_name, c.user_name) << c.json;
    }
    // A non-string userName and an array longer than two elements are both refused.
    EXPECT_FALSE(config::read_identity(util::parse_strict_json(R"({"userName":3})").value()));
    EXPECT_FALSE(config::read_identity(util::parse_strict_json(R"(["a","b","c"])").value()));
}

TEST(DeviceConfigWrite, ExactBytes) {
    DeviceConfig c;
    c.device_id = "0a1b2c3d4e5f";
    c.device_name = "Poste \"salle\"\\é";
    // The explicit length of 14 takes exactly these bytes: "tab" is 3, the tab 1, "here" 4, and
    // the six control bytes 6.
    c.user_name = std::string("tab\there\x01\x1f\b\f\r\n", 14);
    c.automation.library_dir = "/home/u/Documents/TVL/Publications";
    c.automation.formats = {"EPUB", "PDF"};
    EXPECT_EQ(config::device_json_text(c),
              "{\n"
              "  \"deviceId\": \"0a1b2c3d4e5f\",\n"
              "  \"deviceName\": \"Poste \\\"salle\\\"\\\\é\",\n"
              "  \"userName\": \"tab\\there\\u0001\\u001f\\b\\f\\r\\n\",\n"
              "  \"automation\": {\n"
              "    \"enabled\": true,\n"
              "    \"formats\": [\n"
              "      \"EPUB\",\n"
              "      \"PDF\"\n"
              "    ],\n"
              "    \"libraryDir\": \"/home/u/Documents/TVL/Publications\",\n"
              "    \"monthsAhead\": 2,\n"
              "    \"autoImport\": true,\n"
              "    \"intervalHours\": 6\n"
              "  }\n"
              "}");

    // An empty formats list is written as [] on one line. A sync block follows automation only
    // once sync is set.
    c.automation.formats.clear();
    c.automation.months_ahead = 4294967295u;
    // The aggregate order folder, spaceId, name, key, keyProtected matches the order of the
    // written fields.
    c.sync = config::SyncConfig{"/s", "id", "Nom", "", true};
    EXPECT_EQ(config::device_json_text(c).substr(config::device_json_text(c).find("\"formats\"")),
              "\"formats\": [],\n"
              "    \"libraryDir\": \"/home/u/Documents/TVL/Publications\",\n"
              "    \"monthsAhead\": 4294967295,\n"
              "    \"autoImport\": true,\n"
              "    \"intervalHours\": 6\n"
              "  },\n"
              "  \"sync\": {\n"
              "    \"folder\": \"/s\",\n"
              "    \"spaceId\": \"id\",\n"
              "    \"name\": \"Nom\",\n"
              "    \"key\": \"\",\n"
              "    \"keyProtected\": true\n"
              "  }\n"
              "}");
    // What is written reads back as the same record.
    EXPECT_EQ(config::parse_device_config(config::device_json_text(c)).value(), c);
}

// to_json gives the compact form of the defaults: enabled, EPUB only, empty libraryDir, 2 months,
// autoImport, every 6 hours.
TEST(DeviceConfigWrite, AutomationAsCompactJson) {
    EXPECT_EQ(config::to_json(config::AutomationConfig{}).dump(),
              R"({"enabled":true,"formats":["EPUB"],"libraryDir":"","monthsAhead":2,)"
              R"("autoImport":true,"intervalHours":6})");
}

// The lowercase ".local" suffix is stripped, even when repeated. It is not stripped in another
// case or as part of a longer word. Stripping ".local" alone leaves an empty name, not the
// fallback. A missing host or a name with an unusable byte gives the fixed fallback name.
TEST(DeviceDefaults, NameFromHostAndRandomId) {
    const struct {
        std::optional<std::string> host;
        const char* expected;
    } cases[] = {
        {"salle", "salle"},
        {"mac.local", "mac"},
        {"mac.local.local", "mac"},
        {".local", ""},
        {"MAC.LOCAL", "MAC.LOCAL"},
        {"mac.localx", "mac.localx"},
        {std::nullopt, "Cet ordinateur"},
        {std::string("bad\xFF"), "Cet ordinateur"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(config::device_name_from_host(c.host), c.expected);
    }
    // Two generated ids must differ, and each must be 12 lowercase hex characters.
    std::string a = config::new_device_id(), b = config::new_device_id();
    EXPECT_NE(a, b);
    for (const auto& id : {a, b}) {
        ASSERT_EQ(id.size(), 12u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    }
    // make_default takes the device name from host_name through device_name_from_host, and sets no
    // user name and no sync.
    auto d = DeviceConfig::make_default();
    EXPECT_EQ(d.device_name, config::device_name_from_host(config::host_name()));
    EXPECT_EQ(d.user_name, "");
    EXPECT_FALSE(d.sync);
}
