#pragma once

#include "config/device_config.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

namespace config {

// Owns device.json and the one DeviceConfig of the process. Every read is a
// copy; every change is saved at once under the store's lock, so two changes
// never interleave and the file is written by one thread at a time.
class ConfigStore {
  public:
    // Reads data_dir/device.json (defaults when missing or refused; a refused
    // file is kept as device.json.bad), puts the library-folder default in an
    // empty libraryDir, and saves the canonical form at once. Never fails.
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

    const std::filesystem::path& path() const { return path_; }

    ConfigStore(std::filesystem::path path, DeviceConfig config)
        : path_(std::move(path)), config_(std::move(config)) {}

  private:
    void save(const DeviceConfig& config) const;

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    DeviceConfig config_;
};

} // namespace config
