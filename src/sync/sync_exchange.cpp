#include "sync/sync_service.hpp"
#include "sync/sync_service_detail.hpp"

#include "docstore/doc_store.hpp"
#include "util/base64.hpp"
#include "util/time.hpp"

#include <algorithm>
#include <sys/stat.h>
#include <tuple>

namespace sharing { // not "sync": that name is taken by POSIX sync()

namespace fs = std::filesystem;

using detail::digest_of;

namespace {

constexpr std::string_view key_changed_text =
    "La phrase de passe de l’espace a changé ou le dossier est inaccessible. Rejoignez "
    "l’espace à nouveau.";

constexpr std::size_t pushes_remembered = 4;

} // namespace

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
            DevicePayload payload{cfg.device_id,
                                  cfg.device_name,
                                  cfg.user_name,
                                  util::now_ms(),
                                  util::base64_encode(doc_->encode_state()),
                                  identity_note().former_device_id};
            {
                std::lock_guard lock(own_lock_);
                pushed_digests_.push_back(digest_of(payload.written_at, payload.update));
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
    if (!listing.error) {
        // What every other member's copy holds, now that each is applied: a
        // write of ours that all of them hold needs no merge any more. A copy
        // not read holds nothing. A member long gone is not counted: its copy
        // changed last, by the newest of its own time and its file's (a clock
        // wrong on one side, or a file touched by the folder's service, keeps
        // it counted rather than dropped).
        std::vector<docstore::DocStore::StateVector> members;
        const double now = util::now_ms();
        const double gone_after =
            std::chrono::duration<double, std::milli>(member_gone_after).count();
        {
            std::lock_guard lock(applied_lock_);
            for (std::size_t i = 0; i < listing.entries.size(); ++i) {
                const CopyEntry& copy = listing.entries[i];
                if (copy.name == own)
                    continue;
                if (now - std::max(copy.modified_ms, entries[i].written_at) > gone_after)
                    continue;
                auto f = member_states_.find(copy.name);
                members.push_back(f != member_states_.end() && f->second.first == copy.identity
                                      ? f->second.second
                                      : docstore::DocStore::StateVector{});
            }
        }
        doc_->members_hold(members);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DeviceEntry& a, const DeviceEntry& b) {
                         return std::strong_order(a.written_at, b.written_at) > 0;
                     });
    // The computer that shared this id has taken a new one.
    if (std::ranges::any_of(entries, [&](const DeviceEntry& e) {
            return !e.mine && !e.error && !e.former_device_id.empty() &&
                   e.former_device_id == cfg.device_id;
        }))
        forget_shared_identity(cfg.device_id);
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
            auto found = member_states_.find(copy.name);
            seen = found != member_states_.end() && found->second.first == copy.identity;
        }
        if (!seen) {
            auto update = util::base64_decode(payload->update);
            std::string().swap(payload->update); // before the update is applied
            std::expected<docstore::DocStore::StateVector, util::Error> applied =
                update ? doc_->apply_copy(*update, "sync") : std::unexpected(update.error());
            if (!applied)
                return failed_entry(copy, mine, failed_copy_text(applied.error().message));
            std::lock_guard lock(applied_lock_);
            member_states_[copy.name] = {copy.identity, std::move(*applied)};
        }
    }
    return DeviceEntry{payload->device_id,
                       payload->device_name,
                       payload->user_name,
                       payload->written_at,
                       mine,
                       std::nullopt,
                       std::move(payload->former_device_id)};
}
} // namespace sharing
