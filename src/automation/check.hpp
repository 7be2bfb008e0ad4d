#pragma once

#include "automation/automation_service.hpp"
#include "automation/due_issues.hpp"
#include "config/device_config.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace automation {

// The largest file read whole for an import.
inline constexpr std::uintmax_t max_import_bytes = 256u << 20;

// Reads a whole file for an import: its bytes, "EPUB illisible" past the
// bound, or the system's text.
std::expected<std::vector<std::uint8_t>, std::string>
read_import_file(const std::filesystem::path& path);

struct Fetched {
    int downloaded = 0; // 1 when a new file was downloaded and verified
    std::size_t weeks = 0;
};

// Brings one issue in one format into the library and, for an EPUB with
// automatic import on, into the programmes; keeps item `index` up to date.
std::expected<Fetched, std::string> fetch_issue(AutomationService& service, const DueIssue& due,
                                                const std::string& format,
                                                const std::string& language,
                                                const config::AutomationConfig& settings,
                                                std::size_t index);

// One check of every due issue in every format; returns at once when another
// check runs. Never fails: failures go to the items and the log.
void run_check(AutomationService& service);

// "1 semaine", "3 semaines": the count with its noun agreeing, for the log.
std::string counted_weeks(std::size_t n);

} // namespace automation
