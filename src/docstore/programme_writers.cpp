/*
 * Imports weekly meeting programmes into the "programs" root map, one record per week keyed by its
 * weekOf string. Each writer reads the whole map and queues changed records inside one
 * "automation" transaction, so the comparison and the write see the same state. A week is skipped
 * when its stored part already matches the import or looks typed by hand (no "source" member).
 * Otherwise the record's other members are kept, and only the imported part, weekOf and updatedAt
 * are replaced. Both writers return how many records they wrote.
 */
#include "docstore/doc_store.hpp"
#include "docstore/json_any.hpp"
#include "util/time.hpp"

namespace docstore {

namespace {

// The root map that both writers read and write.
constexpr std::string_view programs = "programs";

// Gives a stub holding only weekOf for a new week, so a new week goes through the same merge path
// as a stored one.
nlohmann::json stored_or_stub(const JsonMap& picture, const std::string& week_of) {
    if (auto it = picture.find(week_of); it != picture.end()) {
        return it->second;
    }
    return nlohmann::json{{"weekOf", week_of}};
}

// A stored record that is not an object is replaced by an empty object, so the member assignments
// made on the entry afterwards have an object to work on.
nlohmann::json members_of(const nlohmann::json& stored) {
    return stored.is_object() ? stored : nlohmann::json::object();
}

// A stored -1 or 2.5 is not a song number, so the song comparison treats it as no stored song.
// This also keeps get<std::uint64_t> off a negative value.
bool non_negative_integer(const nlohmann::json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

} // namespace

// Replaces each imported week's midweek part unless it already equals the import or was typed by
// hand. Returns the number of records written, which is 0 when every week is skipped.
std::size_t DocStore::write_midweek(const std::vector<ImportedMidweek>& weeks) {
    // Read and write in one transaction: an edit cannot slip in between.
    return transact("automation", [&](DocTxn& txn) {
        const JsonMap picture = txn.read_map(programs);
        JsonEntries entries;
        for (const ImportedMidweek& week : weeks) {
            const nlohmann::json& fresh = week.programme;
            nlohmann::json stored = stored_or_stub(picture, week.week_of);
            // A stub, or a record without a midweek part, skips this test and is written.
            if (stored.is_object() && stored.contains("midweek")) {
                const nlohmann::json& old = stored["midweek"];
                // No source: typed by hand, never replaced.
                if (json_equal(old, fresh) || !old.is_object() || !old.contains("source")) {
                    continue;
                }
            }
            // Other members of the stored record, such as weekend, are carried over, so a midweek
            // import does not wipe them.
            nlohmann::json entry = members_of(stored);
            entry["weekOf"] = week.week_of;
            entry["midweek"] = fresh;
            // Only written records get a new updatedAt; skipped weeks keep theirs.
            entry["updatedAt"] = util::now_ms();
            entries.emplace_back(week.week_of, std::move(entry));
        }
        // Counted before write_entries receives the moved list.
        std::size_t written = entries.size();
        txn.write_entries(programs, std::move(entries));
        return written;
    });
}

// Sets each week's weekend wtTitle, wtSong and source from the import. An import without a song
// erases any stored song.
std::size_t DocStore::write_weekend(const std::vector<ImportedStudy>& weeks,
                                    std::string_view source) {
    return transact("automation", [&](DocTxn& txn) {
        const JsonMap picture = txn.read_map(programs);
        JsonEntries entries;
        for (const ImportedStudy& week : weeks) {
            nlohmann::json stored = stored_or_stub(picture, week.week_of);
            std::optional<nlohmann::json> weekend;
            // A weekend member that is not an object counts as absent and is replaced by a fresh
            // object.
            if (stored.is_object() && stored.contains("weekend") && stored["weekend"].is_object()) {
                weekend = stored["weekend"];
            }
            if (weekend) {
                auto title = weekend->find("wtTitle");
                bool title_matches = title != weekend->end() && title->is_string() &&
                                     title->get<std::string>() == week.wt_title;
                auto song = weekend->find("wtSong");
                bool stored_song = song != weekend->end() && non_negative_integer(*song);
                // Example: an import with song 5 matches a stored 5. An import without a song
                // matches only when no valid song is stored, so a stored song leads to a write
                // that removes it.
                bool song_matches = week.wt_song
                                        ? stored_song && song->get<std::uint64_t>() == *week.wt_song
                                        : !stored_song;
                if (title_matches && song_matches) {
                    continue;
                }
                // A title without source was typed by hand.
                if (title != weekend->end() && !weekend->contains("source")) {
                    continue;
                }
            }
            // Weekend members other than title and song are kept. Source is overwritten with the
            // caller's.
            nlohmann::json merged = weekend ? *weekend : nlohmann::json::object();
            merged["wtTitle"] = week.wt_title;
            if (week.wt_song) {
                merged["wtSong"] = *week.wt_song;
            } else {
                merged.erase("wtSong");
            }
            merged["source"] = source;
            nlohmann::json entry = members_of(stored);
            entry["weekOf"] = week.week_of;
            entry["weekend"] = std::move(merged);
            entry["updatedAt"] = util::now_ms();
            entries.emplace_back(week.week_of, std::move(entry));
        }
        std::size_t written = entries.size();
        txn.write_entries(programs, std::move(entries));
        return written;
    });
}

} // namespace docstore
