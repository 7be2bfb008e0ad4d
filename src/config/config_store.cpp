#include "config/config_store.hpp"

#include "util/fd_io.hpp"
#include "util/sys_error.hpp"

#include "config/atomic_write.hpp"
#include "config/data_dir.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace config {

namespace {

// The whole file; nullopt when it does not exist; an error with the system's
// text for any other failure.
std::expected<std::optional<std::string>, std::string>
read_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return std::unexpected(util::errno_text(errno));
    }
    std::string text;
    int err = util::read_all(fd, text);
    ::close(fd);
    if (err != 0) {
        return std::unexpected(util::errno_text(err));
    }
    return text;
}

} // namespace

std::string reset_notice_text(const std::filesystem::path& data_dir) {
    return "Les réglages de cet ordinateur (device.json) étaient illisibles : ils ont été remis à "
           "zéro. L’ancien fichier est gardé sous le nom device.json.bad dans le dossier de "
           "données " +
           path_text(data_dir) +
           ". Cet ordinateur a reçu un nouvel identifiant et ne partage plus les données : s’il "
           "partageait un espace, rejoignez-le de nouveau dans Partage (« Rejoindre un espace »), "
           "et saisissez de nouveau votre nom et celui de l’appareil dans Réglages.";
}

std::expected<std::shared_ptr<ConfigStore>, util::Error>
ConfigStore::open(const std::filesystem::path& data_dir,
                  const std::filesystem::path& documents_dir) {
    std::filesystem::path path = data_dir / "device.json";
    std::optional<DeviceConfig> config;
    std::optional<std::string> notice;
    auto text = read_file(path);
    if (!text) {
        // It may hold the only copy of the device's id and space key.
        return std::unexpected(util::Error("device.json illisible", text.error()));
    }
    if (*text) {
        if (auto parsed = parse_device_config(**text)) {
            config = std::move(*parsed);
        } else {
            // The defaults are about to replace it; keep what it held (it
            // may be the only copy of the space key).
            std::filesystem::path bad = path;
            bad += ".bad";
            (void)atomic_write(bad, **text);
            // A new id and no space: this computer has left the shared space
            // without the user knowing, unless told.
            notice = reset_notice_text(data_dir);
        }
    }
    if (!config) {
        config = DeviceConfig::make_default();
    }
    if (config->automation.library_dir.empty()) {
        config->automation.library_dir = path_text(default_library_dir(documents_dir));
    }
    auto store = std::make_shared<ConfigStore>(std::move(path), std::move(*config));
    store->reset_notice_ = std::move(notice);
    store->save(store->config_);
    return store;
}

std::shared_ptr<ConfigStore> ConfigStore::load(const std::filesystem::path& data_dir,
                                               const std::filesystem::path& documents_dir) {
    if (auto store = open(data_dir, documents_dir)) {
        return *store;
    }
    DeviceConfig config = DeviceConfig::make_default();
    config.automation.library_dir = path_text(default_library_dir(documents_dir));
    auto store = std::make_shared<ConfigStore>(data_dir / "device.json", std::move(config));
    store->keep_file();
    return store;
}

DeviceConfig ConfigStore::get() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void ConfigStore::save(const DeviceConfig& config) const {
    if (keep_file_) {
        return;
    }
    (void)atomic_write(path_, device_json_text(config));
}

} // namespace config
