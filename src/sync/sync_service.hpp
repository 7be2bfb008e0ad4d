#pragma once

#include "config/config_store.hpp"
#include "sync/records.hpp"
#include "sync/sealed.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace docstore {
class DocStore;
}

namespace sharing { // not "sync": that name is taken by POSIX sync()

struct DeviceEntry {
    std::string device_id;
    std::string device_name;
    std::string user_name;
    double written_at = 0;
    bool mine = false;
    std::optional<std::string> error;

    bool operator==(const DeviceEntry&) const = default;
};

// The sharing status the interface shows.
struct SyncStatus {
    bool configured = false;
    std::optional<std::string> folder;
    std::optional<std::string> name;
    std::vector<DeviceEntry> devices;
    std::optional<double> last_push;
    std::optional<double> last_pull;
    bool pending = false;
    std::optional<std::string> error;
    std::optional<bool> key_protected;
};

nlohmann::ordered_json to_json(const DeviceEntry& entry);
nlohmann::ordered_json to_json(const SyncStatus& status);

// The system's credential store as the service needs it; a refusal (service
// missing, locked, too slow) is an error text.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // The secret, or an error text (none stored included).
    virtual std::expected<std::string, std::string> get(const std::string& account) = 0;
    virtual std::expected<void, std::string> set(const std::string& account,
                                                 const std::string& secret) = 0;
    virtual void remove(const std::string& account) = 0;
};

// A change counter that wakes whoever waits for a version it has not seen.
class ChangeNotifier {
  public:
    void signal();
    std::uint64_t version() const;
    // Waits until the version differs from `seen`, or until `deadline`.
    // The version reached (equal to `seen` on a time-out).
    std::uint64_t wait_changed(std::uint64_t seen,
                               std::optional<std::chrono::steady_clock::time_point> deadline);

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t version_ = 0;
};

// The encrypted shared folder: a computer's membership of a space, its sealed
// copy of the document in the space's devices folder, and the merge of the
// others' copies.
class SyncService {
  public:
    SyncService(std::shared_ptr<config::ConfigStore> config,
                std::shared_ptr<docstore::DocStore> doc,
                std::shared_ptr<CredentialStore> credentials = nullptr);

    std::expected<void, util::Error> create_space(const std::filesystem::path& parent,
                                                  std::string_view name,
                                                  std::string_view passphrase);
    std::expected<void, util::Error> join_space(const std::filesystem::path& folder,
                                                std::string_view passphrase);
    std::expected<void, util::Error> rotate_passphrase(std::string_view passphrase);
    void leave_space();

    std::expected<void, util::Error> export_package(const std::filesystem::path& path);
    std::expected<void, util::Error> import_package(const std::filesystem::path& path);

    bool is_configured() const;
    std::optional<std::filesystem::path> space_folder() const;
    void mark_pending();
    // Writes this computer's copy, then pulls.
    void full_sync();
    // The write alone; false without a space key (nothing done).
    bool push();
    void pull();
    SyncStatus status_snapshot() const;

    ChangeNotifier& status_changed() { return status_changed_; }

  private:
    void save_space_settings(const std::filesystem::path& folder, const SpaceFile& space,
                             const SpaceKey& key);
    std::optional<SpaceKey> loaded_key() const;
    bool has_credential_entry() const;
    void reset_status();

    std::shared_ptr<config::ConfigStore> config_;
    std::shared_ptr<docstore::DocStore> doc_;
    std::shared_ptr<CredentialStore> credentials_;
    ChangeNotifier status_changed_;

    std::mutex applied_lock_;
    std::map<std::string, std::string> applied_signatures_;
    // The entry last read from each copy, by its signature: an unchanged copy
    // is neither read nor opened again. Emptied with the memo above.
    std::map<std::string, std::pair<std::string, DeviceEntry>> read_copies_;

    mutable std::mutex status_lock_;
    SyncStatus status_;
    std::uint64_t pending_generation_ = 0;

    mutable std::mutex key_lock_;
    std::optional<SpaceKey> key_;

    // One push at a time, from the encoding to the status update, so that a
    // device file never goes back to an older state.
    std::mutex push_lock_;
};

// The space.json of a folder.
std::expected<SpaceFile, util::Error> read_space_file(const std::filesystem::path& folder);

// Writes through "<path>.tmp" and a rename, with the user's default
// permissions (a shared folder may be read under other accounts).
std::expected<void, util::Error> write_shared_file(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes);

} // namespace sharing
