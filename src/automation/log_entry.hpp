#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace automation {

struct LogEntry {
    double at = 0;
    std::string level; // info, error
    std::string text;

    bool operator==(const LogEntry&) const = default;
};

nlohmann::ordered_json to_json(const LogEntry& entry);

// The log file's reading: an array of entries, each an object with at, level
// and text (other keys skipped) or an array of those three; nullopt for
// anything else.
std::optional<std::vector<LogEntry>> parse_log(std::string_view text);
// The compact form written to automation-log.json.
std::string log_text(const std::vector<LogEntry>& log);

} // namespace automation
