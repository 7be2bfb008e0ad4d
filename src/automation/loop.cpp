/*
 * Runs the automation's background work and its helpers. automation_loop sleeps on the wake signal
 * through the service's clock between checks and re-reads the settings each round.
 * auto_state_emitter turns change-signal versions into delayed state events.
 * merge_automation_patch validates settings edits. import_file links name matching, bounded
 * reading and the service's import for a manual import.
 */
#include "automation/loop.hpp"

#include "automation/check.hpp"
#include "util/chosen_file.hpp"
#include "util/strict_json.hpp"
#include "util/utf8.hpp"

#include <algorithm>

namespace automation {

using namespace std::chrono;

milliseconds check_interval(std::uint32_t interval_hours) {
    // Worked: 0 becomes 1 h, which is 3,600,000 ms. The cap applies in hours before the cast, so
    // the millisecond count stays in range.
    const hours h{std::max<std::uint32_t>(interval_hours, 1)};
    return duration_cast<milliseconds>(std::min<hours>(h, max_interval));
}

void automation_loop(AutomationService& service, WakeSignal& wake,
                     const std::function<void()>& check) {
    Clock& clock = service.clock();
    milliseconds delay = first_delay;
    for (;;) {
        // A fresh copy each round, so a settings change takes effect at the next wait without
        // restarting the loop.
        const config::AutomationConfig settings = service.config().get().automation;
        if (settings.enabled) {
            // The next run is published as wall time: the current wall_ms plus the pending delay,
            // for example 8000 ms ahead on the first round.
            service.set_next_run(clock.wall_ms() + static_cast<double>(delay.count()));
            const auto woken = wake.wait(clock, clock.now() + delay);
            if (woken == WakeSignal::Woken::Closed)
                return;
            // A wake-up does not check at once. It restarts the wait with wake_delay after
            // re-reading the settings, so repeated wake-ups keep pushing the check back by 2 s.
            if (woken == WakeSignal::Woken::Signal) {
                delay = wake_delay;
                continue;
            }
            if (check)
                check();
            else
                run_check(service);
            // The interval comes from the settings read before the check, not from any change made
            // during it.
            delay = check_interval(settings.interval_hours);
        } else {
            service.set_next_run(std::nullopt);
            // While disabled there is no deadline: only a wake-up or close ends the wait, and then
            // 2 s pass before a check if the feature is now enabled.
            if (wake.wait(clock, std::nullopt) == WakeSignal::Woken::Closed)
                return;
            delay = wake_delay;
        }
    }
}

void auto_state_emitter(AutomationService& service, std::uint64_t seen,
                        const std::function<void(const nlohmann::ordered_json&)>& emit) {
    Clock& clock = service.clock();
    ChangeSignal& changes = service.changes();
    for (;;) {
        if (!changes.wait_newer(clock, seen))
            return;
        // The 50 ms sleep lets further bumps pile up. The version is read after it, so all of them
        // count as seen and produce one emit.
        if (!changes.sleep_until(clock, clock.now() + emit_delay))
            return;
        seen = changes.version();
        emit(service.automation_snapshot());
    }
}

std::expected<config::AutomationConfig, std::string>
merge_automation_patch(const config::AutomationConfig& current, const nlohmann::json& patch) {
    // Round-trips through text so the current settings become a plain nlohmann::json the patch can
    // be written into.
    nlohmann::json merged = nlohmann::json::parse(config::to_json(current).dump());
    // A patch that is not an object changes nothing. Its keys replace whole values one level deep,
    // so nested objects are not merged.
    if (patch.is_object())
        for (const auto& [key, value] : patch.items())
            merged[key] = value;
    auto read = config::read_automation_config(util::to_node(merged));
    if (!read)
        return std::unexpected(read.error().message);
    return *read;
}

std::optional<NamedIssue> match_issue_name(std::string_view name) {
    // ASCII-only lower-casing, independent of the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    NamedIssue out;
    std::size_t i = 0;
    auto take_prefix = [&](std::string_view code) {
        if (name.size() < code.size() + 1)
            return false;
        for (std::size_t k = 0; k < code.size(); ++k)
            if (lower(name[k]) != code[k])
                return false;
        if (name[code.size()] != '_')
            return false;
        out.pub = code;
        i = code.size() + 1;
        return true;
    };
    // The prefix match ignores case and stores the lower-case code, so MWB_F_202701.epub gives pub
    // "mwb".
    if (!take_prefix("mwb") && !take_prefix("w"))
        return std::nullopt;
    const std::size_t letters = i;
    // The letters between the two underscores, such as F, must be at least one ASCII letter
    // followed by '_'.
    while (i < name.size() &&
           ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z')))
        ++i;
    if (i == letters || i >= name.size() || name[i] != '_')
        return std::nullopt;
    ++i;
    // Traced: for mwb_F_202701.epub, i is 6 after the second underscore, and the issue is 202701.
    // What follows the six digits is not looked at.
    if (name.size() < i + 6)
        return std::nullopt;
    for (std::size_t k = 0; k < 6; ++k)
        if (name[i + k] < '0' || name[i + k] > '9')
            return std::nullopt;
    out.issue = std::string(name.substr(i, 6));
    return out;
}

std::expected<std::size_t, std::string> import_file(AutomationService& service,
                                                    const std::filesystem::path& path) {
    // The lossy conversion keeps a file name that is not UTF-8 usable for matching and in
    // messages.
    const std::string name = util::utf8_lossy(path.filename().string());
    auto named = match_issue_name(name);
    if (!named)
        return std::unexpected(std::string(expected_name_text));
    auto bytes = util::read_chosen_file(path, max_import_bytes, chosen_epub_advice);
    if (!bytes)
        return std::unexpected(bytes.error());
    auto weeks = service.import(named->pub, named->issue, *bytes, name);
    if (!weeks)
        return std::unexpected(util::utf8_lossy(weeks.error().message));
    // Only a successful import is logged; a failure goes back to the caller as text.
    service.append_log("info", "Import manuel de " + name + " : " + counted_weeks(*weeks));
    return *weeks;
}

} // namespace automation
