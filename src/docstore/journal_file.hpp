#pragma once

// The file of the write journal in one data folder (journal_log has its
// form): read at start, then appended by each save with what changed, and
// written whole again only now and then.

#include "docstore/journal_log.hpp"
#include "docstore/write_journal.hpp"
#include "util/error.hpp"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace docstore {

// The log is written whole again once it is this many times the size of
// the lines of what it holds, and at least compact_slack larger.
inline constexpr std::size_t compact_factor = 4;
inline constexpr std::size_t compact_slack = std::size_t{256} << 10;

// The journal file of one data folder. Used by one save at a time.
class JournalFile {
  public:
    explicit JournalFile(std::filesystem::path path) : path_(std::move(path)) {}

    // At start: what the file holds; an empty journal when it is missing,
    // damaged or too large (the document matters more than the entries).
    WriteJournal load();

    // What a save writes. Made under the journal's lock from memory alone
    // (no disk access): the changed entries' lines, or the whole journal
    // when the file is due to be written whole (or `whole`).
    struct Pending {
        std::string text;
        bool whole = false;
    };
    Pending prepare(WriteJournal& journal, bool whole = false);

    enum class Outcome { Written, Failed, Replaced };
    // Writes what prepare made and flushes it to the disk. Replaced: the
    // file is not the one last written or read (nothing written; prepare
    // again whole); Failed: the next save writes the file whole.
    Outcome write(const Pending& pending, std::optional<util::Error>& error);

    const std::filesystem::path& path() const { return path_; }

  private:
    struct Identity {
        dev_t dev = 0;
        ino_t ino = 0;
        std::uint64_t size = 0;
    };
    void count(const JournalChanges& changes, const std::string& lines);
    void count_all(const WriteJournal& journal);
    bool due_whole(std::size_t adding) const;

    std::filesystem::path path_;
    // The file as last written or read; none: unknown, written whole next.
    std::optional<Identity> known_;
    // The bytes of the line that holds each live entry and extra.
    std::map<JournalKey, std::size_t> entry_bytes_;
    std::map<JournalKey, std::size_t> chain_bytes_;
    std::map<std::string, std::size_t> extra_bytes_;
    std::size_t live_bytes_ = 0;
};

} // namespace docstore
