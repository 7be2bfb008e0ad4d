#pragma once

#include "automation/automation_service.hpp"
#include "automation/signals.hpp"
#include "config/device_config.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace automation {

inline constexpr std::chrono::seconds first_delay{8};
inline constexpr std::chrono::seconds wake_delay{2};
inline constexpr std::chrono::milliseconds emit_delay{50};
// The longest wait between two checks: a huge intervalHours saturates here.
inline constexpr std::chrono::hours max_interval{24 * 365 * 100};

// The wait after a check: intervalHours hours, 0 counting as 1, saturated.
std::chrono::milliseconds check_interval(std::uint32_t interval_hours);

// Checks on its timer while enabled and publishes when the next check comes;
// a wake-up restarts the wait with 2 s. Runs until `wake` is closed.
// `check` replaces run_check in tests.
void automation_loop(AutomationService& service, WakeSignal& wake,
                     const std::function<void()>& check = {});

// Sends the state 50 ms after a change, one event for every change made by
// then. `seen` is the change version at subscription. Runs until the change
// signal is closed.
void auto_state_emitter(AutomationService& service, std::uint64_t seen,
                        const std::function<void(const nlohmann::ordered_json&)>& emit);

// The automation settings with `patch`'s keys put over them (one level), read
// back by the configuration's reader; its text when refused.
std::expected<config::AutomationConfig, std::string>
merge_automation_patch(const config::AutomationConfig& current, const nlohmann::json& patch);

// A manual import's file name: pub (lower case) and issue, or nothing when it
// does not look like mwb_F_202701.epub or w_F_202610.epub.
struct NamedIssue {
    std::string pub;
    std::string issue;
};
std::optional<NamedIssue> match_issue_name(std::string_view name);

inline constexpr const char* expected_name_text =
    "Nom attendu : mwb_F_202701.epub ou w_F_202610.epub";

// What a chosen file that cannot be read asks of the user.
inline constexpr std::string_view chosen_epub_advice =
    "Choisissez un fichier EPUB ordinaire, tel qu’il a été téléchargé (par exemple "
    "mwb_F_202701.epub)";

// Imports one chosen file (read through the bounded reader); the weeks
// written, or the failure text.
std::expected<std::size_t, std::string> import_file(AutomationService& service,
                                                    const std::filesystem::path& path);

} // namespace automation
