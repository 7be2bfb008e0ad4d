#include "config/config_store.hpp"

#include "util/regular_file.hpp"
#include "util/sys_error.hpp"

#include "config/atomic_write.hpp"
#include "config/data_dir.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace config {

namespace {

// The whole file, read within its bound; nullopt when it does not exist.
// Refused: anything but a regular file (a folder, a FIFO, a device, a link
// to one), with the reader's text. A file over the bound is no error: it
// reads as damaged.
std::expected<std::optional<std::string>, std::string> read_file(const std::filesystem::path& path,
                                                                 bool& too_large) {
    too_large = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        return std::unexpected(util::errno_text(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        return std::unexpected(util::errno_text(EISDIR));
    }
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > max_device_json_size) {
        too_large = true;
        return std::string();
    }
    auto bytes = util::read_regular_file(path, st, max_device_json_size);
    if (!bytes) {
        if (bytes.error().message == util::too_large_text) {
            too_large = true; // grew since it was listed
            return std::string();
        }
        return std::unexpected(bytes.error().message);
    }
    return std::string(bytes->begin(), bytes->end());
}

// Set while this thread saves a store: a write made again from inside that
// save (the data folder claimed again) is left to the save itself.
thread_local bool saving = false;

} // namespace

std::filesystem::path bad_file_name(const std::filesystem::path& path, int n) {
    std::filesystem::path bad = path;
    bad += ".bad";
    if (n > 1) {
        bad += "." + std::to_string(n);
    }
    return bad;
}

std::expected<std::filesystem::path, util::Error> keep_bad_file(const std::filesystem::path& path) {
    if (auto mine = check_claim_for(path); !mine) {
        return std::unexpected(mine.error());
    }
    for (int n = 1; n <= 100000; ++n) {
        const std::filesystem::path bad = bad_file_name(path, n);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, bad.c_str(), RENAME_NOREPLACE) == 0) {
            return bad;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return std::unexpected(util::Error(util::errno_text(errno)));
        }
        // A file system without the no-replace move: the name is tested
        // first (one program holds the folder, so nobody takes it between).
        struct stat st {};
        if (::lstat(bad.c_str(), &st) == 0) {
            continue;
        }
        if (::rename(path.c_str(), bad.c_str()) != 0) {
            return std::unexpected(util::Error(util::errno_text(errno)));
        }
        return bad;
    }
    return std::unexpected(util::Error(util::errno_text(EEXIST)));
}

std::string reset_notice_text(const std::filesystem::path& data_dir,
                              const std::filesystem::path& kept) {
    return "Les réglages de cet ordinateur (device.json) étaient illisibles : ils ont été remis à "
           "zéro. L’ancien fichier est gardé sous le nom " +
           path_text(kept.filename()) + " dans le dossier de données " + path_text(data_dir) +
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
    bool too_large = false;
    auto text = read_file(path, too_large);
    if (!text) {
        // It may hold the only copy of the device's id and space key.
        return std::unexpected(util::Error("device.json illisible", text.error()));
    }
    if (*text) {
        std::expected<DeviceConfig, util::Error> parsed =
            std::unexpected(util::Error(std::string(util::too_large_text)));
        if (!too_large) {
            parsed = parse_device_config(**text);
        }
        if (parsed) {
            config = std::move(*parsed);
        } else {
            // The defaults are about to replace it; keep what it held (it
            // may be the only copy of the space key), beside any kept before.
            auto kept = keep_bad_file(path);
            if (!kept) {
                return std::unexpected(util::Error("device.json illisible", kept.error().message));
            }
            // A new id and no space: this computer has left the shared space
            // without the user knowing, unless told.
            notice = reset_notice_text(data_dir, *kept);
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
    {
        std::lock_guard lock(store->mutex_);
        (void)store->save(store->config_);
    }
    // A data folder made again after a removal gets this computer's settings
    // back at once: the same id and space, not a new start's defaults.
    keep_refill([weak = std::weak_ptr<ConfigStore>(store)] {
        if (auto s = weak.lock()) {
            (void)s->save_again();
        }
    });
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

std::optional<util::Error> ConfigStore::save_error() const {
    std::lock_guard lock(mutex_);
    return save_error_;
}

std::expected<void, util::Error> ConfigStore::save_again() {
    if (saving) {
        return {};
    }
    std::lock_guard lock(mutex_);
    return save(config_);
}

std::expected<void, util::Error> ConfigStore::save(const DeviceConfig& config) {
    if (keep_file_) {
        return {};
    }
    saving = true;
    auto written = atomic_write(path_, device_json_text(config));
    saving = false;
    if (!written) {
        save_error_ = written.error();
        return written;
    }
    save_error_.reset();
    return {};
}

} // namespace config
