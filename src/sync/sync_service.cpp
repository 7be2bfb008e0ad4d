#include "sync/sync_service.hpp"
#include "util/sys_error.hpp"

#include "docstore/doc_store.hpp"
#include "util/base64.hpp"
#include "util/fd_io.hpp"
#include "util/time.hpp"
#include "util/utf8.hpp"
#include "ydoc/doc.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace sharing { // not "sync": that name is taken by POSIX sync()

namespace fs = std::filesystem;

namespace {

template <typename T> nlohmann::ordered_json or_null(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

constexpr std::string_view key_changed_text =
    "La phrase de passe de l’espace a changé ou le dossier est inaccessible. Rejoignez "
    "l’espace à nouveau.";
constexpr std::string_view no_space_text = "Configurez d’abord un espace de partage.";

util::Error os_error(int err) {
    return util::Error(util::errno_text(err));
}

std::string new_uuid_v4() {
    Bytes b = random_bytes(16);
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}

std::expected<void, util::Error> write_plain(const fs::path& path,
                                             std::span<const std::uint8_t> b) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(os_error(errno));
    if (int err = util::write_all(fd, b); err != 0) {
        ::close(fd);
        return std::unexpected(os_error(err));
    }
    if (::close(fd) != 0)
        return std::unexpected(os_error(errno));
    return {};
}

std::string name_text(const fs::path& p) {
    return util::utf8_lossy(p.filename().string());
}

bool ends_with_qvk(std::string_view name) {
    return name.size() >= 4 && name.ends_with(".qvk");
}

std::array<std::uint8_t, 32> digest_of(std::string_view text) {
    std::array<std::uint8_t, 32> out{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), out.data(), &size, EVP_sha256(), nullptr) != 1)
        out.fill(0xff); // matches no push: the copy is merged, which is always safe
    return out;
}

// Whether `state` holds anything that `copy` lacks (new content or a
// deletion): `state` applied over `copy` changes it.
bool lacks(std::span<const std::uint8_t> copy, std::span<const std::uint8_t> state) {
    ydoc::Doc scratch;
    if (!scratch.apply_update(copy, ""))
        return true;
    bool changed = false;
    scratch.set_observer(
        [&changed](std::span<const std::uint8_t>, std::string_view) { changed = true; });
    if (!scratch.apply_update(state, ""))
        return true;
    return changed;
}

constexpr std::size_t pushes_remembered = 4;

} // namespace

nlohmann::ordered_json to_json(const DeviceEntry& e) {
    nlohmann::ordered_json j;
    j["deviceId"] = e.device_id;
    j["deviceName"] = e.device_name;
    j["userName"] = e.user_name;
    j["writtenAt"] = e.written_at;
    j["mine"] = e.mine;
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
    auto ready = [&] { return version_ != seen; };
    if (deadline)
        changed_.wait_until(lock, *deadline, ready);
    else
        changed_.wait(lock, ready);
    return version_;
}

std::expected<SpaceFile, util::Error> read_space_file(const fs::path& folder) {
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
    : config_(std::move(config)), doc_(std::move(doc)), credentials_(std::move(credentials)) {
    auto sync = config_->get().sync;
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
    status_ = SyncStatus{};
    push_error_.reset();
    retry_push_ = false;
    last_push_try_.reset();
}

std::expected<void, util::Error> SyncService::create_space(const fs::path& parent,
                                                           std::string_view requested,
                                                           std::string_view passphrase) {
    if (auto r = check_passphrase(passphrase); !r)
        return r;
    std::string name = trim_white_space(sanitize_space_name(requested));
    if (name.empty())
        name = "Assemblée";
    const fs::path folder = parent / ("TVL – " + name);
    struct stat st;
    if (::stat((folder / "space.json").c_str(), &st) == 0)
        return std::unexpected(util::Error("Un espace existe déjà ici : utilisez « Rejoindre »."));
    std::error_code ec;
    fs::create_directories(folder / "devices", ec);
    if (ec)
        return std::unexpected(util::Error(util::error_code_text(ec)));
    Bytes salt = random_bytes(16);
    auto key = derive_key(passphrase, salt);
    if (!key)
        return std::unexpected(key.error());
    SpaceFile space;
    space.space_id = new_uuid_v4();
    space.name = name;
    space.salt = util::base64_encode(salt);
    space.check = util::base64_encode(seal(*key, as_bytes(SPACE_CHECK_MARKER)));
    space.created_at = util::now_ms();
    if (auto r = write_shared_file(folder / "space.json", as_bytes(space_file_text(space))); !r)
        return r;
    if (auto r = write_plain(folder / "LISEZ-MOI.txt", as_bytes(readme_text)); !r)
        return r;
    save_space_settings(folder, space, *key);
    return {};
}

std::expected<void, util::Error> SyncService::join_space(const fs::path& folder,
                                                         std::string_view passphrase) {
    auto space = read_space_file(folder);
    if (!space)
        return std::unexpected(space.error());
    auto salt = util::base64_decode(space->salt);
    if (!salt)
        return std::unexpected(salt.error());
    auto key = derive_key(passphrase, *salt);
    if (!key)
        return std::unexpected(key.error());
    if (!verify_check(*key, space->check))
        return std::unexpected(util::Error("Phrase de passe incorrecte."));
    save_space_settings(folder, *space, *key);
    return {};
}

std::expected<void, util::Error> SyncService::rotate_passphrase(std::string_view passphrase) {
    auto cfg = config_->get();
    if (!cfg.sync)
        return std::unexpected(util::Error("Aucun espace configuré."));
    if (auto r = check_passphrase(passphrase); !r)
        return r;
    const fs::path folder = cfg.sync->folder;
    auto space = read_space_file(folder);
    if (!space)
        return std::unexpected(space.error());
    Bytes salt = random_bytes(16);
    auto key = derive_key(passphrase, salt);
    if (!key)
        return std::unexpected(key.error());
    space->salt = util::base64_encode(salt);
    space->check = util::base64_encode(seal(*key, as_bytes(SPACE_CHECK_MARKER)));
    // Through a rename: a torn space.json would lock every member out.
    if (auto r = write_shared_file(folder / "space.json", as_bytes(space_file_text(*space))); !r)
        return r;
    std::error_code ec;
    fs::directory_iterator it(folder / "devices", ec);
    if (ec)
        return std::unexpected(util::Error(util::error_code_text(ec)));
    const std::string own = cfg.device_id + ".qvk";
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::string name = name_text(it->path());
        if (ends_with_qvk(name) && name != own) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
    save_space_settings(folder, *space, *key);
    return {};
}

void SyncService::save_space_settings(const fs::path& folder, const SpaceFile& space,
                                      const SpaceKey& key) {
    std::string text = util::base64_encode(key.bytes());
    bool stored = false;
    if (has_credential_entry())
        stored = credentials_->set(space.space_id, text).has_value();
    config::SyncConfig sync;
    sync.folder = util::utf8_lossy(folder.string());
    sync.space_id = space.space_id;
    sync.name = space.name;
    sync.key = stored ? std::string() : text;
    sync.key_protected = stored;
    wipe(text);
    config_->update([&](config::DeviceConfig& c) { c.sync = sync; });
    wipe(sync.key);
    {
        std::lock_guard lock(key_lock_);
        key_ = key;
    }
    {
        std::lock_guard lock(applied_lock_);
        applied_signatures_.clear();
    }
    memo_.clear();
    reset_own_copy_state();
    reset_status();
    full_sync();
}

void SyncService::leave_space() {
    if (auto sync = config_->get().sync; sync && has_credential_entry())
        credentials_->remove(sync->space_id);
    bool shared_identity;
    {
        std::lock_guard lock(status_lock_);
        shared_identity = status_.shared_identity;
    }
    config_->update([shared_identity](config::DeviceConfig& c) {
        c.sync.reset();
        if (shared_identity)
            c.device_id = config::new_device_id();
    });
    reset_own_copy_state();
    {
        std::lock_guard lock(own_lock_);
        pushed_digests_.clear();
    }
    {
        std::lock_guard lock(key_lock_);
        key_.reset();
    }
    memo_.clear();
    reset_status();
    status_changed_.signal();
}

void SyncService::mark_pending() {
    if (!is_configured())
        return;
    {
        std::lock_guard lock(status_lock_);
        status_.pending = true;
        ++pending_generation_;
    }
    status_changed_.signal();
}

bool SyncService::push() {
    auto cfg = config_->get();
    auto key = loaded_key();
    if (!cfg.sync || !key)
        return false;
    pass_gate();
    {
        std::unique_lock run(push_lock_);
        cfg = config_->get();
        std::uint64_t generation;
        {
            std::lock_guard lock(status_lock_);
            generation = pending_generation_;
            last_push_try_ = std::chrono::steady_clock::now();
        }
        std::expected<void, util::Error> written;
        if (!is_safe_device_id(cfg.device_id)) {
            written = std::unexpected(util::Error("identifiant d’appareil invalide"));
        } else {
            const fs::path own = fs::path(cfg.sync->folder) / "devices" / (cfg.device_id + ".qvk");
            // Another computer with this id may have written there since.
            absorb_own_copy(own, *key);
            DevicePayload payload{cfg.device_id, cfg.device_name, cfg.user_name, util::now_ms(),
                                  util::base64_encode(doc_->encode_state())};
            {
                std::lock_guard lock(own_lock_);
                pushed_digests_.push_back(digest_of(payload.update));
                if (pushed_digests_.size() > pushes_remembered)
                    pushed_digests_.pop_front();
            }
            Bytes sealed = seal(*key, gzip_bytes(as_bytes(device_payload_text(payload))));
            // Written outside the status lock: a slow network folder must not
            // hold up the status.
            remove_leftover_temporaries(own);
            written = write_shared_file(own, sealed);
        }
        std::lock_guard lock(status_lock_);
        if (written) {
            status_.last_push = util::now_ms();
            // A change marked after the encoding began is not in this copy.
            status_.pending = pending_generation_ != generation;
            status_.error.reset();
            push_error_.reset();
            retry_push_ = false;
        } else {
            status_.error = "Écriture impossible : " + written.error().message;
            push_error_ = status_.error;
            retry_push_ = true;
        }
    }
    return true;
}

void SyncService::full_sync() {
    // Once more when this computer's copy was found lacking part of its
    // state: another computer with the same id replaced it meanwhile.
    for (int round = 0; round < 2; ++round) {
        if (!push())
            return;
        pull();
        if (!take_own_copy_behind())
            return;
    }
}

void SyncService::scheduled_pull(bool periodic, std::chrono::steady_clock::time_point now) {
    bool retry;
    {
        std::lock_guard lock(status_lock_);
        retry = status_.pending && retry_push_ &&
                (periodic || !last_push_try_ || now - *last_push_try_ >= push_retry_interval);
    }
    if (retry) {
        full_sync();
        return;
    }
    pull();
    if (take_own_copy_behind())
        full_sync();
}

void SyncService::note_unpushed(const fs::path& saved_doc) {
    auto cfg = config_->get();
    if (!cfg.sync || !is_configured())
        return;
    pass_gate();
    struct stat doc, copy;
    if (::stat(saved_doc.c_str(), &doc) != 0)
        return;
    const fs::path own = fs::path(cfg.sync->folder) / "devices" / (cfg.device_id + ".qvk");
    if (::stat(own.c_str(), &copy) == 0 && std::tie(copy.st_mtim.tv_sec, copy.st_mtim.tv_nsec) >=
                                               std::tie(doc.st_mtim.tv_sec, doc.st_mtim.tv_nsec))
        return;
    {
        std::lock_guard lock(status_lock_);
        status_.pending = true;
        ++pending_generation_;
        retry_push_ = true;
    }
    status_changed_.signal();
}

void SyncService::start_pull() {
    note_unpushed(doc_->path());
    scheduled_pull(true);
}

void SyncService::pass_gate() const {
    if (folder_gate_)
        folder_gate_();
}

void SyncService::pull() {
    auto cfg = config_->get();
    auto key = loaded_key();
    if (!cfg.sync || !key)
        return;
    // Creating, joining and changing the passphrase pull outside the runner:
    // the lock keeps theirs from running beside its own.
    std::lock_guard run(pull_lock_);
    pass_gate();
    const fs::path folder = cfg.sync->folder;
    auto space = read_space_file(folder);
    if (!space || !verify_check(*key, space->check)) {
        {
            std::lock_guard lock(status_lock_);
            status_.error = std::string(key_changed_text);
        }
        status_changed_.signal();
        return;
    }
    cfg = config_->get();
    const std::string own = cfg.device_id + ".qvk";
    std::vector<DeviceEntry> entries;
    CopyListing listing = list_copies(folder / "devices");
    if (!listing.error) {
        std::optional<std::string> own_identity;
        for (const CopyEntry& copy : listing.entries)
            if (copy.name == own)
                own_identity = copy.identity;
        is_first_own_version(own_identity);
    }
    // Each copy on its own: one that fails is listed with its text and
    // remembered until it changes, and stops no other.
    for (const CopyEntry& copy : listing.entries) {
        if (auto known = memo_.find(copy)) {
            entries.push_back(std::move(*known));
            continue;
        }
        ++files_read_;
        entries.push_back(take_copy(copy, *key, copy.name == own));
        memo_.remember(copy, entries.back());
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DeviceEntry& a, const DeviceEntry& b) {
                         return std::strong_order(a.written_at, b.written_at) > 0;
                     });
    {
        std::lock_guard lock(status_lock_);
        status_.devices = std::move(entries);
        if (!listing.error) {
            status_.last_pull = util::now_ms();
            // A failed push is still failed, whatever the pull found.
            status_.error = push_error_;
        } else {
            status_.error = *listing.error;
        }
    }
    status_changed_.signal();
}

DeviceEntry SyncService::take_copy(const CopyEntry& copy, const SpaceKey& key, bool mine) {
    auto payload = read_copy(copy, key);
    if (!payload)
        return failed_entry(copy, mine, std::move(payload.error()));
    if (mine) {
        if (auto merged = merge_own_copy(copy, *payload); !merged)
            return failed_entry(copy, mine, std::move(merged.error()));
        std::lock_guard lock(own_lock_);
        own_merged_identity_ = copy.identity;
    } else {
        bool seen;
        {
            std::lock_guard lock(applied_lock_);
            auto found = applied_signatures_.find(copy.name);
            seen = found != applied_signatures_.end() && found->second == copy.identity;
        }
        if (!seen) {
            auto update = util::base64_decode(payload->update);
            std::string().swap(payload->update); // before the update is applied
            std::expected<void, util::Error> applied =
                update ? doc_->apply_update(*update, "sync") : std::unexpected(update.error());
            if (!applied)
                return failed_entry(copy, mine, failed_copy_text(applied.error().message));
            std::lock_guard lock(applied_lock_);
            applied_signatures_[copy.name] = copy.identity;
        }
    }
    return DeviceEntry{
        payload->device_id, payload->device_name, payload->user_name, payload->written_at, mine,
        std::nullopt};
}

std::expected<void, std::string> SyncService::merge_own_copy(const CopyEntry& copy,
                                                             DevicePayload& payload) {
    const bool first = is_first_own_version(copy.identity);
    {
        const auto digest = digest_of(payload.update);
        std::lock_guard lock(own_lock_);
        // What this computer wrote: nothing to merge, as for any own copy
        // before a copied data folder could write it.
        if (std::find(pushed_digests_.begin(), pushed_digests_.end(), digest) !=
            pushed_digests_.end())
            return {};
    }
    // This computer's state as it stands, as after a start: nothing to merge
    // either, at the cost of an encoding rather than of merges.
    if (util::base64_encode(doc_->encode_state()) == payload.update)
        return {};
    auto update = util::base64_decode(payload.update);
    std::string().swap(payload.update);
    if (!update)
        return std::unexpected(failed_copy_text(update.error().message));
    auto merged = doc_->merge_update(*update, "sync");
    if (!merged)
        return std::unexpected(failed_copy_text(merged.error().message));
    const bool behind = lacks(*update, doc_->encode_state());
    {
        std::lock_guard lock(own_lock_);
        own_copy_behind_ = own_copy_behind_ || behind;
    }
    // The version found at the first look may be this computer's own from
    // its last run; a later one not written here is another computer's.
    if (!first) {
        bool told;
        {
            std::lock_guard lock(status_lock_);
            told = std::exchange(status_.shared_identity, true);
        }
        if (!told)
            status_changed_.signal();
    }
    return {};
}

void SyncService::absorb_own_copy(const fs::path& own, const SpaceKey& key) {
    auto entry = look_at_copy(own);
    is_first_own_version(entry ? std::optional(entry->identity) : std::nullopt);
    if (!entry)
        return;
    {
        std::lock_guard lock(own_lock_);
        if (entry->identity == own_merged_identity_)
            return;
    }
    // What cannot be read is the pull's to list; the push goes on.
    auto payload = read_copy(*entry, key);
    if (!payload || !merge_own_copy(*entry, *payload))
        return;
    std::lock_guard lock(own_lock_);
    own_merged_identity_ = entry->identity;
    // The push that follows writes the merged state.
    own_copy_behind_ = false;
}

bool SyncService::is_first_own_version(const std::optional<std::string>& identity) {
    std::lock_guard lock(own_lock_);
    if (!own_looked_at_) {
        own_looked_at_ = true;
        first_own_identity_ = identity;
    }
    return first_own_identity_ == identity;
}

bool SyncService::take_own_copy_behind() {
    std::lock_guard lock(own_lock_);
    return std::exchange(own_copy_behind_, false);
}

void SyncService::reset_own_copy_state() {
    std::lock_guard lock(own_lock_);
    own_looked_at_ = false;
    first_own_identity_.reset();
    own_merged_identity_.clear();
    own_copy_behind_ = false;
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
        s.configured = is_configured();
        s.folder = cfg.sync->folder;
        s.name = cfg.sync->name;
        s.key_protected = cfg.sync->key_protected;
    } else {
        s.configured = false;
        s.folder.reset();
        s.name.reset();
        s.key_protected.reset();
    }
    return s;
}

std::expected<void, util::Error> SyncService::export_package(const fs::path& path) {
    auto key = loaded_key();
    if (!key)
        return std::unexpected(util::Error(std::string(no_space_text)));
    const auto cfg = config_->get();
    std::string text = package_text(cfg.device_id, util::base64_encode(doc_->encode_state()));
    Bytes sealed = seal(*key, gzip_bytes(as_bytes(text)));
    return write_plain(path, sealed);
}

std::expected<void, util::Error> SyncService::import_package(const fs::path& path) {
    auto key = loaded_key();
    if (!key)
        return std::unexpected(util::Error(std::string(no_space_text)));
    auto bytes = read_package_file(path);
    if (!bytes)
        return std::unexpected(bytes.error());
    auto update = read_package(*key, std::move(*bytes));
    if (!update)
        return std::unexpected(update.error());
    return doc_->apply_update(*update, "package");
}

} // namespace sharing
