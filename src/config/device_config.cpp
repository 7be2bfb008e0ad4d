/*
 * Reads the records of device.json into DeviceConfig and writes them back as ordered JSON. Each
 * reader lists its fields, with util::field for plain values or a util::Field callback for a
 * nested record, and util::read_record fills them. The device record is read onto the result of
 * make_default, so any field the reader leaves unset keeps its default. Writing goes back out
 * through the to_json overloads, whose insertion order fixes the key order. new_device_id,
 * host_name and device_name_from_host supply the defaults.
 */
#include "config/device_config.hpp"

#include "util/hex.hpp"
#include "util/utf8.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>
#include <unistd.h>

namespace config {

namespace {

std::expected<void, util::Error> read_automation_into(const util::JsonNode& node,
                                                      AutomationConfig& a) {
    return util::read_record(
        node, "AutomationConfig", 0,
        {util::field("enabled", a.enabled), util::field("formats", a.formats),
         util::field("libraryDir", a.library_dir), util::field("monthsAhead", a.months_ahead),
         util::field("autoImport", a.auto_import), util::field("intervalHours", a.interval_hours)});
}

// null reads as no space.
std::expected<void, util::Error> read_sync_into(const util::JsonNode& node,
                                                std::optional<SyncConfig>& out) {
    // A JSON null and an absent key both end without a space: null resets it here, and to_json
    // omits the key.
    if (node.is_null()) {
        out.reset();
        return {};
    }
    // The record is read into a local value and moved in only on success, so a failed read leaves
    // out unchanged.
    SyncConfig s;
    // Only folder, spaceId and name are marked required; key and keyProtected start from the
    // SyncConfig defaults, an empty key and false.
    auto r = util::read_record(node, "SyncConfig", 3,
                               {util::field("folder", s.folder, util::Missing::Required),
                                util::field("spaceId", s.space_id, util::Missing::Required),
                                util::field("name", s.name, util::Missing::Required),
                                util::field("key", s.key),
                                util::field("keyProtected", s.key_protected)});
    if (!r) {
        return r;
    }
    out = std::move(s);
    return {};
}

} // namespace

DeviceConfig DeviceConfig::make_default() {
    DeviceConfig c;
    c.device_id = new_device_id();
    c.device_name = device_name_from_host(host_name());
    return c;
}

std::expected<DeviceConfig, util::Error> read_device_config(const util::JsonNode& node) {
    // make_default draws a new id and looks up the host name even when the file supplies both
    // values.
    DeviceConfig c = DeviceConfig::make_default();
    auto r = util::read_record(
        node, "DeviceConfig", 0,
        {util::field("deviceId", c.device_id), util::field("deviceName", c.device_name),
         util::field("userName", c.user_name),
         util::Field{
             "automation",
             [&c](const util::JsonNode& n) { return read_automation_into(n, c.automation); }},
         util::Field{"sync", [&c](const util::JsonNode& n) { return read_sync_into(n, c.sync); }}});
    if (!r) {
        return std::unexpected(r.error());
    }
    return c;
}

std::expected<DeviceConfig, util::Error> parse_device_config(std::string_view text) {
    auto node = util::parse_strict_json(text);
    if (!node) {
        return std::unexpected(node.error());
    }
    return read_device_config(*node);
}

std::expected<AutomationConfig, util::Error> read_automation_config(const util::JsonNode& node) {
    AutomationConfig a;
    if (auto r = read_automation_into(node, a); !r) {
        return std::unexpected(r.error());
    }
    return a;
}

std::expected<Identity, util::Error> read_identity(const util::JsonNode& node) {
    Identity id;
    auto r = util::read_record(
        node, "Identity", 2,
        {util::field("deviceName", id.device_name), util::field("userName", id.user_name)});
    if (!r) {
        return std::unexpected(r.error());
    }
    return id;
}

void apply_identity(DeviceConfig& config, const Identity& identity) {
    // Example: deviceName "" leaves the name as it was, while userName "" clears the user name.
    if (identity.device_name && !identity.device_name->empty()) {
        config.device_name = *identity.device_name;
    }
    if (identity.user_name) {
        config.user_name = *identity.user_name;
    }
}

nlohmann::ordered_json to_json(const AutomationConfig& a) {
    // ordered_json keeps insertion order, so the keys come out in the order they are assigned
    // here.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["enabled"] = a.enabled;
    j["formats"] = a.formats;
    j["libraryDir"] = a.library_dir;
    j["monthsAhead"] = a.months_ahead;
    j["autoImport"] = a.auto_import;
    j["intervalHours"] = a.interval_hours;
    return j;
}

nlohmann::ordered_json to_json(const SyncConfig& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["folder"] = s.folder;
    j["spaceId"] = s.space_id;
    j["name"] = s.name;
    j["key"] = s.key;
    j["keyProtected"] = s.key_protected;
    return j;
}

nlohmann::ordered_json to_json(const DeviceConfig& c) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["deviceId"] = c.device_id;
    j["deviceName"] = c.device_name;
    j["userName"] = c.user_name;
    j["automation"] = to_json(c.automation);
    // Without a space the key is left out rather than written as null.
    if (c.sync) {
        j["sync"] = to_json(*c.sync);
    }
    return j;
}

std::string device_json_text(const DeviceConfig& config) {
    // Texts that are not UTF-8 cannot reach here (they are read strictly or
    // made lossless), so the strict handler never throws.
    return to_json(config).dump(2);
}

std::string new_device_id() {
    // Six bytes give twelve hexadecimal digits.
    unsigned char bytes[6];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked for or be interrupted, so the loop carries on
    // from got until all six bytes are filled.
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Any other failure leaves no way to make an id, so the process stops.
            std::fputs("random source\n", stderr);
            std::abort();
        }
        got += static_cast<std::size_t>(n);
    }
    return util::hex_lower(bytes);
}

std::optional<std::string> host_name() {
    char buf[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating NUL even when the name is
    // cut short.
    if (::gethostname(buf, sizeof buf - 1) != 0) {
        return std::nullopt;
    }
    std::string name(buf);
    // Only the computer's own name, like a physical DNS host name.
    if (auto dot = name.find('.'); dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    return name;
}

std::string device_name_from_host(const std::optional<std::string>& host) {
    std::string name = host && util::is_valid_utf8(*host) ? *host : std::string("Cet ordinateur");
    // Repeated suffixes are all removed, so "pc.local.local" becomes "pc".
    while (name.ends_with(".local")) {
        name.resize(name.size() - 6);
    }
    return name;
}

} // namespace config
