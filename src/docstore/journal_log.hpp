#pragma once

// The write journal on disk (unseen-writes.json in the data folder), written
// as it changes rather than whole at every save: a first line naming the
// form, then one line of compact JSON per change, oldest first:
//
//     {"unseenWrites":1}
//     {"set":<entry>}                      an entry made or changed, whole
//     {"retire":{"map":"…","key":"…"}}     an entry retired
//     {"chain":{"map":"…","key":"…","links":[…]}}  a key's chain ([]: none)
//     {"extra":"<name>","value":<value>}   a journal-wide value set
//     {"extra":"<name>"}                   a journal-wide value removed
//
// A save appends the lines of what changed since the last one and flushes
// them to the disk; the file is written again whole (compacted, through
// config::atomic_write) only when it has grown several times larger than the
// lines of what it holds, or when appending cannot go on (a torn end, a file
// replaced by someone else, a failed write). Earlier builds wrote the whole
// journal as one JSON array of entries: that form is still read.

#include "docstore/write_journal.hpp"
#include "util/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace docstore {

// Far above any real journal (a few thousand entries take a few megabytes):
// only a bound, so that a file that never ends cannot hold up a start. A
// larger file is refused without being read.
inline constexpr std::size_t max_journal_file_size = std::size_t{1} << 30;

inline constexpr std::string_view journal_header_line = "{\"unseenWrites\":1}\n";

struct JournalRead {
    WriteJournal journal; // with no change pending
    // False when a torn or damaged end was left out, or the file is of the
    // earlier form: it must be written whole before anything is appended.
    bool appendable = true;
};

// Either form. The array is strict JSON, refused whole when anything in it
// is wrong; the log must begin with the header line, and is read up to its
// first line that does not read (a crash while appending leaves a torn last
// line), the rest left out.
std::expected<JournalRead, util::Error> read_journal_text(std::string_view text);

// The lines of these changes, each ending with a line feed.
std::string journal_lines(const JournalChanges& changes);
// The whole journal as a file: the header, the entries (oldest change
// first), the chains, then the extras.
std::string journal_text(const WriteJournal& journal);
// One line of the log: an entry's (none: retired), a journal-wide value's
// (none: removed).
std::string journal_entry_line(const JournalKey& k, const std::optional<nlohmann::json>& entry);
std::string journal_chain_line(const JournalKey& k, const nlohmann::json& links);
std::string journal_extra_line(const std::string& name, const std::optional<nlohmann::json>& value);

} // namespace docstore
