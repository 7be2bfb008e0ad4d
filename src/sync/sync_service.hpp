#pragma once

#include "config/config_store.hpp"
#include "sync/folder_reader.hpp"
#include "sync/identity_note.hpp"
#include "sync/records.hpp"
#include "sync/sealed.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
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
    // When the run under way against the shared folder started.
    std::optional<double> running_since;
    // Another computer writes this computer's copy: a data folder copied
    // with its device id. Remembered across starts, until one of the two
    // takes a new id.
    bool shared_identity = false;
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
    // While another computer is known to write this computer's copy (in
    // this run or an earlier one), leaving also gives this computer a new
    // device id, so that joining again parts the two; its copies then name
    // the id left behind, so that the other stops telling it.
    std::expected<void, util::Error> leave_space();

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
    // The pull loop's turn: while changes wait after a failed push (or since
    // the last run), the push is tried again first, at every periodic pull
    // and at most every 15 s on pulls after folder changes (a failed write
    // is itself such a change).
    void
    scheduled_pull(bool periodic = true,
                   std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    // At start: changes saved after this computer's copy was last written
    // (an exit that ended before its push) are pending.
    void note_unpushed(const std::filesystem::path& saved_doc);
    // The first run of a start: note_unpushed for the saved document, then
    // the periodic pull.
    void start_pull();
    SyncStatus status_snapshot() const;
    // Kept by whoever serialises the runs; shown in the status.
    void set_running_since(std::optional<double> since);
    // How many entries of the devices folder a pull examined rather than took
    // from its memo (a read, or a refusal of what cannot be read).
    std::uint64_t files_read() const { return files_read_.load(); }
    // Called before each push and pull touches the folder; set before any
    // sync runs. Only for fault injection (a share that stops answering).
    void set_folder_gate(std::function<void()> gate) { folder_gate_ = std::move(gate); }

    static constexpr std::chrono::seconds push_retry_interval{15};
    // A member whose copy has not changed for this long (by the copy's own
    // time and by its file's) is taken as gone for good: it no longer holds
    // this computer's journal entries back. Its next copy counts it again.
    static constexpr std::chrono::days member_gone_after{60};

    ChangeNotifier& status_changed() { return status_changed_; }

  private:
    std::expected<void, util::Error> save_space_settings(const std::filesystem::path& folder,
                                                         const SpaceFile& space,
                                                         const SpaceKey& key);
    std::optional<SpaceKey> loaded_key() const;
    bool has_credential_entry() const;
    void reset_status();
    void pass_gate() const;
    // One copy read and applied: its row.
    DeviceEntry take_copy(const CopyEntry& copy, const SpaceKey& key, bool mine);
    // This computer's copy, unless it is what this computer wrote last, is
    // merged: another computer with the same device id (a copied data
    // folder) writes there too. Notes whether it lacks this computer's state.
    std::expected<void, std::string> merge_own_copy(const CopyEntry& copy, DevicePayload& payload);
    // Before a push replaces this computer's copy: what another computer
    // wrote there since it was last merged is merged first.
    void absorb_own_copy(const std::filesystem::path& own, const SpaceKey& key);
    // The identity of this computer's copy at the first look of this
    // membership (none: no copy); later versions not written here are
    // another computer's.
    bool is_first_own_version(const std::optional<std::string>& identity);
    // Whether a pull found this computer's copy lacking part of its state;
    // cleared by asking.
    bool take_own_copy_behind();
    void reset_own_copy_state();
    IdentityNote identity_note() const;
    // Another computer writes under this computer's id: remembered, and
    // this computer's copy is written again so that the other is told too.
    void note_shared_identity();
    // The other computer has left `id` behind: nothing more to tell.
    void forget_shared_identity(const std::string& id);

    std::shared_ptr<config::ConfigStore> config_;
    std::shared_ptr<docstore::DocStore> doc_;
    std::shared_ptr<CredentialStore> credentials_;
    ChangeNotifier status_changed_;

    std::mutex applied_lock_;
    // Each member's copy applied (by file name): its identity and state vector.
    std::map<std::string,
             std::pair<std::string, std::vector<std::pair<std::uint64_t, std::uint64_t>>>>
        member_states_;
    // The row each copy gave, failed ones included: an unchanged copy is
    // neither read nor opened again. Emptied with the memo above.
    CopyMemo memo_;

    mutable std::mutex status_lock_;
    SyncStatus status_;
    std::uint64_t pending_generation_ = 0;
    // The failed push's text: it stays in the status, past the pulls, until a
    // push succeeds, and until then the pull loop tries the push again.
    std::optional<std::string> push_error_;
    bool retry_push_ = false;
    std::optional<std::chrono::steady_clock::time_point> last_push_try_;
    // Apart from status_: leaving the space during a run does not hide it.
    std::optional<double> running_since_;
    std::atomic<std::uint64_t> files_read_{0};

    using Digest = std::array<std::uint8_t, 32>;
    std::mutex own_lock_;
    // The updates of this computer's last pushes.
    std::deque<Digest> pushed_digests_;
    bool own_looked_at_ = false;
    std::optional<std::string> first_own_identity_;
    std::optional<Digest> first_own_digest_;
    // The version of this computer's copy last read and merged.
    std::string own_merged_identity_;
    bool own_copy_behind_ = false;
    std::function<void()> folder_gate_;

    // Held while the note changes and is written.
    mutable std::mutex note_lock_;
    std::filesystem::path note_path_;
    IdentityNote note_;

    mutable std::mutex key_lock_;
    std::optional<SpaceKey> key_;

    // One push at a time, from the encoding to the status update, so that a
    // device file never goes back to an older state.
    std::mutex push_lock_;
    // One pull at a time, whoever asks for it.
    std::mutex pull_lock_;
};

// The space.json of a folder.
std::expected<SpaceFile, util::Error> read_space_file(const std::filesystem::path& folder);

} // namespace sharing
