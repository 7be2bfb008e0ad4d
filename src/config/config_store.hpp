#pragma once

#include "config/device_config.hpp"
#include "util/error.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace config {

// Owns device.json and the one DeviceConfig of the process. Every read is a
// copy; every change is saved at once under the store's lock, so two changes
// never interleave and the file is written by one thread at a time.
class ConfigStore {
  public:
    // Reads data_dir/device.json (defaults when missing or refused; a refused
    // file, or one over max_device_json_size, is moved aside to a name of
    // its own, see bad_file_name), puts the library-folder default in an
    // empty libraryDir, and saves the canonical form at once. A file that
    // exists but cannot be read (a folder, a FIFO, a device, a link to one,
    // no permission, an input/output error) is an error, "device.json
    // illisible" with the system's text, and is left untouched.
    static std::expected<std::shared_ptr<ConfigStore>, util::Error>
    open(const std::filesystem::path& data_dir, const std::filesystem::path& documents_dir);

    // `open` for callers that cannot stop: an unreadable file gives the
    // defaults in memory only, and nothing is written over it.
    static std::shared_ptr<ConfigStore> load(const std::filesystem::path& data_dir,
                                             const std::filesystem::path& documents_dir);

    DeviceConfig get() const;

    // Applies `change` to the configuration, saves it, and returns a copy of
    // the result, or the save's error: the change stays in memory, and
    // save_error() holds it until a later save succeeds.
    template <typename F> std::expected<DeviceConfig, util::Error> change(F&& f) {
        std::lock_guard lock(mutex_);
        std::forward<F>(f)(config_);
        if (auto saved = save(config_); !saved)
            return std::unexpected(saved.error());
        return config_;
    }

    // `change` that leaves nothing behind when the save fails: the
    // configuration in memory goes back to what it was, so that it stays
    // what the disk holds, and the save's error is returned (and kept in
    // save_error()).
    template <typename F> std::expected<DeviceConfig, util::Error> change_or_undo(F&& f) {
        std::lock_guard lock(mutex_);
        DeviceConfig before = config_;
        std::forward<F>(f)(config_);
        if (auto saved = save(config_); !saved) {
            config_ = std::move(before);
            return std::unexpected(saved.error());
        }
        return config_;
    }

    // `change` for callers that go on whatever the disk says; the failure
    // stays in save_error() for the close to ask about.
    template <typename F> DeviceConfig update(F&& f) {
        auto changed = change(std::forward<F>(f));
        return changed ? *changed : get();
    }

    // Why the last save failed; none once one succeeds.
    std::optional<util::Error> save_error() const;

    // Writes the configuration again (after a failed save, or into a data
    // folder made again). Within a save of this store on this thread it does
    // nothing: that save writes the file next.
    std::expected<void, util::Error> save_again();

    // What the user is told once at this start when a refused device.json
    // was replaced by the defaults; none otherwise.
    const std::optional<std::string>& reset_notice() const { return reset_notice_; }

    const std::filesystem::path& path() const { return path_; }
    // Saves stop being written (the file could not be read, so it is kept).
    void keep_file() { keep_file_ = true; }

    ConfigStore(std::filesystem::path path, DeviceConfig config)
        : path_(std::move(path)), config_(std::move(config)) {}

  private:
    std::expected<void, util::Error> save(const DeviceConfig& config);

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    DeviceConfig config_;
    bool keep_file_ = false;
    std::optional<util::Error> save_error_;
    std::optional<std::string> reset_notice_;
};

// The most device.json may hold; a larger file is refused unread.
inline constexpr std::size_t max_device_json_size = std::size_t{1} << 20;

// Where a refused `path` is kept: "<path>.bad", else "<path>.bad.2",
// "<path>.bad.3", … the first name free, so that no refused file replaces
// an earlier one.
std::filesystem::path bad_file_name(const std::filesystem::path& path, int n);

// Moves a refused file aside to the first free name of bad_file_name, never
// over an existing file, and returns that name.
std::expected<std::filesystem::path, util::Error> keep_bad_file(const std::filesystem::path& path);

// The notice of a device.json refused and replaced by the defaults; `kept`
// is where the refused file now is.
std::string reset_notice_text(const std::filesystem::path& data_dir,
                              const std::filesystem::path& kept);

} // namespace config
