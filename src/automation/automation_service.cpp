/*
 * Holds the automation's shared state behind one mutex: the current check's items, the last and
 * next run times, and a newest-first log kept in automation-log.json. It also builds the snapshot
 * the interface reads. Every mutator goes through change(), which edits under state_lock_ and
 * bumps the change signal only after releasing it, so woken listeners can take the lock. Item
 * mutators take the indexes returned by push_item. Text from outside passes through clean before
 * it is stored.
 */
#include "automation/automation_service.hpp"

#include "config/atomic_write.hpp"
#include "config/data_dir.hpp"

#include "docstore/doc_store.hpp"
#include "jw/api/media_links.hpp"
#include "util/regular_file.hpp"
#include "util/strict_json.hpp"
#include "util/utf8.hpp"

#include <cstdlib>
#include <iostream>

namespace automation {

using nlohmann::ordered_json;
using util::Error;
using util::JsonNode;

namespace {

// Texts from the system, curl or file names may carry any bytes.
std::string clean(std::string_view text) {
    return util::utf8_lossy(text);
}

} // namespace

// Optional fields are left out rather than written as null, so "file" and "title" appear only
// after set_file_info has run for the item.
ordered_json to_json(const ImportItem& item) {
    ordered_json j;
    j["pub"] = item.pub;
    j["issue"] = item.issue;
    j["covers"] = item.covers;
    j["format"] = item.format;
    j["status"] = item.status;
    if (item.file)
        j["file"] = *item.file;
    if (item.title)
        j["title"] = *item.title;
    if (item.message)
        j["message"] = *item.message;
    if (item.imported)
        j["imported"] = *item.imported;
    return j;
}

// http_ is default-constructed, and importer_ stays empty until set_importer; import fails until
// then.
AutomationService::AutomationService(std::shared_ptr<config::ConfigStore> config,
                                     std::shared_ptr<docstore::DocStore> doc,
                                     const std::filesystem::path& data_dir,
                                     std::shared_ptr<Clock> clock)
    : log_path_(data_dir / "automation-log.json"), config_(std::move(config)), doc_(std::move(doc)),
      clock_(std::move(clock)) {
    // Any failure to read gives an empty log; only a regular file within its
    // bound is read (a folder, a FIFO or a device is no log).
    if (auto bytes = util::read_regular_file(log_path_, max_log_file_size))
        if (auto log = parse_log(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
            log_ = std::move(*log);
}

// Always reached inside change(), so items_ is locked here. An index past the end, such as one
// kept across a clear_items, ends the process instead of touching another item.
ImportItem& AutomationService::item(std::size_t index) {
    if (index >= items_.size()) {
        std::cerr << "automation: item index out of range" << std::endl;
        std::abort();
    }
    return items_[index];
}

std::size_t AutomationService::push_item(ImportItem it) {
    std::size_t index;
    // The index is taken under the same lock as the push, so two concurrent pushes each get the
    // slot they filled: with 3 items, one gets 3 and the other 4.
    change([&] {
        index = items_.size();
        items_.push_back(std::move(it));
    });
    return index;
}

void AutomationService::clear_items() {
    change([&] { items_.clear(); });
}

void AutomationService::mark_error(std::size_t index, std::string_view message) {
    change([&] {
        auto& i = item(index);
        i.status = "error";
        i.message = clean(message);
    });
}

void AutomationService::mark_waiting(std::size_t index) {
    change([&] {
        auto& i = item(index);
        // Any earlier message is replaced by a fixed text that ends with publisher_site.
        i.status = "waiting";
        i.message = std::string("Pas encore publié sur ") + jw::api::publisher_site;
    });
}

void AutomationService::mark_ok(std::size_t index) {
    change([&] { item(index).status = "ok"; });
}

void AutomationService::mark_downloaded(std::size_t index) {
    change([&] { item(index).status = "downloaded"; });
}

void AutomationService::set_imported(std::size_t index, std::uint64_t weeks) {
    change([&] { item(index).imported = weeks; });
}

void AutomationService::set_file_info(std::size_t index, std::string_view title,
                                      const std::filesystem::path& file) {
    change([&] {
        auto& i = item(index);
        i.title = clean(title);
        i.file = clean(file.string());
    });
}

void AutomationService::set_next_run(std::optional<double> at) {
    change([&] { next_run_ = at; });
}

void AutomationService::set_last_run(double at) {
    change([&] { last_run_ = at; });
}

void AutomationService::append_log(std::string_view level, std::string_view text) {
    change([&] {
        // The newest entry goes first and the list is cut to log_limit (300), so once full, each
        // insert drops the oldest entry. A failed write is ignored, and the in-memory list still
        // feeds the snapshot.
        log_.insert(log_.begin(), LogEntry{clock_->wall_ms(), std::string(level), clean(text)});
        if (log_.size() > log_limit)
            log_.resize(log_limit);
        // Written under the lock: the file follows the list's order. A new
        // file put in place, so whatever holds the name (a FIFO, a link to a
        // device) is never opened; not in a data folder another program took.
        (void)config::atomic_write(log_path_, log_text(log_), config::FileAccess::Shared);
    });
}

std::vector<ImportItem> AutomationService::items() const {
    std::lock_guard lock(state_lock_);
    return items_;
}

std::vector<LogEntry> AutomationService::log() const {
    std::lock_guard lock(state_lock_);
    return log_;
}

std::optional<double> AutomationService::last_run() const {
    std::lock_guard lock(state_lock_);
    return last_run_;
}

std::optional<double> AutomationService::next_run() const {
    std::lock_guard lock(state_lock_);
    return next_run_;
}

bool AutomationService::source_configured() const {
    // Reads the base from http_ on each call, so a base changed on the client counts from the next
    // call.
    return jw::api::media_links_configured(http_.media_links_base());
}

std::string AutomationService::language() const {
    return doc_->language();
}

std::expected<std::size_t, util::Error>
AutomationService::import(std::string_view pub, std::string_view issue,
                          std::span<const std::uint8_t> bytes, std::string_view file) const {
    // With no importer set, every import fails with the same text as an unreadable EPUB.
    if (!importer_)
        return std::unexpected(Error("EPUB illisible"));
    return importer_(pub, issue, bytes, file);
}

// Items, log and run times are read under one lock, so they come from the same moment. running_ is
// atomic and can change independently of them.
ordered_json AutomationService::automation_snapshot() const {
    std::lock_guard lock(state_lock_);
    ordered_json j;
    j["running"] = running_.load();
    j["lastRun"] = last_run_ ? ordered_json(*last_run_) : ordered_json(nullptr);
    j["nextRun"] = next_run_ ? ordered_json(*next_run_) : ordered_json(nullptr);
    ordered_json items = ordered_json::array();
    for (const auto& i : items_)
        items.push_back(to_json(i));
    j["items"] = std::move(items);
    ordered_json log = ordered_json::array();
    for (const auto& e : log_)
        log.push_back(to_json(e));
    j["log"] = std::move(log);
    // The config and document reads happen while state_lock_ is held.
    j["config"] = config::to_json(config_->get().automation);
    j["language"] = clean(doc_->language());
    j["sourceConfigured"] = source_configured();
    return j;
}

} // namespace automation
