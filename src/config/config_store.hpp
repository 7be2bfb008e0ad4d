#pragma once

#include "config/device_config.hpp"
#include "util/error.hpp"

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
    // file is kept as device.json.bad), puts the library-folder default in an
    // empty libraryDir, and saves the canonical form at once. A file that
    // exists but cannot be read (a folder, no permission, an input/output
    // error) is an error, "device.json illisible" with the system's text, and
    // is left untouched.
    static std::expected<std::shared_ptr<ConfigStore>, util::Error>
    open(const std::filesystem::path& data_dir, const std::filesystem::path& documents_dir);

    // `open` for callers that cannot stop: an unreadable file gives the
    // defaults in memory only, and nothing is written over it.
    static std::shared_ptr<ConfigStore> load(const std::filesystem::path& data_dir,
                                             const std::filesystem::path& documents_dir);

    DeviceConfig get() const;

    // Applies `change` to the configuration, saves it, and returns a copy of
    // the result. A failed save is ignored: the change stays in memory.
    template <typename F> DeviceConfig update(F&& change) {
        std::lock_guard lock(mutex_);
        std::forward<F>(change)(config_);
        save(config_);
        return config_;
    }

    // What the user is told once at this start when a refused device.json
    // was replaced by the defaults; none otherwise.
    const std::optional<std::string>& reset_notice() const { return reset_notice_; }

    const std::filesystem::path& path() const { return path_; }
    // Saves stop being written (the file could not be read, so it is kept).
    void keep_file() { keep_file_ = true; }

    ConfigStore(std::filesystem::path path, DeviceConfig config)
        : path_(std::move(path)), config_(std::move(config)) {}

  private:
    void save(const DeviceConfig& config) const;

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    DeviceConfig config_;
    bool keep_file_ = false;
    std::optional<std::string> reset_notice_;
};

// The notice of a device.json refused and replaced by the defaults.
std::string reset_notice_text(const std::filesystem::path& data_dir);

} // namespace config
