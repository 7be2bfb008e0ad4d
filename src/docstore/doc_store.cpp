#include "docstore/doc_store.hpp"

#include "util/sys_error.hpp"
#include <set>

#include "util/regular_file.hpp"

#include "config/atomic_write.hpp"
#include "docstore/json_any.hpp"
#include "util/utf8.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace docstore {

namespace {

// The commits that changed a store's document on this thread: the observer
// runs inside the commit, on the writing thread, so a writer learns whether
// its own transaction changed anything, whatever other threads commit.
thread_local std::uint64_t changes_on_this_thread = 0;

} // namespace

JsonMap DocTxn::read_map(std::string_view map) const {
    JsonMap out;
    for (auto& [key, value] : txn_.entries(map)) {
        out.emplace(std::move(key), any_to_json(value));
    }
    return out;
}

std::optional<nlohmann::json> DocTxn::get(std::string_view map, std::string_view key) const {
    auto v = txn_.get(map, key);
    if (!v) {
        return std::nullopt;
    }
    return any_to_json(*v);
}

void DocTxn::write_entries(std::string_view map, JsonEntries entries) {
    if (entries.empty()) {
        return;
    }
    txn_.ensure_map(map);
    for (auto& [key, value] : entries) {
        txn_.set(map, key, json_to_any(value));
    }
}

DocStore::DocStore(std::filesystem::path path, std::filesystem::path backup_dir)
    : path_(std::move(path)), backup_dir_(std::move(backup_dir)) {}

std::expected<std::shared_ptr<DocStore>, util::Error>
DocStore::open(const std::filesystem::path& data_dir) {
    auto store = std::make_shared<DocStore>(data_dir / "congregation.ydoc", data_dir / "backups");
    struct stat listed {};
    if (::stat(store->path_.c_str(), &listed) != 0) {
        if (errno == ENOENT) {
            return with_observer(store);
        }
        return std::unexpected(util::Error(unreadable_text, util::errno_text(errno)));
    }
    // Never waits on what stands in its place (a FIFO, a device).
    auto bytes = util::read_regular_file(store->path_, listed, max_document_size);
    if (!bytes) {
        return std::unexpected(util::Error(unreadable_text, bytes.error().message));
    }
    auto decoded = ydoc::decode_document(*bytes);
    if (!decoded) {
        // The decoder's own words say nothing to the user.
        return std::unexpected(util::Error(unreadable_text, std::string(undecodable_text)));
    }
    // Loaded before the observer exists: the file's content is never broadcast.
    auto applied = store->doc_.write(
        "disk", [&](ydoc::WriteTxn& txn) { return txn.apply(std::move(*decoded)); });
    if (!applied) {
        return std::unexpected(util::Error(unreadable_text, applied.error().message));
    }
    return with_observer(store);
}

std::shared_ptr<DocStore> DocStore::with_observer(std::shared_ptr<DocStore> store) {
    // The observer lives in the store's document: the raw pointer outlives it.
    store->doc_.set_observer([tx = util::BroadcastSender<DocUpdate>(store->updates_),
                              changes = &store->changes_](std::span<const std::uint8_t> update,
                                                          std::string_view origin) {
        changes->fetch_add(1);
        ++changes_on_this_thread;
        tx.send(DocUpdate{std::vector<std::uint8_t>(update.begin(), update.end()),
                          util::utf8_lossy(origin)});
    });
    return store;
}

std::expected<void, util::Error> DocStore::apply_update(std::span<const std::uint8_t> update,
                                                        std::string_view origin) {
    return apply_decoded(ydoc::decode_update(update), origin);
}

std::expected<void, util::Error> DocStore::apply_document(std::span<const std::uint8_t> bytes,
                                                          std::string_view origin) {
    return apply_decoded(ydoc::decode_document(bytes), origin);
}

std::expected<DocStore::Restored, util::Error>
DocStore::restore_document(std::span<const std::uint8_t> bytes, std::string_view origin) {
    auto decoded = ydoc::decode_document(bytes);
    if (!decoded) {
        return std::unexpected(util::Error(unreadable_update_text, decoded.error().message));
    }
    const auto keys = [](const ydoc::ReadTxn& txn, std::string_view map) {
        std::set<std::string> out;
        for (auto& entry : txn.entries(map)) {
            out.insert(std::move(entry.first));
        }
        return out;
    };
    // Counted within the write: nothing else changes the maps in between.
    return doc_.write(origin, [&](ydoc::WriteTxn& txn) -> std::expected<Restored, util::Error> {
        const auto people = keys(txn, "people");
        const auto programs = keys(txn, "programs");
        const auto assignments = keys(txn, "assignments");
        if (auto applied = txn.apply(std::move(*decoded)); !applied) {
            return std::unexpected(util::Error(applied.error().message));
        }
        const auto added = [&](std::string_view map, const std::set<std::string>& before) {
            std::size_t n = 0;
            for (const auto& key : keys(txn, map)) {
                n += before.contains(key) ? 0 : 1;
            }
            return n;
        };
        return Restored{.people = added("people", people),
                        .programs = added("programs", programs),
                        .assignments = added("assignments", assignments)};
    });
}

std::expected<void, util::Error>
DocStore::apply_decoded(std::expected<ydoc::DecodedUpdate, ydoc::Error> decoded,
                        std::string_view origin) {
    if (!decoded) {
        return std::unexpected(util::Error(unreadable_update_text, decoded.error().message));
    }
    auto applied =
        doc_.write(origin, [&](ydoc::WriteTxn& txn) { return txn.apply(std::move(*decoded)); });
    if (!applied) {
        return std::unexpected(util::Error(applied.error().message));
    }
    return {};
}

std::expected<bool, util::Error> DocStore::merge_update(std::span<const std::uint8_t> update,
                                                        std::string_view origin) {
    const std::uint64_t before = changes_on_this_thread;
    if (auto applied = apply_update(update, origin); !applied) {
        return std::unexpected(applied.error());
    }
    return changes_on_this_thread != before;
}

std::vector<std::uint8_t> DocStore::encode_state() const {
    return doc_.read([](const ydoc::ReadTxn& txn) { return txn.encode_state_as_update(); });
}

std::expected<std::vector<std::uint8_t>, util::Error> DocStore::save_locked() {
    // Counted before encoding, so the state written holds at least these.
    const std::uint64_t changes = changes_.load();
    std::vector<std::uint8_t> bytes = encode_state();
    auto written = config::atomic_write(path_, bytes);
    {
        std::lock_guard lock(save_error_mutex_);
        if (written) {
            saved_changes_.store(changes);
            save_error_.reset();
        } else {
            save_error_ = written.error().message;
        }
    }
    if (!written) {
        return std::unexpected(written.error());
    }
    return bytes;
}

std::optional<std::string> DocStore::save_error() const {
    std::lock_guard lock(save_error_mutex_);
    return save_error_;
}

std::expected<void, util::Error> DocStore::save() {
    std::lock_guard lock(save_mutex_);
    auto saved = save_locked();
    if (!saved) {
        return std::unexpected(saved.error());
    }
    return {};
}

JsonMap DocStore::read_map(std::string_view map) const {
    return doc_.read([&](const ydoc::ReadTxn& txn) {
        JsonMap out;
        for (auto& [key, value] : txn.entries(map)) {
            out.emplace(std::move(key), any_to_json(value));
        }
        return out;
    });
}

std::optional<nlohmann::json> DocStore::get(std::string_view map, std::string_view key) const {
    return doc_.read([&](const ydoc::ReadTxn& txn) -> std::optional<nlohmann::json> {
        auto v = txn.get(map, key);
        if (!v) {
            return std::nullopt;
        }
        return any_to_json(*v);
    });
}

void DocStore::write_entries(std::string_view map, JsonEntries entries, std::string_view origin) {
    if (entries.empty()) {
        return;
    }
    transact(origin, [&](DocTxn& txn) { txn.write_entries(map, std::move(entries)); });
}

std::string DocStore::language() const {
    auto v = get("settings", "language");
    if (v && v->is_string()) {
        return v->get<std::string>();
    }
    return "F";
}

} // namespace docstore
