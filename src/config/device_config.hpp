#pragma once

#include "util/error.hpp"
#include "util/strict_json.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

struct AutomationConfig {
    bool enabled = true;
    std::vector<std::string> formats{"EPUB"};
    std::string library_dir; // empty: loading puts the library-folder default
    std::uint32_t months_ahead = 2;
    bool auto_import = true;
    std::uint32_t interval_hours = 6;

    bool operator==(const AutomationConfig&) const = default;
};

struct SyncConfig {
    std::string folder;
    std::string space_id;
    std::string name;
    std::string key; // base64 of the space key; empty when the credential store holds it
    bool key_protected = false;

    bool operator==(const SyncConfig&) const = default;
};

struct DeviceConfig {
    std::string device_id;
    std::string device_name;
    std::string user_name;
    AutomationConfig automation;
    std::optional<SyncConfig> sync;

    bool operator==(const DeviceConfig&) const = default;

    // A new deviceId and this computer's name; everything else default.
    static DeviceConfig make_default();
};

// The argument of set_identity; never stored. None = not given.
struct Identity {
    std::optional<std::string> device_name;
    std::optional<std::string> user_name;
};

// The strict reading rules. Error texts name the records "struct DeviceConfig",
// "struct AutomationConfig", "struct SyncConfig" and "struct Identity".
std::expected<DeviceConfig, util::Error> parse_device_config(std::string_view text);
std::expected<DeviceConfig, util::Error> read_device_config(const util::JsonNode& node);
std::expected<AutomationConfig, util::Error> read_automation_config(const util::JsonNode& node);
std::expected<Identity, util::Error> read_identity(const util::JsonNode& node);

// The identity change: a non-empty deviceName replaces the name; a given
// userName replaces the user name, even when empty.
void apply_identity(DeviceConfig& config, const Identity& identity);

nlohmann::ordered_json to_json(const AutomationConfig& automation);
nlohmann::ordered_json to_json(const SyncConfig& sync);
nlohmann::ordered_json to_json(const DeviceConfig& config);

// The bytes of device.json: two-space indent, fixed key order, no final
// line feed.
std::string device_json_text(const DeviceConfig& config);

// 12 random lower-case hexadecimal digits.
std::string new_device_id();

// This computer's DNS host name without its domain; nullopt when unknown.
std::optional<std::string> host_name();

// The device name made from a host name lookup: "Cet ordinateur" when there is
// none or it is not UTF-8, then every trailing ".local" removed.
std::string device_name_from_host(const std::optional<std::string>& host);

} // namespace config
