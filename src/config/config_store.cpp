#include "config/config_store.hpp"

#include "config/atomic_write.hpp"
#include "config/data_dir.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

namespace config {

namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return std::move(buf).str();
}

} // namespace

std::shared_ptr<ConfigStore> ConfigStore::load(const std::filesystem::path& data_dir,
                                               const std::filesystem::path& documents_dir) {
    std::filesystem::path path = data_dir / "device.json";
    std::optional<DeviceConfig> config;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        if (auto text = read_file(path)) {
            if (auto parsed = parse_device_config(*text)) {
                config = std::move(*parsed);
            } else {
                // The defaults are about to replace it; keep what it held (it
                // may be the only copy of the space key).
                std::filesystem::path bad = path;
                bad += ".bad";
                (void)atomic_write(bad, *text);
            }
        }
    }
    if (!config) {
        config = DeviceConfig::make_default();
    }
    if (config->automation.library_dir.empty()) {
        config->automation.library_dir = path_text(default_library_dir(documents_dir));
    }
    auto store = std::make_shared<ConfigStore>(std::move(path), std::move(*config));
    store->save(store->config_);
    return store;
}

DeviceConfig ConfigStore::get() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void ConfigStore::save(const DeviceConfig& config) const {
    (void)atomic_write(path_, device_json_text(config));
}

} // namespace config
