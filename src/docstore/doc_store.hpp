#pragma once

#include "docstore/journal_file.hpp"
#include "docstore/merge3.hpp"
#include "docstore/write_journal.hpp"
#include "util/broadcast.hpp"
#include "util/error.hpp"
#include "ydoc/doc.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace docstore {

// One committed transaction: its update (encoding v1) and origin ("" for none).
struct DocUpdate {
    std::vector<std::uint8_t> update;
    std::string origin;
};

inline constexpr std::size_t update_capacity = 256;

// Far above any congregation's document: a bound, so that a file that never
// ends cannot fill the memory.
inline constexpr std::size_t max_document_size = std::size_t{1} << 30;

// The store's words when congregation.ydoc cannot be opened; the cause says
// why, in the user's language.
inline constexpr const char* unreadable_text = "document illisible";
// The store's words for bytes that do not decode as an update.
inline constexpr const char* unreadable_update_text = "mise à jour illisible";
inline constexpr const char* undecodable_text =
    "son contenu n’est pas un document complet (fichier vide, tronqué ou abîmé)";

// Whether `name` is a name the backups get: "congregation-" then the date as
// digits in the shape 0000-00-00-00-00, then ".ydoc", byte for byte.
bool is_backup_name(std::string_view name);

// The newest backup of `backup_dir` (by the date in its name) that reads as
// a document file (ydoc::decode_document); none when no backup does.
std::optional<std::filesystem::path> newest_good_backup(const std::filesystem::path& backup_dir);

// A root map read as JSON, ascending byte order of key.
using JsonMap = std::map<std::string, nlohmann::json>;
using JsonEntries = std::vector<std::pair<std::string, nlohmann::json>>;

// Read and write access to the root maps inside one write transaction.
class DocTxn {
  public:
    explicit DocTxn(ydoc::WriteTxn& txn) : txn_(txn) {}

    JsonMap read_map(std::string_view map) const;
    std::optional<nlohmann::json> get(std::string_view map, std::string_view key) const;
    // Sets each pair in order (a repeated key keeps its last value).
    void write_entries(std::string_view map, JsonEntries entries);

  private:
    ydoc::WriteTxn& txn_;
};

// What a merge of concurrent writes tells this computer, because one of its
// writes was dropped: kind "field", a member both changed to different
// values (the value kept); "deleted", a record or list element deleted on
// one side and edited on the other, kept with the edit (side: whether this
// computer deleted or edited); "double", two records of one newcomer made
// on two computers (key and other_key). `at`: ms since 1970.
struct MergeNotice {
    std::string kind = "field";
    std::string map;
    std::string key;
    std::string field;
    nlohmann::json kept;
    std::int64_t at = 0;
    std::optional<std::string> side;      // "deleted-here" | "edited-here"
    std::optional<std::string> other_key; // kind "double"
};
nlohmann::json to_json(const std::vector<MergeNotice>& notices);

// The journal file in the data folder.
inline constexpr const char* journal_file_name = "unseen-writes.json";

// Whether a transaction of this origin is this computer's own writing.
bool is_local_origin(std::string_view origin);

// A week of a workbook: the midweek programme as the import serialised it
// (label, bibleReading, songs, parts, source).
struct ImportedMidweek {
    std::string week_of;
    nlohmann::json programme;
};

// The study of a weekend read from a study edition.
struct ImportedStudy {
    std::string week_of;
    std::string wt_title;
    std::optional<std::uint32_t> wt_song;
};

// The congregation document on disk (congregation.ydoc) and in memory. Every
// committed change is broadcast as a DocUpdate to the subscribers.
class DocStore {
  public:
    // Opens data_dir/congregation.ydoc. Only a missing file gives an empty
    // document; anything else that cannot be read (a folder, a FIFO or a
    // device in its place, refused at once) or is not one complete update with
    // nothing after it gives "document illisible" with the reason as its
    // cause, so that no save can replace it.
    static std::expected<std::shared_ptr<DocStore>, util::Error>
    open(const std::filesystem::path& data_dir);

    // "mise à jour illisible" when the bytes do not decode (nothing touched),
    // else the library's own error when it refuses the update.
    std::expected<void, util::Error> apply_update(std::span<const std::uint8_t> update,
                                                  std::string_view origin);
    // apply_update, and whether it changed the document (an update that
    // holds only what the document has changes nothing).
    std::expected<bool, util::Error> merge_update(std::span<const std::uint8_t> update,
                                                  std::string_view origin);
    // apply_update of a document file's bytes (a backup restored by hand):
    // "mise à jour illisible" unless the whole file is one complete update.
    std::expected<void, util::Error> apply_document(std::span<const std::uint8_t> bytes,
                                                    std::string_view origin);
    // What a restore brought back: the keys of these root maps present after
    // it and not before (a merge deletes nothing).
    struct Restored {
        std::size_t people = 0;
        std::size_t programs = 0;
        std::size_t assignments = 0;
    };
    // apply_document, counting in the same transaction what it brought back.
    std::expected<Restored, util::Error> restore_document(std::span<const std::uint8_t> bytes,
                                                          std::string_view origin);
    // The whole document as one update.
    std::vector<std::uint8_t> encode_state() const;
    // Encodes and writes congregation.ydoc; one save at a time, so the last
    // one to finish holds the newest state.
    std::expected<void, util::Error> save();
    // The text of the last save's failure (backups included); none once a
    // save has succeeded, or before the first one.
    std::optional<std::string> save_error() const;
    // Whether a change committed since the document was opened is not yet
    // in a save that succeeded.
    bool unsaved() const { return changes_.load() != saved_changes_.load(); }

    JsonMap read_map(std::string_view map) const;
    std::optional<nlohmann::json> get(std::string_view map, std::string_view key) const;
    // One transaction and one DocUpdate for all the pairs; nothing for none.
    void write_entries(std::string_view map, JsonEntries entries, std::string_view origin);
    // settings.language when it is a text, else "F".
    std::string language() const;

    // Runs `f(DocTxn&)` inside one write transaction tagged `origin`, so that
    // what it reads cannot change before what it writes. Everything it writes
    // is one DocUpdate. `f` must not call other DocStore operations.
    template <typename F> decltype(auto) transact(std::string_view origin, F&& f) {
        AfterCommit after{*this};
        return doc_.write(origin, [&f](ydoc::WriteTxn& t) -> decltype(auto) {
            DocTxn txn(t);
            return std::forward<F>(f)(txn);
        });
    }

    // Saves, copies the file into backups/ as congregation-<local
    // %Y-%m-%d-%H-%M>.ydoc and deletes the oldest copies it made (by the date
    // in their names) beyond `keep`, the new one counted and always kept.
    std::expected<std::filesystem::path, util::Error> backup(std::size_t keep);

    // The programme writers: the weeks not typed by hand and changed since
    // their last import, written with the origin "automation". Return the
    // number of weeks written.
    std::size_t write_midweek(const std::vector<ImportedMidweek>& weeks);
    std::size_t write_weekend(const std::vector<ImportedStudy>& weeks, std::string_view source);

    // A receiver of every DocUpdate committed from now on.
    util::BroadcastReceiver<DocUpdate> subscribe() const { return updates_.subscribe(); }

    // ---- concurrent writes of one record --------------------------------
    // The state vectors of the members that count (the sync leaves out a
    // member long gone), taken from their copies once applied: an entry is
    // retired once every one of them holds it, and only then. None: retires
    // all.
    using StateVector = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    void members_hold(const std::vector<StateVector>& members);
    // Whether the journal is needed at all (a shared space is configured);
    // checked at each save. Unset: always.
    void set_journal_needed(std::function<bool()> needed);
    // Merges write their notices into the root map "merges" (origin "merge",
    // in the merged record's transaction), keyed alike on every computer:
    // {kind: "field"|"deleted"|"double", map, key, field, kept, at,
    //  dropped: [clients whose value was dropped], deletedBy?, editedBy?
    //  (kind "deleted"), otherKey? (kind "double")}; and {kind: "merged", map,
    // key, at, item: {client, clock}, parents: [{client, clock}]}: the writes
    // a merge took in. Each computer shows those that drop one of its own
    // clients, once; entries older than 60 days are removed.
    // Where notices go once the page listens (after its first take_notices).
    void set_notice_sink(std::function<void(const std::vector<MergeNotice>&)> sink);
    // The notices not yet delivered; from now on they go to the sink.
    std::vector<MergeNotice> take_notices();
    std::size_t journal_size() const;
    // Applies a member's copy: its state vector on success.
    std::expected<StateVector, util::Error> apply_copy(std::span<const std::uint8_t> update,
                                                       std::string_view origin);

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& backup_dir() const { return backup_dir_; }

    DocStore(std::filesystem::path path, std::filesystem::path backup_dir);

  private:
    struct AfterCommit {
        DocStore& store;
        ~AfterCommit() { store.after_commit(); }
    };
    // Journals this computer's writes and merges those that lost to a
    // concurrent write. Runs after each commit, outside the document lock.
    void after_commit() noexcept;
    void process_changes();
    // Merges our entry of the key if it lost; `force`: even against an older
    // value than the newest common one, which went by elsewhere only.
    void check_entry(const std::string& map, const std::string& key, bool force = false);
    // The newest value two writes of a key both descend from, with its item.
    struct Base {
        std::optional<nlohmann::json> value;
        std::optional<ydoc::ItemId> id;
        // The newest common ancestor's value never came here.
        bool unknown = false;
    };
    Base find_base(const ydoc::ReadTxn& txn, const std::string& map, const std::string& key,
                   ydoc::ItemId a, ydoc::ItemId b);
    std::optional<nlohmann::json> value_known(const ydoc::ReadTxn& txn, const std::string& map,
                                              const std::string& key, ydoc::ItemId id);
    // The write that gave the tip's value what `alike` compares (a field, an
    // element's presence), walking back towards `base`.
    using Alike = std::function<bool(const nlohmann::json&, const nlohmann::json&)>;
    std::optional<std::pair<ydoc::ItemId, nlohmann::json>>
    carrier(const ydoc::ReadTxn& txn, const std::string& map, const std::string& key,
            const std::vector<ydoc::ItemId>& from, const nlohmann::json& value,
            std::optional<ydoc::ItemId> base, const Alike& alike);
    ydoc::ItemId changer(const ydoc::ReadTxn& txn, const std::string& map, const std::string& key,
                         ydoc::ItemId tip, const nlohmann::json& tip_value,
                         std::optional<ydoc::ItemId> base, const Alike& alike);
    JsonEntries conflict_notices(const ydoc::ReadTxn& txn, const std::string& map,
                                 const std::string& key, const Merged& merged, const Base& base,
                                 ydoc::ItemId mine_id, const nlohmann::json& mine,
                                 ydoc::ItemId theirs_id, const nlohmann::json& theirs);
    // One "merge" transaction: the record's new value onto `onto` (refused
    // when the key moved on) and the notices into the merges map.
    // `parent`: the other write the merged value holds (told to every
    // computer as a "merged" entry of the merges map). `revive`: `onto` is
    // the deleted last write of the key, which must still be deleted.
    bool write_merge(const std::string& map, const std::string& key,
                     std::optional<ydoc::ItemId> onto, const std::optional<nlohmann::json>& value,
                     JsonEntries notices, std::optional<ydoc::ItemId> parent = std::nullopt,
                     bool revive = false);
    // Whether `later` descends from `earlier`: through the writes each was
    // made onto, and the writes a merge took in.
    bool descends(const ydoc::ReadTxn& txn, ydoc::ItemId later, ydoc::ItemId earlier);
    void learn_merge(const nlohmann::json& notice);
    void merge_beaten(const std::string& map, const std::string& key,
                      const std::vector<ydoc::ItemId>& lost);
    void tell_revival(const std::string& map, const std::string& key, ydoc::ItemId item);
    using Newcomer = std::tuple<std::string, ydoc::ItemId, std::optional<StateVector>>;
    void check_doubles(const std::vector<Newcomer>& newcomers);
    void read_notices(const std::vector<const ydoc::KeyChange*>& changes, std::int64_t now);
    std::optional<std::pair<std::string, MergeNotice>> notice_for(const std::string& key,
                                                                  const nlohmann::json& notice);
    void sweep_notices();
    void add_notices(std::vector<std::pair<std::string, MergeNotice>> notices);
    void load_journal();
    static std::shared_ptr<DocStore> with_observer(std::shared_ptr<DocStore> store);
    std::expected<std::vector<std::uint8_t>, util::Error> save_locked();
    std::expected<void, util::Error>
    apply_decoded(std::expected<ydoc::DecodedUpdate, ydoc::Error> decoded, std::string_view origin);

    std::filesystem::path path_;
    std::filesystem::path backup_dir_;
    util::BroadcastSender<DocUpdate> updates_{update_capacity};
    std::mutex save_mutex_;
    mutable std::mutex save_error_mutex_;
    std::optional<std::string> save_error_;
    // Committed changes, and how many of them the last successful save holds.
    std::atomic<std::uint64_t> changes_{0};
    std::atomic<std::uint64_t> saved_changes_{0};
    // Key changes reported by commits, waiting for after_commit.
    std::mutex pending_mutex_;
    struct PendingChanges {
        std::string origin;
        std::vector<ydoc::KeyChange> changes;
        // What the update applied held (none: a local write).
        std::optional<StateVector> holds;
    };
    std::vector<PendingChanges> pending_;
    // The journal and the merge decisions; taken before the document lock.
    mutable std::mutex journal_mutex_;
    WriteJournal journal_;
    std::function<bool()> journal_needed_;
    // Its file; used under save_mutex_ (and by open before any save).
    JournalFile journal_file_;
    std::mutex notice_mutex_;
    std::vector<std::pair<std::string, MergeNotice>> notices_; // by key in merges
    bool notices_taken_ = false;
    std::function<void(const std::vector<MergeNotice>&)> notice_sink_;
    ydoc::Doc doc_;
};

} // namespace docstore
