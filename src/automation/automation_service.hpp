#pragma once

#include "automation/clock.hpp"
#include "automation/log_entry.hpp"
#include "automation/signals.hpp"
#include "config/config_store.hpp"
#include "jw/api/http_client.hpp"
#include "util/error.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace docstore {
class DocStore;
}

namespace automation {

// One file looked for by a check: one issue of one publication in one format.
struct ImportItem {
    std::string pub;
    std::string issue;
    std::string covers;
    std::string format;
    std::string status; // checking, waiting, ok, downloaded, error
    std::optional<std::string> file;
    std::optional<std::string> title;
    std::optional<std::string> message;
    std::optional<std::uint64_t> imported;

    bool operator==(const ImportItem&) const = default;
};

nlohmann::ordered_json to_json(const ImportItem& item);

inline constexpr std::size_t log_limit = 300;
// The most automation-log.json may hold when read; a larger one reads as no log.
inline constexpr std::size_t max_log_file_size = std::size_t{4} << 20;

// Puts the weeks of one EPUB, named `file` in texts, into the document; weeks
// written, or the text.
using Importer = std::function<std::expected<std::size_t, util::Error>(
    std::string_view pub, std::string_view issue, std::span<const std::uint8_t> bytes,
    std::string_view file)>;

// The automation's memory between two checks and its link to the interface.
class AutomationService {
  public:
    AutomationService(std::shared_ptr<config::ConfigStore> config,
                      std::shared_ptr<docstore::DocStore> doc,
                      const std::filesystem::path& data_dir,
                      std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());

    // The AutoState answered to the interface.
    nlohmann::ordered_json automation_snapshot() const;

    // Item updates; indexes come from the check that added the item.
    std::size_t push_item(ImportItem item);
    void clear_items();
    void mark_error(std::size_t index, std::string_view message);
    void mark_waiting(std::size_t index);
    void mark_ok(std::size_t index);
    void mark_downloaded(std::size_t index);
    void set_imported(std::size_t index, std::uint64_t weeks);
    void set_file_info(std::size_t index, std::string_view title,
                       const std::filesystem::path& file);
    void set_next_run(std::optional<double> at);
    void set_last_run(double at);
    void append_log(std::string_view level, std::string_view text);

    std::vector<ImportItem> items() const;
    std::vector<LogEntry> log() const;
    std::optional<double> last_run() const;
    std::optional<double> next_run() const;

    // The single-run guard of a check.
    std::atomic<bool>& running() { return running_; }
    ChangeSignal& changes() { return changes_; }
    void notify_change() { changes_.bump(); }

    jw::api::HttpClient& http() { return http_; }
    // The media-links address leads somewhere: a check may ask it.
    bool source_configured() const;
    Clock& clock() { return *clock_; }
    config::ConfigStore& config() { return *config_; }
    docstore::DocStore& doc() { return *doc_; }
    std::string language() const;

    void set_importer(Importer importer) { importer_ = std::move(importer); }
    std::expected<std::size_t, util::Error> import(std::string_view pub, std::string_view issue,
                                                   std::span<const std::uint8_t> bytes,
                                                   std::string_view file) const;

    const std::filesystem::path& log_path() const { return log_path_; }

  private:
    template <typename F> void change(F&& f) {
        {
            std::lock_guard lock(state_lock_);
            f();
        }
        notify_change();
    }
    ImportItem& item(std::size_t index);

    std::filesystem::path log_path_;
    std::shared_ptr<config::ConfigStore> config_;
    std::shared_ptr<docstore::DocStore> doc_;
    jw::api::HttpClient http_;
    ChangeSignal changes_;
    mutable std::mutex state_lock_;
    std::optional<double> last_run_;
    std::optional<double> next_run_;
    std::vector<ImportItem> items_;
    std::vector<LogEntry> log_;
    std::atomic<bool> running_{false};
    std::shared_ptr<Clock> clock_;
    Importer importer_;
};

} // namespace automation
