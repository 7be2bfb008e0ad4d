#include "docstore/doc_store.hpp"

#include "util/sys_error.hpp"

#include "util/regular_file.hpp"

#include "config/atomic_write.hpp"
#include "docstore/json_any.hpp"
#include "docstore/merge3.hpp"
#include "util/time.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <set>
#include <tuple>
#include <utf8proc.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace docstore {

using nlohmann::json;

namespace {

// The commits that changed a store's document on this thread: the observer
// runs inside the commit, on the writing thread, so a writer learns whether
// its own transaction changed anything, whatever other threads commit.
thread_local std::uint64_t changes_on_this_thread = 0;

// What the update being applied on this thread holds, for the commit's key
// changes: whether its writer had seen a write of ours.
thread_local const DocStore::StateVector* applying_holds = nullptr;

struct Applying {
    DocStore::StateVector sv;
    explicit Applying(const ydoc::DecodedUpdate& u) : sv(ydoc::update_state_vector(u)) {
        applying_holds = &sv;
    }
    ~Applying() { applying_holds = nullptr; }
};

bool sv_holds(const DocStore::StateVector& sv, ydoc::ItemId id) {
    for (const auto& [client, end] : sv)
        if (client == id.client)
            return end > id.clock;
    return false;
}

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
    for (const auto& n : notices) {
        json j = {{"kind", n.kind},   {"map", n.map},   {"key", n.key},
                  {"field", n.field}, {"kept", n.kept}, {"at", n.at}};
        if (n.side)
            j["side"] = *n.side;
        if (n.other_key)
            j["otherKey"] = *n.other_key;
        out.push_back(std::move(j));
    }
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
    with_observer(store)->sweep_notices();
    return store;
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
    store->doc_.set_key_observer([self](std::vector<ydoc::KeyChange>& changes,
                                        std::string_view origin) {
        std::lock_guard lock(self->pending_mutex_);
        self->pending_.push_back({std::string(origin), std::move(changes),
                                  applying_holds ? std::optional(*applying_holds) : std::nullopt});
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
    Applying applying(*decoded);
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
    Applying applying(*decoded);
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

namespace {

// Merge notices stay in the document this long, then any computer removes them.
constexpr std::int64_t merges_kept_ms = std::int64_t{60} * 24 * 3600 * 1000;

// The same on every computer and every build: both sides of a merge name a
// notice alike, so that their two writes of it are one entry.
std::string notice_key(std::initializer_list<std::string_view> parts) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::string_view part : parts) {
        for (unsigned char ch : part) {
            h ^= ch;
            h *= 1099511628211ull;
        }
        h ^= 0xff;
        h *= 1099511628211ull;
    }
    static const char* digits = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4)
        out[static_cast<std::size_t>(i)] = digits[h & 15];
    return out;
}

std::string id_text(ydoc::ItemId id) {
    return std::to_string(id.client) + ":" + std::to_string(id.clock);
}

// The value at a dotted path; a list where a part names no element stands
// for all of it. None: absent (null reads as absent).
std::optional<json> at_path(const json& value, const std::string& path) {
    const json* cur = &value;
    std::size_t from = 0;
    while (!path.empty() && from <= path.size()) {
        const std::size_t dot = std::min(path.find('.', from), path.size());
        const std::string part = path.substr(from, dot - from);
        from = dot + 1;
        if (cur->is_object()) {
            auto f = cur->find(part);
            if (f == cur->end() || f->is_null())
                return std::nullopt;
            cur = &*f;
        } else if (const auto eq = part.find('='); cur->is_array() && eq != std::string::npos) {
            // An element named by its identity: "id=<id>", "n=<number>".
            const std::string name = part.substr(0, eq), want = part.substr(eq + 1);
            auto f = std::find_if(cur->begin(), cur->end(), [&](const json& e) {
                auto m = e.is_object() ? e.find(name) : e.end();
                return e.is_object() && m != e.end() &&
                       (m->is_string() ? m->get<std::string>() == want : m->dump() == want);
            });
            if (f == cur->end())
                return std::nullopt;
            cur = &*f;
        } else if (cur->is_array() && !part.empty() &&
                   part.find_first_not_of("0123456789") == std::string::npos &&
                   std::stoull(part) < cur->size()) {
            cur = &(*cur)[std::stoull(part)];
        } else {
            break;
        }
        if (dot == path.size())
            break;
    }
    if (cur->is_null())
        return std::nullopt;
    return *cur;
}

bool same_at(const json& a, const json& b, const std::string& path) {
    auto x = at_path(a, path), y = at_path(b, path);
    return x && y ? json_equal(*x, *y) : !x && !y;
}

json clients_json(const std::set<std::uint64_t>& clients) {
    json out = json::array();
    for (std::uint64_t c : clients)
        out.push_back(c);
    return out;
}

std::set<std::uint64_t> clients_of(const json& notice, const char* field) {
    std::set<std::uint64_t> out;
    if (auto f = notice.find(field); f != notice.end() && f->is_array())
        for (const json& c : *f)
            // Read back from the document, a large id is a float.
            if (c.is_number() && c.get<double>() >= 0)
                out.insert(static_cast<std::uint64_t>(c.get<double>()));
    return out;
}

// Two notices of one key joined: who was concerned on either side.
json joined(json a, const json& b) {
    for (const char* field : {"dropped", "deletedBy", "editedBy"}) {
        auto x = clients_of(a, field), y = clients_of(b, field);
        if (y.empty() && !a.contains(field))
            continue;
        x.insert(y.begin(), y.end());
        a[field] = clients_json(x);
    }
    return a;
}

std::string trimmed_lower(const json& v, const char* field) {
    std::string s = v.is_object() && v.contains(field) && (*v.find(field)).is_string()
                        ? v[field].get<std::string>()
                        : std::string();
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    s = s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
    utf8proc_uint8_t* folded = nullptr;
    const auto n = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
        static_cast<utf8proc_ssize_t>(s.size()), &folded,
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
    if (n < 0)
        return s;
    std::string out(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(n));
    std::free(folded);
    return out;
}

// The new fields of a conflict where the merge gives them; else what the
// kept value says.
template <typename C> bool mine_dropped(const C& c, const json& mine) {
    if constexpr (requires { c.dropped; })
        return c.dropped == std::remove_cvref_t<decltype(c.dropped)>::Mine;
    else {
        auto m = at_path(mine, c.field);
        return !(m ? json_equal(*m, c.kept) : c.kept.is_null());
    }
}

template <typename C> bool is_removal(const C& c) {
    if constexpr (requires { c.removal; })
        return c.removal;
    else
        return false;
}

} // namespace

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

std::optional<json> DocStore::value_known(const ydoc::ReadTxn& txn, const std::string& map,
                                          const std::string& key, ydoc::ItemId id) {
    const auto& chain = journal_.chain(map, key);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (it->id == id)
            return it->value;
    if (JournalEntry* e = journal_.find(map, key)) {
        for (const auto& w : e->ours)
            if (w.id == id && !e->deleted)
                return w.value;
        if (e->base_id == std::optional(id) && e->base)
            return e->base;
    }
    if (txn.item_of(map, key) == std::optional(id))
        if (auto v = txn.get(map, key))
            return any_to_json(*v);
    return std::nullopt;
}

bool DocStore::descends(const ydoc::ReadTxn& txn, ydoc::ItemId later, ydoc::ItemId earlier) {
    if (txn.saw(later, earlier))
        return true;
    if (!journal_.has_merge_parents() || !txn.holds(later) || !txn.holds(earlier))
        return false;
    // Through the writes each was made onto and the ones a merge took in.
    std::vector<ydoc::ItemId> todo{later};
    std::set<std::pair<std::uint64_t, std::uint64_t>> met;
    while (!todo.empty() && met.size() < 200000) {
        const ydoc::ItemId id = todo.back();
        todo.pop_back();
        if (!met.insert({id.client, id.clock}).second)
            continue;
        if (id == earlier)
            return true;
        if (const auto* parents = journal_.merge_parents(id))
            todo.insert(todo.end(), parents->begin(), parents->end());
        if (auto origin = txn.origin_of(id))
            todo.push_back(*origin);
    }
    return false;
}

DocStore::Base DocStore::find_base(const ydoc::ReadTxn& txn, const std::string& map,
                                   const std::string& key, ydoc::ItemId a, ydoc::ItemId b) {
    // The newest value that both writes descend from.
    Base best;
    auto consider = [&](ydoc::ItemId id, const json& value) {
        if ((!best.id || descends(txn, id, *best.id)) && descends(txn, a, id) &&
            descends(txn, b, id)) {
            best.id = id;
            best.value = value;
        }
    };
    for (const auto& l : journal_.chain(map, key))
        consider(l.id, l.value);
    if (JournalEntry* e = journal_.find(map, key)) {
        if (e->base_id && e->base)
            consider(*e->base_id, *e->base);
        if (!e->deleted)
            for (const auto& w : e->ours)
                consider(w.id, w.value);
    }
    // The newest common ancestor itself, through every write: when it is
    // newer than what is known here, its value went by on another computer
    // only (replaced before it came here), and that computer merges.
    const auto up = [&](ydoc::ItemId id, auto& out) {
        if (const auto* parents = journal_.merge_parents(id))
            out.insert(out.end(), parents->begin(), parents->end());
        if (auto origin = txn.origin_of(id))
            out.push_back(*origin);
    };
    constexpr std::size_t walk_bound = 100000;
    std::set<std::pair<std::uint64_t, std::uint64_t>> above_a;
    std::vector<ydoc::ItemId> todo{a};
    while (!todo.empty() && above_a.size() < walk_bound) {
        const ydoc::ItemId id = todo.back();
        todo.pop_back();
        if (above_a.insert({id.client, id.clock}).second)
            up(id, todo);
    }
    std::deque<ydoc::ItemId> queue{b};
    std::set<std::pair<std::uint64_t, std::uint64_t>> met;
    while (!queue.empty() && met.size() < walk_bound) {
        const ydoc::ItemId id = queue.front();
        queue.pop_front();
        if (!met.insert({id.client, id.clock}).second)
            continue;
        if (above_a.contains({id.client, id.clock})) {
            if (!best.id || (!(id == *best.id) && descends(txn, id, *best.id))) {
                if (auto v = value_known(txn, map, key, id)) {
                    best.id = id;
                    best.value = std::move(v);
                } else {
                    best.unknown = true;
                }
            }
            break;
        }
        up(id, queue);
    }
    return best;
}

std::optional<std::pair<ydoc::ItemId, json>>
DocStore::carrier(const ydoc::ReadTxn& txn, const std::string& map, const std::string& key,
                  const std::vector<ydoc::ItemId>& from, const json& value,
                  std::optional<ydoc::ItemId> base, const Alike& alike) {
    // Up from writes whose value never came here, to the nearest one known
    // that holds `value`; none when a known one in between differs.
    std::deque<ydoc::ItemId> queue(from.begin(), from.end());
    std::set<std::pair<std::uint64_t, std::uint64_t>> met;
    while (!queue.empty() && met.size() < 100000) {
        const ydoc::ItemId id = queue.front();
        queue.pop_front();
        if (!met.insert({id.client, id.clock}).second || (base && id == *base))
            continue;
        if (auto v = value_known(txn, map, key, id)) {
            if (alike(value, *v))
                return std::pair(id, std::move(*v));
            continue;
        }
        if (auto origin = txn.origin_of(id))
            queue.push_back(*origin);
        if (const auto* parents = journal_.merge_parents(id))
            queue.insert(queue.end(), parents->begin(), parents->end());
    }
    return std::nullopt;
}

ydoc::ItemId DocStore::changer(const ydoc::ReadTxn& txn, const std::string& map,
                               const std::string& key, ydoc::ItemId tip, const json& tip_value,
                               std::optional<ydoc::ItemId> base, const Alike& alike) {
    // Back from the tip while the field keeps its value: the write that gave
    // it is the one whose value was kept or dropped. A merge gives no value of
    // its own: it took it from the write it was made onto or from one it took
    // in (the first of these when their values never came here).
    ydoc::ItemId id = tip;
    json value = tip_value;
    for (int steps = 0; steps < 100000 && !(base && id == *base); ++steps) {
        auto origin = txn.origin_of(id);
        std::optional<json> before;
        if (origin)
            before = value_known(txn, map, key, *origin);
        if (before && alike(value, *before)) {
            id = *origin;
            value = std::move(*before);
            continue;
        }
        const auto* parents = journal_.merge_parents(id);
        if (!parents || parents->empty()) {
            if (!before && origin)
                if (auto found = carrier(txn, map, key, {*origin}, value, base, alike)) {
                    id = found->first;
                    value = std::move(found->second);
                    continue;
                }
            return id;
        }
        std::optional<ydoc::ItemId> next;
        for (ydoc::ItemId p : *parents)
            if (auto pv = value_known(txn, map, key, p); pv && alike(value, *pv)) {
                next = p;
                value = std::move(*pv);
                break;
            }
        if (!next) {
            // Kept from its own side, whose value never came here; or taken
            // from a write taken in whose value never came here. Such a write
            // may itself be a merge or a whole-record save that only carried
            // the value: past it, a write that holds the value is where it
            // came from.
            std::vector<ydoc::ItemId> unknown;
            if (!before && origin)
                unknown.push_back(*origin);
            for (ydoc::ItemId p : *parents)
                if (!value_known(txn, map, key, p))
                    unknown.push_back(p);
            if (unknown.empty())
                return id;
            if (auto found = carrier(txn, map, key, unknown, value, base, alike)) {
                id = found->first;
                value = std::move(found->second);
                continue;
            }
            return unknown.front();
        }
        id = *next;
    }
    return id;
}

JsonEntries DocStore::conflict_notices(const ydoc::ReadTxn& txn, const std::string& map,
                                       const std::string& key, const Merged& merged,
                                       const Base& base, ydoc::ItemId mine_id, const json& mine,
                                       ydoc::ItemId theirs_id, const json& theirs) {
    JsonEntries out;
    const std::int64_t now = now_int();
    for (const auto& c : merged.conflicts) {
        const bool mine_lost = mine_dropped(c, mine);
        const ydoc::ItemId lost = mine_lost ? mine_id : theirs_id;
        const ydoc::ItemId won = mine_lost ? theirs_id : mine_id;
        const json& lost_value = mine_lost ? mine : theirs;
        const json& won_value = mine_lost ? theirs : mine;
        const auto field_alike = [&](const json& a, const json& b) {
            return same_at(a, b, c.field);
        };
        ydoc::ItemId lost_write = lost;
        json n = {{"map", map}, {"key", key}, {"field", c.field}, {"kept", c.kept}, {"at", now}};
        if (is_removal(c)) {
            // The write that removed the element, and the one that edited it.
            const auto list = [&](const json& v) {
                auto l = at_path(v, c.field);
                return l && l->is_array() ? *l : json::array();
            };
            const auto same_element = [](const json& a, const json& b) {
                for (const char* id : {"id", "n"})
                    if (a.is_object() && b.is_object() && a.contains(id) && b.contains(id))
                        return json_equal(a[id], b[id]);
                return json_equal(a, b);
            };
            const auto holds = [&](const json& l, const json& e) {
                return std::any_of(l.begin(), l.end(),
                                   [&](const json& x) { return same_element(x, e); });
            };
            std::vector<json> removed;
            const json kept_list = list(lost_value);
            for (const json& e : base.value ? list(*base.value) : json::array())
                if (!holds(kept_list, e))
                    removed.push_back(e);
            const auto has_removed = [&](const json& v) {
                const json l = list(v);
                return std::any_of(removed.begin(), removed.end(),
                                   [&](const json& e) { return holds(l, e); });
            };
            lost_write = removed.empty()
                             ? changer(txn, map, key, lost, lost_value, base.id, field_alike)
                             : changer(txn, map, key, lost, lost_value, base.id,
                                       [&](const json& a, const json& b) {
                                           return has_removed(a) == has_removed(b);
                                       });
            const std::set<std::uint64_t> lost_by = {lost_write.client};
            const std::set<std::uint64_t> won_by = {
                changer(txn, map, key, won, won_value, base.id, [&](const json& a, const json& b) {
                    return holds(list(a), c.kept) == holds(list(b), c.kept);
                }).client};
            std::set<std::uint64_t> all = lost_by;
            all.insert(won_by.begin(), won_by.end());
            n["kind"] = "deleted";
            n["deletedBy"] = clients_json(lost_by);
            n["editedBy"] = clients_json(won_by);
            n["dropped"] = clients_json(all);
            out.emplace_back(notice_key({"deleted", map, key, c.field, id_text(lost_write)}),
                             std::move(n));
        } else {
            lost_write = changer(txn, map, key, lost, lost_value, base.id, field_alike);
            n["kind"] = "field";
            n["dropped"] = clients_json({lost_write.client});
            out.emplace_back(notice_key({"field", map, key, c.field, id_text(lost_write)}),
                             std::move(n));
        }
    }
    return out;
}

bool DocStore::write_merge(const std::string& map, const std::string& key,
                           std::optional<ydoc::ItemId> onto, const std::optional<json>& value,
                           JsonEntries notices, std::optional<ydoc::ItemId> parent,
                           bool revive) {
    if (!value && notices.empty())
        return true;
    std::optional<ydoc::ItemId> merged;
    // Written onto the value it was merged with, or not at all: a commit in
    // between is followed by another check.
    const bool written = doc_.write("merge", [&](ydoc::WriteTxn& txn) {
        if (onto && (revive ? txn.item_of(map, key) || txn.last_item_of(map, key) != onto
                            : txn.item_of(map, key) != onto))
            return false;
        if (value) {
            txn.set(map, key, json_to_any(*value));
            merged = txn.item_of(map, key);
        }
        if (merged && parent) {
            // Every computer learns that the merge holds the beaten write, so
            // that a later merge with it finds the right base.
            json n = {
                {"kind", "merged"},
                {"map", map},
                {"key", key},
                {"at", now_int()},
                {"item", {{"client", merged->client}, {"clock", merged->clock}}},
                {"parents", json::array({{{"client", parent->client}, {"clock", parent->clock}}})}};
            notices.emplace_back(notice_key({"merged", id_text(*merged)}), std::move(n));
        }
        for (const auto& [k, n] : notices) {
            json v = n;
            if (auto old = txn.get("merges", k)) {
                json had = any_to_json(*old);
                v = joined(had, n);
                if (json_equal(v, had))
                    continue;
            }
            txn.ensure_map("merges");
            txn.set("merges", k, json_to_any(v));
        }
        return true;
    });
    if (written && merged && parent) {
        journal_.add_merge_parents(*merged, {*parent}, now_int());
    }
    return written;
}

void DocStore::learn_merge(const json& n) {
    if (!n.is_object() || n.value("kind", "") != "merged" || !n.contains("item") ||
        !n.contains("parents") || !n["parents"].is_array())
        return;
    const auto id_of = [](const json& j) -> std::optional<ydoc::ItemId> {
        if (!j.is_object() || !j.contains("client") || !j.contains("clock") ||
            !j["client"].is_number() || !j["clock"].is_number())
            return std::nullopt;
        return ydoc::ItemId{static_cast<std::uint64_t>(j["client"].get<double>()),
                            static_cast<std::uint64_t>(j["clock"].get<double>())};
    };
    auto item = id_of(n["item"]);
    std::vector<ydoc::ItemId> parents;
    for (const json& p : n["parents"])
        if (auto id = id_of(p))
            parents.push_back(*id);
    if (!item || parents.empty() || journal_.merge_parents(*item))
        return;
    const std::int64_t at =
        n.contains("at") && n["at"].is_number() ? n["at"].get<std::int64_t>() : now_int();
    journal_.add_merge_parents(*item, parents, at);
}

void DocStore::process_changes() {
    std::lock_guard journal_lock(journal_mutex_);
    // The merges' own commits come back here: the loop ends once none waits.
    for (int round = 0; round < 64; ++round) {
        std::vector<PendingChanges> batch;
        {
            std::lock_guard lock(pending_mutex_);
            batch.swap(pending_);
        }
        if (batch.empty())
            return;
        using MapKey = std::pair<std::string, std::string>;
        std::set<MapKey> touched;
        std::map<MapKey, std::vector<ydoc::ItemId>> beaten; // remote writes ours won over
        std::vector<std::pair<MapKey, ydoc::ItemId>> revived;
        std::vector<Newcomer> newcomers;
        std::vector<const ydoc::KeyChange*> notices_seen;
        const std::int64_t now = now_int();
        (void)journal_.note_own_client(doc_.client_id(), now);
        for (auto& [origin, changes, holds] : batch) {
            const bool local = is_local_origin(origin);
            for (auto& c : changes) {
                if (c.map == "merges") {
                    notices_seen.push_back(&c);
                    continue;
                }
                const MapKey mk(c.map, c.key);
                // Every value met here, with what replaced it: the bases of
                // writes made elsewhere onto them.
                for (const auto& w : c.written)
                    if (w.value)
                        journal_.add_link(c.map, c.key,
                                          {w.id, w.origin, any_to_json(*w.value),
                                           c.item != std::optional(w.id) ? c.item : std::nullopt});
                if (c.old_item && c.old_value && c.old_item != c.item)
                    journal_.add_link(
                        c.map, c.key,
                        {*c.old_item, std::nullopt, any_to_json(*c.old_value), c.item});
                if (local) {
                    for (const auto& w : c.written)
                        (void)journal_.note_own_client(w.id.client, now);
                    if (!c.written.empty() && c.written.back().value) {
                        // The base is the value the first write of this
                        // transaction was made onto.
                        const auto& first = c.written.front();
                        std::optional<json> base;
                        if (first.origin)
                            base = doc_.read([&](const ydoc::ReadTxn& txn) {
                                return value_known(txn, c.map, c.key, *first.origin);
                            });
                        journal_.record(c.map, c.key, std::move(base), first.origin,
                                        any_to_json(*c.written.back().value), c.written.back().id,
                                        now);
                        journal_.seal_deletions(c.written.back().id);
                    } else if (!c.item && c.old_item) {
                        std::optional<json> old;
                        if (c.old_value)
                            old = any_to_json(*c.old_value);
                        journal_.record_delete(c.map, c.key, *c.old_item, std::move(old), now,
                                               doc_.client_id());
                    }
                } else if (JournalEntry* e = journal_.find(c.map, c.key); e && c.item) {
                    if (e->deleted) {
                        revived.emplace_back(mk, *c.item);
                    } else if (std::any_of(e->ours.begin(), e->ours.end(),
                                           [&](auto& w) { return w.id == *c.item; })) {
                        for (const auto& w : c.written)
                            if (w.value && w.id != *c.item)
                                beaten[mk].push_back(w.id);
                    }
                }
                if (!local && c.map == "people" && c.item && !c.old_item && !c.written.empty() &&
                    !c.written.front().origin)
                    newcomers.emplace_back(c.key, *c.item, holds);
                touched.insert(mk);
            }
        }
        // What merges took in, first: the bases below depend on it.
        for (const ydoc::KeyChange* c : notices_seen)
            for (const auto& w : c->written)
                if (w.value)
                    learn_merge(any_to_json(*w.value));
        for (const auto& [map, key] : touched)
            if (JournalEntry* e = journal_.find(map, key); e && !e->deleted)
                check_entry(map, key);
        for (const auto& [mk, lost] : beaten)
            merge_beaten(mk.first, mk.second, lost);
        for (const auto& [mk, item] : revived)
            tell_revival(mk.first, mk.second, item);
        if (!newcomers.empty())
            check_doubles(newcomers);
        if (!notices_seen.empty())
            read_notices(notices_seen, now);
    }
}

void DocStore::check_entry(const std::string& map, const std::string& key, bool force) {
    const JournalEntry& e = *journal_.find(map, key);
    const ydoc::ItemId latest = e.ours.back().id;
    enum class Verdict { Keep, Retire, Merge, Revive };
    Base base;
    json theirs;
    json mine = e.mine;
    ydoc::ItemId current{};
    Merged merged;
    JsonEntries notices;
    Verdict verdict = doc_.read([&](const ydoc::ReadTxn& txn) {
        auto cur = txn.item_of(map, key);
        if (!cur) {
            // Deleted. When the deleted value held ours, the deletion was
            // made knowing it; else the deleting computer never saw our write,
            // yet its deletion came out on top of it: the record comes back.
            auto last = txn.last_item_of(map, key);
            if (!last || descends(txn, *last, latest))
                return Verdict::Retire;
            current = *last;
            return Verdict::Revive;
        }
        current = *cur;
        for (const auto& w : e.ours)
            if (w.id == *cur)
                return Verdict::Keep;
        if (descends(txn, *cur, latest))
            return Verdict::Retire; // a later write made knowing ours
        auto v = txn.get(map, key);
        if (!v)
            return Verdict::Retire;
        theirs = any_to_json(*v);
        // Ours lost to a concurrent write: merged against the newest value
        // that both descend from; none only where the key held nothing.
        base = find_base(txn, map, key, latest, *cur);
        // The newest common value went by elsewhere only: a computer that
        // held it merges with it. Against an older value, a change made in
        // between would count as the other side's and come back.
        if (base.unknown && !force)
            return Verdict::Keep;
        merged = merge3(map, base.value, mine, theirs, e.at);
        notices = conflict_notices(txn, map, key, merged, base, latest, mine, current, theirs);
        return Verdict::Merge;
    });
    if (verdict == Verdict::Keep)
        return;
    if (verdict == Verdict::Retire) {
        journal_.retire(map, key);
        return;
    }
    if (verdict == Verdict::Revive) {
        // Told here; the deleting computer, which still holds its deletion
        // when this comes, adds itself to the same notice.
        json n = {{"kind", "deleted"},
                  {"map", map},
                  {"key", key},
                  {"field", ""},
                  {"kept", mine},
                  {"at", now_int()},
                  {"deletedBy", json::array()},
                  {"editedBy", clients_json({latest.client})},
                  {"dropped", clients_json({latest.client})}};
        if (write_merge(map, key, current, mine,
                        {{notice_key({"deleted", map, key, "", id_text(current)}), std::move(n)}},
                        std::nullopt, true))
            journal_.retire(map, key);
        return;
    }
    std::optional<json> value;
    if (!json_equal(merged.value, theirs))
        value = merged.value;
    if (!write_merge(map, key, current, value, std::move(notices), latest))
        return;
    journal_.retire(map, key);
}

void DocStore::merge_beaten(const std::string& map, const std::string& key,
                            const std::vector<ydoc::ItemId>& lost) {
    // Ours won over writes that did not see it: their changes go into ours
    // here, as the other side may hold no journal to merge them with.
    JournalEntry* e = journal_.find(map, key);
    if (!e || e->deleted)
        return;
    const std::int64_t at = e->at;
    for (ydoc::ItemId l : lost) {
        ydoc::ItemId current{};
        std::optional<json> value;
        JsonEntries notices;
        const bool merge = doc_.read([&](const ydoc::ReadTxn& txn) {
            auto cur = txn.item_of(map, key);
            auto v = txn.get(map, key);
            if (!cur || !v || descends(txn, *cur, l) || descends(txn, l, *cur))
                return false;
            // Only the newest of the beaten writes: it holds the others.
            for (ydoc::ItemId other : lost)
                if (other != l && descends(txn, other, l))
                    return false;
            auto theirs = value_known(txn, map, key, l);
            if (!theirs)
                return false;
            current = *cur;
            json mine = any_to_json(*v);
            Base base = find_base(txn, map, key, *cur, l);
            if (base.unknown)
                return false;
            Merged merged = merge3(map, base.value, mine, *theirs, at);
            if (!json_equal(merged.value, mine))
                value = merged.value;
            notices = conflict_notices(txn, map, key, merged, base, *cur, mine, l, *theirs);
            return true;
        });
        if (merge)
            write_merge(map, key, current, value, std::move(notices), l);
    }
}

void DocStore::tell_revival(const std::string& map, const std::string& key, ydoc::ItemId item) {
    // Deleted here, written elsewhere meanwhile: the record lives on with the
    // edit, and both computers are told.
    JournalEntry* e = journal_.find(map, key);
    if (!e || !e->deleted)
        return;
    const ydoc::ItemId gone = e->ours.back().id;
    const std::uint64_t deleter = e->deleted_by;
    std::optional<json> kept;
    std::set<std::uint64_t> editors;
    doc_.read([&](const ydoc::ReadTxn& txn) {
        if (auto v = txn.get(map, key))
            kept = any_to_json(*v);
        // The writes that brought it back, down to the deleted value.
        for (std::optional<ydoc::ItemId> id = item; id && !(*id == gone) && editors.size() < 64;
             id = txn.origin_of(*id))
            editors.insert(id->client);
    });
    journal_.retire(map, key);
    if (!kept)
        return;
    std::set<std::uint64_t> all = editors;
    all.insert(deleter);
    json n = {{"kind", "deleted"},
              {"map", map},
              {"key", key},
              {"field", ""},
              {"kept", *kept},
              {"at", now_int()},
              {"deletedBy", clients_json({deleter})},
              {"editedBy", clients_json(editors)},
              {"dropped", clients_json(all)}};
    write_merge(map, key, std::nullopt, std::nullopt,
                {{notice_key({"deleted", map, key, "", id_text(gone)}), std::move(n)}});
}

void DocStore::check_doubles(const std::vector<Newcomer>& newcomers) {
    // People created here and not yet seen by the others, by name: one pass
    // over the journal, however many people arrive at once (a whole import).
    std::multimap<std::pair<std::string, std::string>, const JournalEntry*> ours;
    for (const JournalEntry* e : journal_.entries())
        if (e->map == "people" && !e->base && !e->base_id && !e->deleted)
            ours.emplace(
                std::pair(trimmed_lower(e->mine, "firstName"), trimmed_lower(e->mine, "lastName")),
                e);
    if (ours.empty())
        return;
    JsonEntries notices;
    for (const auto& [key, item, holds] : newcomers) {
        // A person created elsewhere while this computer created the same one.
        std::optional<json> theirs =
            doc_.read([&](const ydoc::ReadTxn& txn) -> std::optional<json> {
                if (txn.item_of("people", key) != std::optional(item))
                    return std::nullopt;
                auto v = txn.get("people", key);
                return v ? std::optional(any_to_json(*v)) : std::nullopt;
            });
        if (!theirs)
            continue;
        const std::pair name(trimmed_lower(*theirs, "firstName"),
                             trimmed_lower(*theirs, "lastName"));
        if (name.first.empty() && name.second.empty())
            continue;
        for (auto [it, end] = ours.equal_range(name); it != end; ++it) {
            const JournalEntry* e = it->second;
            if (e->key == key)
                continue;
            // Made knowing ours: a deliberate second record of that name.
            if (holds && std::any_of(e->ours.begin(), e->ours.end(),
                                     [&](const JournalWrite& w) { return sv_holds(*holds, w.id); }))
                continue;
            const auto [a, b] = std::minmax(e->key, key);
            json n = {{"kind", "double"},
                      {"map", "people"},
                      {"key", a},
                      {"otherKey", b},
                      {"field", ""},
                      {"kept", nullptr},
                      {"at", now_int()},
                      {"dropped", clients_json({e->ours.front().id.client, item.client})}};
            notices.emplace_back(notice_key({"double", "people", a, b}), std::move(n));
        }
    }
    write_merge("people", "", std::nullopt, std::nullopt, std::move(notices));
}

void DocStore::read_notices(const std::vector<const ydoc::KeyChange*>& changes, std::int64_t now) {
    std::vector<std::pair<std::string, MergeNotice>> mine;
    JsonEntries rewrite;
    std::vector<std::string> expired;
    for (const ydoc::KeyChange* c : changes) {
        if (!c->item || !c->value) {
            journal_.forget_shown(c->key);
            continue;
        }
        json n = any_to_json(*c->value);
        // Two computers wrote the notice at once: both sides' people are told.
        json all = n;
        for (const auto& w : c->written)
            if (w.value && w.id != *c->item)
                all = joined(all, any_to_json(*w.value));
        if (!json_equal(all, n))
            rewrite.emplace_back(c->key, all);
        if (!n.is_object())
            continue;
        learn_merge(all);
        const std::int64_t at =
            n.contains("at") && n["at"].is_number() ? n["at"].get<std::int64_t>() : 0;
        if (at < now - merges_kept_ms) {
            expired.push_back(c->key);
            continue;
        }
        if (auto notice = notice_for(c->key, all))
            mine.push_back(std::move(*notice));
    }
    if (!rewrite.empty() || !expired.empty())
        doc_.write("merge", [&](ydoc::WriteTxn& txn) {
            for (auto& [k, v] : rewrite)
                txn.set("merges", k, json_to_any(v));
            for (auto& k : expired)
                txn.remove("merges", k);
        });
    if (!mine.empty())
        add_notices(std::move(mine));
}

std::optional<std::pair<std::string, MergeNotice>> DocStore::notice_for(const std::string& key,
                                                                        const json& n) {
    // Shown once, and only where one of this computer's writes was dropped.
    if (journal_.shown(key))
        return std::nullopt;
    {
        std::lock_guard lock(notice_mutex_);
        if (std::any_of(notices_.begin(), notices_.end(), [&](auto& n) { return n.first == key; }))
            return std::nullopt;
    }
    const auto own = [&](const char* field) {
        for (std::uint64_t c : clients_of(n, field))
            if (journal_.is_own_client(c))
                return true;
        return false;
    };
    if (!own("dropped"))
        return std::nullopt;
    std::pair<std::string, MergeNotice> kn;
    kn.first = key;
    MergeNotice& out = kn.second;
    out.kind = n.value("kind", "field");
    out.map = n.value("map", "");
    out.key = n.value("key", "");
    out.field = n.value("field", "");
    out.kept = n.contains("kept") ? n["kept"] : json(nullptr);
    out.at = n.contains("at") && n["at"].is_number() ? n["at"].get<std::int64_t>() : 0;
    if (out.kind == "deleted")
        out.side = own("deletedBy") ? "deleted-here" : "edited-here";
    if (out.kind == "double")
        out.other_key = n.value("otherKey", "");
    return kn;
}

void DocStore::sweep_notices() {
    // At the start: notices that arrived before a close and were not shown,
    // and the old ones to remove.
    std::lock_guard lock(journal_mutex_);
    const std::int64_t now = now_int();
    journal_.forget_before(now);
    std::vector<std::pair<std::string, json>> all;
    doc_.read([&](const ydoc::ReadTxn& txn) {
        for (auto& [k, v] : txn.entries("merges"))
            all.emplace_back(k, any_to_json(v));
    });
    std::vector<std::pair<std::string, MergeNotice>> mine;
    std::vector<std::string> expired;
    for (auto& [k, n] : all) {
        const std::int64_t at = n.is_object() && n.contains("at") && n["at"].is_number()
                                    ? n["at"].get<std::int64_t>()
                                    : 0;
        if (at < now - merges_kept_ms)
            expired.push_back(k);
        else if (n.is_object() && (learn_merge(n), true))
            if (auto notice = notice_for(k, n))
                mine.push_back(std::move(*notice));
    }
    if (!mine.empty())
        add_notices(std::move(mine));
    if (!expired.empty()) {
        AfterCommit after{*this};
        doc_.write("merge", [&](ydoc::WriteTxn& txn) {
            for (auto& k : expired)
                txn.remove("merges", k);
        });
    }
}

void DocStore::members_hold(const std::vector<StateVector>& members) {
    const auto holds = [](const StateVector& sv, ydoc::ItemId id) {
        auto f = std::find_if(sv.begin(), sv.end(), [&](auto& p) { return p.first == id.client; });
        return f != sv.end() && f->second > id.clock;
    };
    const auto held = [&](ydoc::ItemId id) {
        return std::all_of(members.begin(), members.end(),
                           [&](const StateVector& sv) { return holds(sv, id); });
    };
    // A write of ours that lost and waits for a computer that held the
    // newest common value to merge it (the current value's).
    const auto waiting = [&](const ydoc::ReadTxn& txn,
                             const JournalEntry& e) -> std::optional<ydoc::ItemId> {
        auto cur = txn.item_of(e.map, e.key);
        if (!cur || std::any_of(e.ours.begin(), e.ours.end(),
                                [&](const JournalWrite& w) { return w.id == *cur; }) ||
            descends(txn, *cur, e.ours.back().id))
            return std::nullopt;
        return cur;
    };
    {
        std::lock_guard lock(journal_mutex_);
        // Every member holding the current value holds ours too: the one
        // that wrote it did not merge (it had no journal of it, or did not
        // know that value either), so it is merged here with the newest
        // value known rather than lost.
        std::vector<JournalKey> stuck;
        doc_.read([&](const ydoc::ReadTxn& txn) {
            for (const JournalEntry* e : journal_.entries()) {
                if (e->deleted)
                    continue;
                auto cur = waiting(txn, *e);
                const ydoc::ItemId latest = e->ours.back().id;
                if (cur && std::all_of(members.begin(), members.end(), [&](const StateVector& sv) {
                        return !holds(sv, *cur) || holds(sv, latest);
                    }))
                    stuck.emplace_back(e->map, e->key);
            }
        });
        for (const auto& [map, key] : stuck)
            if (journal_.find(map, key))
                check_entry(map, key, true);
    }
    // The forced merges' own commits.
    after_commit();
    std::lock_guard lock(journal_mutex_);
    journal_.retire_if([&](const JournalEntry& e) {
        // A deletion is held once a later write of ours is.
        if (e.deleted)
            return e.seal && held(*e.seal);
        return held(e.ours.back().id) &&
               !doc_.read([&](const ydoc::ReadTxn& txn) { return waiting(txn, e).has_value(); });
    });
    // A key whose writes are not all held by its value has a branch not yet
    // merged: a merge with it may need any of its older values.
    const auto open = [&](const std::string& map, const std::string& key) {
        return doc_.read([&](const ydoc::ReadTxn& txn) {
            auto live = txn.item_of(map, key);
            for (const auto& l : journal_.chain(map, key))
                if (!live || !descends(txn, *live, l.id))
                    return true;
            return false;
        });
    };
    journal_.prune_chains(held, open);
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

void DocStore::add_notices(std::vector<std::pair<std::string, MergeNotice>> notices) {
    // Under the journal's lock: a notice counts as shown once the page has it.
    std::function<void(const std::vector<MergeNotice>&)> sink;
    std::vector<MergeNotice> out;
    {
        std::lock_guard lock(notice_mutex_);
        if (!notices_taken_ || !notice_sink_) {
            // Held until the page asks: it may not listen yet.
            for (auto& [k, n] : notices)
                if (std::none_of(notices_.begin(), notices_.end(),
                                 [&](auto& held) { return held.first == k; }))
                    notices_.emplace_back(std::move(k), std::move(n));
            return;
        }
        sink = notice_sink_;
    }
    for (auto& [k, n] : notices) {
        journal_.mark_shown(k, n.at);
        out.push_back(std::move(n));
    }
    sink(out);
}

std::vector<MergeNotice> DocStore::take_notices() {
    std::lock_guard journal_lock(journal_mutex_);
    std::lock_guard lock(notice_mutex_);
    notices_taken_ = true;
    std::vector<MergeNotice> out;
    for (auto& [k, n] : notices_) {
        journal_.mark_shown(k, n.at);
        out.push_back(std::move(n));
    }
    if (!notices_.empty())
        notices_.clear();
    return out;
}

std::string DocStore::language() const {
    auto v = get("settings", "language");
    if (v && v->is_string()) {
        return v->get<std::string>();
    }
    return "F";
}

} // namespace docstore
