/*
 * Holds the JSON form of sync status, the versioned ChangeNotifier, the reading of space.json and
 * the SyncService constructor and accessors. The notifier counts signals, and waiters compare the
 * version with the one they last saw, so a signal is never lost between reads. The constructor
 * loads the space key from the credential store or the config. Its failures end up in the status
 * error and are not thrown, which leaves the service unconfigured. status_snapshot joins the
 * locked status with the live config and the identity note.
 */
#include "sync/sync_service.hpp"

#include "util/base64.hpp"
#include "util/utf8.hpp"

#include <cstdlib>

namespace sharing { // not "sync": that name is taken by POSIX sync()

namespace fs = std::filesystem;

namespace {

template <typename T> nlohmann::ordered_json or_null(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

} // namespace

nlohmann::ordered_json to_json(const DeviceEntry& e) {
    nlohmann::ordered_json j;
    j["deviceId"] = e.device_id;
    j["deviceName"] = e.device_name;
    j["userName"] = e.user_name;
    j["writtenAt"] = e.written_at;
    j["mine"] = e.mine;
    // The error key appears only when an error is set.
    if (e.error)
        j["error"] = *e.error;
    return j;
}

nlohmann::ordered_json to_json(const SyncStatus& s) {
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    for (const auto& d : s.devices)
        devices.push_back(to_json(d));
    nlohmann::ordered_json j;
    j["configured"] = s.configured;
    j["folder"] = or_null(s.folder);
    j["name"] = or_null(s.name);
    j["devices"] = std::move(devices);
    j["lastPush"] = or_null(s.last_push);
    j["lastPull"] = or_null(s.last_pull);
    j["pending"] = s.pending;
    j["error"] = or_null(s.error);
    j["keyProtected"] = or_null(s.key_protected);
    j["runningSince"] = or_null(s.running_since);
    j["sharedIdentity"] = s.shared_identity;
    return j;
}

void ChangeNotifier::signal() {
    {
        std::lock_guard lock(mutex_);
        ++version_;
    }
    changed_.notify_all();
}

std::uint64_t ChangeNotifier::version() const {
    std::lock_guard lock(mutex_);
    return version_;
}

std::uint64_t
ChangeNotifier::wait_changed(std::uint64_t seen,
                             std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    // A version changed before the wait began makes it return at once.
    auto ready = [&] { return version_ != seen; };
    if (deadline)
        changed_.wait_until(lock, *deadline, ready);
    else
        changed_.wait(lock, ready);
    // On a time-out this is still seen, so callers can tell a change from a time-out.
    return version_;
}

std::expected<SpaceFile, util::Error> read_space_file(const fs::path& folder) {
    // Any read failure, including a file over max_copy_size, is reported as a missing space.
    auto bytes = read_folder_file(folder / "space.json", max_copy_size);
    if (!bytes)
        return std::unexpected(
            util::Error("Ce dossier ne contient pas d’espace TVL (space.json manquant)."));
    return parse_space_file(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

SyncService::SyncService(std::shared_ptr<config::ConfigStore> config,
                         std::shared_ptr<docstore::DocStore> doc,
                         std::shared_ptr<CredentialStore> credentials)
    : config_(std::move(config)), doc_(std::move(doc)), credentials_(std::move(credentials)),
      note_path_(identity_note_path(config_->path())), note_(read_identity_note(note_path_)) {
    auto sync = config_->get().sync;
    // With no space configured, key_ stays empty.
    if (!sync)
        return;
    std::expected<std::string, std::string> text;
    if (sync->key_protected) {
        if (!has_credential_entry())
            text = std::unexpected(std::string("trousseau indisponible"));
        else
            text = credentials_->get(sync->space_id);
    } else {
        text = sync->key;
    }
    std::optional<std::string> failure;
    if (!text) {
        failure = text.error();
    } else {
        auto raw = util::base64_decode(*text);
        wipe(*text);
        if (!raw)
            failure = raw.error().message;
        else if (raw->size() != 32)
            failure = "clé de longueur invalide";
        else
            key_ = SpaceKey(std::span<const std::uint8_t, 32>(raw->data(), 32));
        // The decoded key bytes are wiped whether or not they became the key.
        if (raw)
            wipe(*raw);
    }
    if (failure)
        status_.error = "Clé illisible : " + *failure;
}

bool SyncService::has_credential_entry() const {
    // Any value, the empty one included, turns the store off.
    if (const char* v = std::getenv("QUORVEL_NO_KEYCHAIN"); v && util::is_valid_utf8(v))
        return false;
    // Without a credential store, keys go into the config.
    return credentials_ != nullptr;
}

bool SyncService::is_configured() const {
    std::lock_guard lock(key_lock_);
    return key_.has_value();
}

std::optional<SpaceKey> SyncService::loaded_key() const {
    std::lock_guard lock(key_lock_);
    return key_;
}

std::optional<fs::path> SyncService::space_folder() const {
    if (auto sync = config_->get().sync)
        return fs::path(sync->folder);
    return std::nullopt;
}

void SyncService::reset_status() {
    std::lock_guard lock(status_lock_);
    // Clears the push retry state along with the shown status; running_since_ is kept apart and
    // survives.
    status_ = SyncStatus{};
    push_error_.reset();
    retry_push_ = false;
    last_push_try_.reset();
}

void SyncService::mark_pending() {
    // Changes made while no key is loaded are never marked pending.
    if (!is_configured())
        return;
    {
        std::lock_guard lock(status_lock_);
        status_.pending = true;
        // Increases on every mark, even when pending is already set.
        ++pending_generation_;
    }
    status_changed_.signal();
}

void SyncService::pass_gate() const {
    if (folder_gate_)
        folder_gate_();
}

void SyncService::set_running_since(std::optional<double> since) {
    {
        std::lock_guard lock(status_lock_);
        running_since_ = since;
    }
    status_changed_.signal();
}

SyncStatus SyncService::status_snapshot() const {
    auto cfg = config_->get();
    SyncStatus s;
    {
        std::lock_guard lock(status_lock_);
        s = status_;
        s.running_since = running_since_;
    }
    if (cfg.sync) {
        // Needs a loaded key, so a space whose key is unreadable shows its folder and name but
        // configured false.
        s.configured = is_configured();
        s.folder = cfg.sync->folder;
        s.name = cfg.sync->name;
        s.key_protected = cfg.sync->key_protected;
        std::lock_guard lock(note_lock_);
        // True only when the note's shared id is this computer's current id.
        s.shared_identity =
            !note_.shared_device_id.empty() && note_.shared_device_id == cfg.device_id;
    } else {
        s.configured = false;
        s.folder.reset();
        s.name.reset();
        s.key_protected.reset();
    }
    return s;
}
} // namespace sharing
