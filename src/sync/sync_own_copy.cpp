#include "sync/sync_service.hpp"
#include "sync/sync_service_detail.hpp"

#include "docstore/doc_store.hpp"
#include "util/base64.hpp"
#include "ydoc/doc.hpp"

#include <algorithm>

namespace sharing { // not "sync": that name is taken by POSIX sync()

namespace fs = std::filesystem;

using detail::digest_of;

namespace {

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

} // namespace

std::expected<void, std::string> SyncService::merge_own_copy(const CopyEntry& copy,
                                                             DevicePayload& payload) {
    const bool first = is_first_own_version(copy.identity);
    bool found_first;
    {
        const auto digest = digest_of(payload.written_at, payload.update);
        std::lock_guard lock(own_lock_);
        // What this computer wrote: nothing to merge, as for any own copy
        // before a copied data folder could write it.
        if (std::find(pushed_digests_.begin(), pushed_digests_.end(), digest) !=
            pushed_digests_.end())
            return {};
        // The version found at the first look may be this computer's own
        // from its last run, and stays so when a folder's client rewrites
        // it as it was.
        if (first)
            first_own_digest_ = digest;
        found_first = first || first_own_digest_ == digest;
    }
    // Any other version was written by another computer, even one that
    // holds nothing new: both are told, the other by this computer's next
    // write.
    if (!found_first)
        note_shared_identity();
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
    return {};
}

IdentityNote SyncService::identity_note() const {
    std::lock_guard lock(note_lock_);
    return note_;
}

void SyncService::note_shared_identity() {
    const std::string id = config_->get().device_id;
    {
        std::lock_guard lock(note_lock_);
        if (note_.shared_device_id == id)
            return;
        note_.shared_device_id = id;
        // Kept for the next starts; a failed write leaves it for this run.
        (void)write_identity_note(note_path_, note_);
    }
    {
        // The other computer learns it from a version written here.
        std::lock_guard lock(own_lock_);
        own_copy_behind_ = true;
    }
    status_changed_.signal();
}

void SyncService::forget_shared_identity(const std::string& id) {
    {
        std::lock_guard lock(note_lock_);
        if (note_.shared_device_id != id)
            return;
        note_.shared_device_id.clear();
        (void)write_identity_note(note_path_, note_);
    }
    status_changed_.signal();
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
    first_own_digest_.reset();
    own_merged_identity_.clear();
    own_copy_behind_ = false;
}
} // namespace sharing
