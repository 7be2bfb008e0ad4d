#include "docstore/doc_store.hpp"

#include "util/sys_error.hpp"

#include "util/regular_file.hpp"

#include "config/atomic_write.hpp"
#include "docstore/json_any.hpp"
#include "docstore/merge3.hpp"
#include "util/time.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <set>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace docstore {

namespace {

// The commits that changed a store's document on this thread: the observer
// runs inside the commit, on the writing thread, so a writer learns whether
// its own transaction changed anything, whatever other threads commit.
thread_local std::uint64_t changes_on_this_thread = 0;

// Replaced values kept for the writes of a page that had not seen them yet.
constexpr std::size_t replaced_kept = 512;

std::int64_t now_int() {
    return static_cast<std::int64_t>(util::now_ms());
}

} // namespace

bool is_local_origin(std::string_view origin) {
    return origin == "renderer" || origin == "automation" || origin == "main" || origin == "merge";
}

nlohmann::json to_json(const std::vector<MergeNotice>& notices) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& n : notices)
        out.push_back(
            {{"map", n.map}, {"key", n.key}, {"field", n.field}, {"kept", n.kept}, {"at", n.at}});
    return out;
}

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
    : path_(std::move(path)), backup_dir_(std::move(backup_dir)),
      journal_file_(path_.parent_path() / journal_file_name) {}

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
    store->load_journal();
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
    DocStore* self = store.get();
    store->doc_.set_key_observer(
        [self](std::vector<ydoc::KeyChange>& changes, std::string_view origin) {
            std::lock_guard lock(self->pending_mutex_);
            self->pending_.emplace_back(std::string(origin), std::move(changes));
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
    AfterCommit after{*this};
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
    AfterCommit after{*this};
    auto applied =
        doc_.write(origin, [&](ydoc::WriteTxn& txn) { return txn.apply(std::move(*decoded)); });
    if (!applied) {
        return std::unexpected(util::Error(applied.error().message));
    }
    return {};
}

std::expected<DocStore::StateVector, util::Error>
DocStore::apply_copy(std::span<const std::uint8_t> update, std::string_view origin) {
    auto decoded = ydoc::decode_update(update);
    if (!decoded)
        return std::unexpected(util::Error(unreadable_update_text, decoded.error().message));
    StateVector sv = ydoc::update_state_vector(*decoded);
    if (auto applied = apply_decoded(std::move(decoded), origin); !applied)
        return std::unexpected(applied.error());
    return sv;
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
    // The journal first, so that the document on disk holds no write of ours
    // that the journal on disk lacks: the lines of what changed since the last
    // save, flushed. A journal that cannot be written holds no save back: the
    // document matters more, and the next save writes the journal whole.
    bool whole = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        JournalFile::Pending pending;
        {
            std::lock_guard lock(journal_mutex_);
            if (journal_needed_ && !journal_.empty() && !journal_needed_())
                journal_.retire_if([](const JournalEntry&) { return true; });
            pending = journal_file_.prepare(journal_, whole);
        }
        std::optional<util::Error> error;
        // Replaced: someone else's file stands there; written whole instead.
        if (journal_file_.write(pending, error) != JournalFile::Outcome::Replaced)
            break;
        whole = true;
    }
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

// ---- concurrent writes of one record ------------------------------------

void DocStore::load_journal() {
    WriteJournal journal = journal_file_.load();
    doc_.read([&](const ydoc::ReadTxn& txn) {
        journal.retire_if([&](const JournalEntry& e) { return !txn.holds(e.ours.back().id); });
    });
    journal_ = std::move(journal);
}

void DocStore::after_commit() noexcept {
    try {
        process_changes();
    } catch (...) {
        // A merge that fails leaves the document as the commit left it.
    }
}

void DocStore::process_changes() {
    std::lock_guard journal_lock(journal_mutex_);
    // The merges' own commits come back here: the loop ends once none waits.
    for (int round = 0; round < 64; ++round) {
        std::vector<std::pair<std::string, std::vector<ydoc::KeyChange>>> batch;
        {
            std::lock_guard lock(pending_mutex_);
            batch.swap(pending_);
        }
        if (batch.empty())
            return;
        std::set<std::pair<std::string, std::string>> touched;
        const std::int64_t now = now_int();
        for (auto& [origin, changes] : batch) {
            const bool local = is_local_origin(origin);
            for (auto& c : changes) {
                std::optional<nlohmann::json> old_value;
                if (c.old_value)
                    old_value = any_to_json(*c.old_value);
                if (c.old_item && old_value) {
                    replaced_.push_back({c.map, c.key, *c.old_item, *old_value});
                    if (replaced_.size() > replaced_kept)
                        replaced_.pop_front();
                    journal_.remember(c.map, c.key, *c.old_item, *old_value);
                }
                if (local) {
                    if (!c.written.empty() && c.written.back().value) {
                        // The base is the value the first write of this
                        // transaction was made onto.
                        const auto& first = c.written.front();
                        std::optional<nlohmann::json> base;
                        std::vector<JournalWrite> known;
                        for (const auto& r : replaced_)
                            if (r.map == c.map && r.key == c.key) {
                                known.push_back({r.id, r.value});
                                if (first.origin == r.id)
                                    base = r.value;
                            }
                        if (known.size() > WriteJournal::known_kept)
                            known.erase(known.begin(), known.end() - WriteJournal::known_kept);
                        if (first.origin && !base)
                            if (const JournalEntry* e = journal_.find(c.map, c.key))
                                for (auto& w : e->ours)
                                    if (w.id == *first.origin)
                                        base = w.value;
                        journal_.record(c.map, c.key, std::move(base), first.origin,
                                        any_to_json(*c.written.back().value), c.written.back().id,
                                        now, known);
                    } else if (!c.item) {
                        journal_.retire(c.map, c.key);
                    }
                }
                touched.emplace(c.map, c.key);
            }
        }
        for (const auto& [map, key] : touched)
            if (journal_.find(map, key))
                check_entry(map, key);
    }
}

void DocStore::check_entry(const std::string& map, const std::string& key) {
    const JournalEntry& e = *journal_.find(map, key);
    const ydoc::ItemId latest = e.ours.back().id;
    enum class Verdict { Keep, Retire, Merge };
    std::optional<nlohmann::json> base;
    nlohmann::json theirs;
    ydoc::ItemId current{};
    Verdict verdict = doc_.read([&](const ydoc::ReadTxn& txn) {
        auto cur = txn.item_of(map, key);
        if (!cur)
            return Verdict::Retire; // deleted: nothing to write onto
        current = *cur;
        for (const auto& w : e.ours)
            if (w.id == *cur)
                return Verdict::Keep;
        if (txn.saw(*cur, latest))
            return Verdict::Retire; // a later write made knowing ours
        // Ours lost to a concurrent write: merged against the newest value
        // that both descend from. When none is known, against nothing: what
        // either side holds is kept (a removal may come back, nothing is lost).
        base.reset();
        std::optional<ydoc::ItemId> best;
        auto consider = [&](const JournalWrite& k) {
            if ((!best || txn.saw(k.id, *best)) && txn.saw(*cur, k.id) && txn.saw(latest, k.id)) {
                best = k.id;
                base = k.value;
            }
        };
        for (const auto& k : e.known)
            consider(k);
        for (const auto& k : e.ours)
            consider(k);
        auto v = txn.get(map, key);
        if (!v)
            return Verdict::Retire;
        theirs = any_to_json(*v);
        return Verdict::Merge;
    });
    if (verdict == Verdict::Keep)
        return;
    if (verdict == Verdict::Retire) {
        journal_.retire(map, key);
        return;
    }
    Merged merged = merge3(map, base, e.mine, theirs, e.at);
    // Written onto the value it was merged with, or not at all: a commit in
    // between is followed by another check, so the entry stays until then.
    if (!json_equal(merged.value, theirs) && !doc_.write("merge", [&](ydoc::WriteTxn& txn) {
            if (txn.item_of(map, key) != std::optional(current))
                return false;
            txn.set(map, key, json_to_any(merged.value));
            return true;
        }))
        return;
    journal_.retire(map, key);
    if (!merged.conflicts.empty()) {
        std::vector<MergeNotice> notices;
        const std::int64_t now = now_int();
        for (auto& c : merged.conflicts)
            notices.push_back({map, key, std::move(c.field), std::move(c.kept), now});
        add_notices(std::move(notices));
    }
}

void DocStore::members_hold(const std::vector<StateVector>& members) {
    std::lock_guard lock(journal_mutex_);
    journal_.retire_if([&](const JournalEntry& e) {
        const ydoc::ItemId id = e.ours.back().id;
        for (const StateVector& sv : members) {
            auto f =
                std::find_if(sv.begin(), sv.end(), [&](auto& p) { return p.first == id.client; });
            if (f == sv.end() || f->second <= id.clock)
                return false;
        }
        return true;
    });
}

void DocStore::set_journal_needed(std::function<bool()> needed) {
    std::lock_guard lock(journal_mutex_);
    journal_needed_ = std::move(needed);
}

std::size_t DocStore::journal_size() const {
    std::lock_guard lock(journal_mutex_);
    return journal_.size();
}

void DocStore::set_notice_sink(std::function<void(const std::vector<MergeNotice>&)> sink) {
    std::lock_guard lock(notice_mutex_);
    notice_sink_ = std::move(sink);
}

void DocStore::add_notices(std::vector<MergeNotice> notices) {
    std::function<void(const std::vector<MergeNotice>&)> sink;
    {
        std::lock_guard lock(notice_mutex_);
        if (!notices_taken_ || !notice_sink_) {
            // Held until the page asks: it may not listen yet.
            for (auto& n : notices)
                notices_.push_back(std::move(n));
            return;
        }
        sink = notice_sink_;
    }
    sink(notices);
}

std::vector<MergeNotice> DocStore::take_notices() {
    std::lock_guard lock(notice_mutex_);
    notices_taken_ = true;
    return std::exchange(notices_, {});
}

std::string DocStore::language() const {
    auto v = get("settings", "language");
    if (v && v->is_string()) {
        return v->get<std::string>();
    }
    return "F";
}

} // namespace docstore
