#pragma once

#include "config/config_store.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace docstore {
class DocStore;
}

namespace sharing { // not "sync": that name is taken by POSIX sync()

// The sharing status the interface shows.
struct SyncStatus {
    bool configured = false;
    std::optional<std::string> folder;
    std::optional<std::string> name;
    nlohmann::json devices = nlohmann::json::array();
    std::optional<double> last_push;
    std::optional<double> last_pull;
    bool pending = false;
    std::optional<std::string> error;
    std::optional<bool> key_protected;
};

nlohmann::json to_json(const SyncStatus& status);

// The encrypted shared folder. Without a space (the only state until sharing
// is set up) it is unconfigured and every exchange does nothing.
class SyncService {
  public:
    SyncService(std::shared_ptr<config::ConfigStore> config,
                std::shared_ptr<docstore::DocStore> doc);

    bool is_configured() const;
    std::optional<std::string> space_folder() const;
    void mark_pending();
    void full_sync();
    SyncStatus status_snapshot() const;

  private:
    std::shared_ptr<config::ConfigStore> config_;
    std::shared_ptr<docstore::DocStore> doc_;
    mutable std::mutex key_lock_;
    bool configured_ = false;
    mutable std::mutex status_lock_;
    SyncStatus status_;
};

} // namespace sharing
