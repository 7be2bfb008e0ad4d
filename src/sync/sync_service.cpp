#include "sync/sync_service.hpp"

namespace sharing { // not "sync": that name is taken by POSIX sync()

namespace {

template <typename T> nlohmann::json or_null(const std::optional<T>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

} // namespace

nlohmann::json to_json(const SyncStatus& s) {
    return nlohmann::json{{"configured", s.configured},
                          {"folder", or_null(s.folder)},
                          {"name", or_null(s.name)},
                          {"devices", s.devices},
                          {"lastPush", or_null(s.last_push)},
                          {"lastPull", or_null(s.last_pull)},
                          {"pending", s.pending},
                          {"error", or_null(s.error)},
                          {"keyProtected", or_null(s.key_protected)}};
}

SyncService::SyncService(std::shared_ptr<config::ConfigStore> config,
                         std::shared_ptr<docstore::DocStore> doc)
    : config_(std::move(config)), doc_(std::move(doc)) {
    if (auto sync = config_->get().sync) {
        status_.folder = sync->folder;
        status_.name = sync->name;
        status_.key_protected = sync->key_protected;
    }
}

bool SyncService::is_configured() const {
    std::lock_guard lock(key_lock_);
    return configured_;
}

std::optional<std::string> SyncService::space_folder() const {
    if (auto sync = config_->get().sync)
        return sync->folder;
    return std::nullopt;
}

void SyncService::mark_pending() {
    if (!is_configured())
        return;
    std::lock_guard lock(status_lock_);
    status_.pending = true;
}

void SyncService::full_sync() {
    // Nothing to exchange without a loaded space key.
}

SyncStatus SyncService::status_snapshot() const {
    std::lock_guard lock(status_lock_);
    SyncStatus s = status_;
    s.configured = is_configured();
    return s;
}

} // namespace sharing
