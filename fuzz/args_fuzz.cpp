// The command layer's argument readers on arbitrary text: the strict JSON
// reader, the records (Identity, AssignRequest, device.json, the automation
// settings patch) and the request bodies that carry them. Whatever reads must
// read back the same; nothing may crash or recurse without a bound.
#include "app/command.hpp"
#include "config/device_config.hpp"
#include "schedule/records.hpp"
#include "util/strict_json.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using nlohmann::json;

void check(bool ok) {
    if (!ok)
        std::abort();
}

void read_node(const util::JsonNode& node) {
    (void)config::read_identity(node);
    (void)config::read_automation_config(node);
    (void)schedule::read_assign_request(node);
    if (auto c = config::read_device_config(node)) {
        // The canonical form reads back as the same configuration.
        auto again = config::parse_device_config(config::device_json_text(*c));
        check(again && *again == *c);
    }
}

// A request body with `text` as the argument `key`, read as the command
// layer reads it.
void read_request(const std::string& key, const std::string& text) {
    const std::string body = "{\"" + key + "\":" + text + "}";
    auto payload = app::read_payload("application/json", app::Bytes(body.begin(), body.end()));
    if (!payload) {
        (void)app::payload_fault_text("auto_assign", payload.error());
        return;
    }
    app::Args args("auto_assign", *payload, body);
    (void)args.record<config::Identity>(
        "identity", [](const util::JsonNode& v) -> std::expected<config::Identity, std::string> {
            auto r = config::read_identity(v);
            if (!r)
                return std::unexpected(r.error().message);
            return *r;
        });
    (void)args.record<schedule::AssignRequest>(
        "req", [](const util::JsonNode& v) { return schedule::read_assign_request(v); });
    if (auto patch = args.value("patch")) {
        // The automation settings overlaid with the patch's members.
        auto settings = json::parse(config::to_json(config::AutomationConfig{}).dump());
        if (patch->is_object())
            for (const auto& [k, v] : patch->items())
                settings[k] = v;
        (void)config::read_automation_config(util::to_node(settings));
        (void)schedule::read_assign_request(*patch);
    }
    (void)args.body();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto node = util::parse_strict_json(text))
        read_node(*node);
    (void)config::parse_device_config(text);
    for (const char* key : {"identity", "req", "patch"})
        read_request(key, text);
    // The whole text as a body of its own (doc_update takes a list of bytes).
    auto payload = app::read_payload("application/json", app::Bytes(text.begin(), text.end()));
    if (payload)
        (void)app::Args("doc_update", *payload, text).body();
    return 0;
}
