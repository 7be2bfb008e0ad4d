/*
 * Runs one automation check. For each issue due from the current local month and each configured
 * format, it records an item and asks the media-links API for the file. It downloads the file into
 * the library's month folder when the local copy's size differs, and can import an EPUB into the
 * document. run_check owns the single-run guard and turns every failure, thrown or returned, into
 * an item error plus a log line. fetch_issue marks item `index` as it progresses. The counts of
 * downloads, weeks and failures choose the closing log line.
 */
#include "automation/check.hpp"

#include "config/data_dir.hpp"
#include "jw/api/download.hpp"
#include "jw/api/media_links.hpp"
#include "util/regular_file.hpp"
#include "util/utf8.hpp"

#include <ctime>
#include <exception>

namespace automation {

namespace fs = std::filesystem;

std::expected<std::vector<std::uint8_t>, std::string> read_import_file(const fs::path& path) {
    // Only a regular file is read: a FIFO or a device put in the library
    // never holds the check.
    auto bytes = util::read_regular_file(path, max_import_bytes);
    if (bytes)
        return std::move(*bytes);
    // A file past max_import_bytes (256 MiB) gets the same text as an unreadable EPUB; any other
    // failure passes the system's text through.
    if (bytes.error().message == util::too_large_text)
        return std::unexpected(std::string("EPUB illisible"));
    return std::unexpected(bytes.error().message);
}

std::expected<Fetched, std::string> fetch_issue(AutomationService& service, const DueIssue& due,
                                                const std::string& format,
                                                const std::string& language,
                                                const config::AutomationConfig& settings,
                                                std::size_t index) {
    // Never a folder taken against the working folder.
    if (auto problem = config::library_dir_problem(settings.library_dir))
        return std::unexpected(*problem);
    auto found = jw::api::find_media_file(service.http(), due.pub, due.issue, language, format);
    if (!found)
        return std::unexpected(found.error());
    // The outer expected carries request failures. An empty inner value means the issue is not
    // published yet: a success with nothing fetched and the item left waiting.
    if (!*found) {
        service.mark_waiting(index);
        return Fetched{};
    }
    jw::api::MediaFile file = **found;
    file.name = jw::api::local_file_name(file.name, due.pub, language, due.issue, format);
    const fs::path target =
        fs::path(settings.library_dir) / jw::api::month_folder(due.issue) / file.name;
    service.set_file_info(index, file.title, target);

    Fetched result;
    std::error_code ec;
    // A file whose size equals the listed size counts as present and is not fetched again. A stat
    // error or a mismatch, such as 0 bytes against 4 MB, downloads it.
    const auto size = fs::file_size(target, ec);
    if (!ec && size == file.filesize) {
        service.mark_ok(index);
    } else {
        if (auto r = jw::api::download_file(service.http(), file, target); !r)
            return std::unexpected(r.error());
        service.mark_downloaded(index);
        service.append_log("info", "Téléchargé : " + file.name);
        result.downloaded = 1;
    }

    // The import reads the file back from target, so an EPUB already present is imported again on
    // each check.
    if (format == "EPUB" && settings.auto_import) {
        auto bytes = read_import_file(target);
        if (!bytes)
            return std::unexpected(bytes.error());
        auto weeks = service.import(due.pub, due.issue, *bytes, file.name);
        if (!weeks)
            return std::unexpected(weeks.error().message);
        service.set_imported(index, *weeks);
        // A zero-week result is recorded but not logged. With 3 weeks, the line reads "3 semaines
        // mises à jour depuis" followed by the file name.
        if (*weeks > 0)
            service.append_log("info", counted_weeks(*weeks) + (*weeks > 1 ? " mises" : " mise") +
                                           " à jour depuis " + file.name);
        result.weeks = *weeks;
    }
    return result;
}

// Only n > 1 takes the plural, so both 0 and 1 give the singular: "0 semaine".
std::string counted_weeks(std::size_t n) {
    return std::to_string(n) + (n > 1 ? " semaines" : " semaine");
}

namespace {

// Resets the guard on every way out, with the event that says so.
struct RunningGuard {
    AutomationService& service;
    // The notification after the reset lets listeners see that the check has ended.
    ~RunningGuard() {
        service.running().store(false);
        service.notify_change();
    }
};

// The milliseconds are cut to whole seconds and read in local time. tm_year counts from 1900 and
// tm_mon from 0, hence the offsets.
std::pair<int, int> local_year_month(double wall_ms) {
    std::time_t t = static_cast<std::time_t>(wall_ms / 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1};
}

} // namespace

void run_check(AutomationService& service) {
    // A placeholder address is a state the page shows, not a failure: no
    // request, nothing in the items or the log.
    if (!service.source_configured())
        return;
    // exchange sets the flag and returns its old value, so a second concurrent check sees true and
    // leaves without touching items or log. The guard is built only after winning, so the loser
    // never resets the winner's flag.
    if (service.running().exchange(true))
        return;
    RunningGuard guard{service};
    std::size_t downloaded = 0, weeks = 0, failed = 0;
    try {
        // The settings are copied once, so a config change made mid-check applies from the next
        // check.
        const config::AutomationConfig settings = service.config().get().automation;
        const std::string language = service.language();
        // Clearing makes indexes from a previous check stale before any new item is pushed.
        service.clear_items();
        auto [year, month] = local_year_month(service.clock().wall_ms());
        const auto formats = check_formats(settings.formats);
        for (const DueIssue& due : due_issues(year, month, settings.months_ahead)) {
            for (const std::string& format : formats) {
                const std::size_t index = service.push_item({.pub = due.pub,
                                                             .issue = due.issue,
                                                             .covers = due.covers,
                                                             .format = format,
                                                             .status = "checking"});
                std::expected<Fetched, std::string> r;
                // Exceptions from one item are caught here so the remaining issues and formats
                // still run. The outer catch covers failures outside the items, such as reading
                // settings or due_issues, and counts each as one failure.
                try {
                    r = fetch_issue(service, due, format, language, settings, index);
                } catch (const std::exception& e) {
                    r = std::unexpected(std::string(e.what()));
                }
                if (!r) {
                    const std::string text = util::utf8_lossy(r.error());
                    service.mark_error(index, text);
                    service.append_log("error",
                                       due.pub + " " + due.issue + " " + format + " : " + text);
                    ++failed;
                    continue;
                }
                downloaded += static_cast<std::size_t>(r->downloaded);
                weeks += r->weeks;
            }
        }
    } catch (const std::exception& e) {
        service.append_log("error", util::utf8_lossy(e.what()));
        ++failed;
    }
    // The last run is stamped even when the whole check failed.
    service.set_last_run(service.clock().wall_ms());
    // "Up to date" only when nothing failed: a failed item is not up to date.
    if (failed > 0)
        service.append_log("error", "Vérification terminée : " + std::to_string(failed) +
                                        (failed >= 2 ? " erreurs" : " erreur"));
    else if (downloaded == 0 && weeks == 0)
        service.append_log("info", "Vérification terminée : tout est à jour");
}

} // namespace automation
