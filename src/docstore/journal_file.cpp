/*
 * Keeps the write journal's file in step with memory. load reads it once and records the file's
 * device, inode and size in known_; prepare turns the journal's taken changes into lines while
 * keeping the byte length of each live line; write then either replaces the file atomically or
 * appends those lines after checking that the file is still the known one. Whenever the file's
 * state is in doubt, known_ is cleared so that the next prepare produces the whole journal. Call
 * prepare and then write for each save.
 */
#include "docstore/journal_file.hpp"

#include "config/atomic_write.hpp"
#include "config/data_dir.hpp"
#include "util/fd_io.hpp"
#include "util/regular_file.hpp"
#include "util/sys_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace docstore {

// known_ is set only when the text can be appended to and the bytes read match the size stat gave,
// so a file that changed in between is written whole at the first save.
WriteJournal JournalFile::load() {
    known_.reset();
    struct stat listed {};
    if (::stat(path_.c_str(), &listed) != 0)
        return {};
    auto bytes = util::read_regular_file(path_, listed, max_journal_file_size);
    if (!bytes)
        return {}; // missing, damaged or too large: the entries are lost, not the document
    auto read = read_journal_text(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!read)
        return {};
    if (read->appendable && bytes->size() == static_cast<std::uint64_t>(listed.st_size))
        known_ = Identity{listed.st_dev, listed.st_ino, bytes->size()};
    count_all(read->journal);
    return std::move(read->journal);
}

// Rebuilds the counts from nothing: each entry, chain and extra counts the length of the line that
// would hold it, and live_bytes_ is their sum, which due_whole weighs against the file's size.
void JournalFile::count_all(const WriteJournal& journal) {
    entry_bytes_.clear();
    chain_bytes_.clear();
    extra_bytes_.clear();
    live_bytes_ = 0;
    for (const JournalEntry* e : journal.entries()) {
        const std::size_t n =
            journal_entry_line({e->map, e->key}, WriteJournal::entry_json(*e)).size();
        entry_bytes_[{e->map, e->key}] = n;
        live_bytes_ += n;
    }
    for (const JournalKey& k : journal.chain_keys()) {
        const std::size_t n = journal_chain_line(k, journal.chain_json(k)).size();
        chain_bytes_[k] = n;
        live_bytes_ += n;
    }
    const nlohmann::json extras = journal.extras();
    for (const auto& [name, value] : extras.items()) {
        const std::size_t n = journal_extra_line(name, value).size();
        extra_bytes_[name] = n;
        live_bytes_ += n;
    }
}

namespace {

// Replaces one key's counted length: the old length leaves live, and a new one enters only when
// the key still has content; with live at 500 and an old line of 80, a new 120-byte line gives
// 540, a removal gives 420.
template <typename K>
void recount(std::map<K, std::size_t>& sizes, std::size_t& live, const K& key,
             std::optional<std::size_t> bytes) {
    if (auto f = sizes.find(key); f != sizes.end()) {
        live -= f->second;
        sizes.erase(f);
    }
    if (bytes) {
        sizes.emplace(key, *bytes);
        live += *bytes;
    }
}

} // namespace

JournalFile::Pending JournalFile::prepare(WriteJournal& journal, bool whole) {
    const JournalChanges changes = journal.take_changes();
    std::string lines;
    // A removed key's line still goes into the appended text, though its bytes leave the live
    // count.
    for (const auto& [k, entry] : changes.entries) {
        std::string line = journal_entry_line(k, entry);
        recount(entry_bytes_, live_bytes_, k, entry ? std::optional(line.size()) : std::nullopt);
        lines += line;
    }
    for (const auto& [k, links] : changes.chains) {
        std::string line = journal_chain_line(k, links);
        recount(chain_bytes_, live_bytes_, k,
                links.empty() ? std::nullopt : std::optional(line.size()));
        lines += line;
    }
    for (const auto& [name, value] : changes.extras) {
        std::string line = journal_extra_line(name, value);
        recount(extra_bytes_, live_bytes_, name, value ? std::optional(line.size()) : std::nullopt);
        lines += line;
    }
    if (whole || due_whole(lines.size()))
        return {journal_text(journal), true};
    return {std::move(lines), false};
}

// With the header and live lines at 100,000 bytes, the limit is 4 × 100,000 + 262,144 = 662,144: a
// known file of 300,000 plus 10,000 new bytes is appended to, one of 660,000 plus 10,000 is
// written whole.
bool JournalFile::due_whole(std::size_t adding) const {
    if (!known_)
        return true;
    return known_->size + adding >
           compact_factor * (journal_header_line.size() + live_bytes_) + compact_slack;
}

JournalFile::Outcome JournalFile::write(const Pending& pending, std::optional<util::Error>& error) {
    if (pending.whole) {
        // Cleared first so that a failed write leaves the file unknown; the identity comes back
        // only for a regular file of exactly the written size.
        known_.reset();
        if (auto w = config::atomic_write(path_, pending.text); !w) {
            error = w.error();
            return Outcome::Failed;
        }
        struct stat st {};
        if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_size) == pending.text.size())
            known_ = Identity{st.st_dev, st.st_ino, pending.text.size()};
        return Outcome::Written;
    }
    if (pending.text.empty())
        return Outcome::Written;
    // With no known identity nothing is appended; the caller prepares again whole.
    if (!known_)
        return Outcome::Replaced;
    const Identity was = *known_;
    known_.reset(); // until the lines are on the disk
    // Never into another program's data folder.
    if (auto mine = config::check_claim_for(path_); !mine) {
        error = mine.error();
        return Outcome::Failed;
    }
    // Not through a link, and never waiting on what stands in its place.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Outcome::Replaced;
    struct stat st {};
    // Appending is allowed only to the same regular file at the size last written or read;
    // anything else means another writer changed it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != was.dev ||
        st.st_ino != was.ino || static_cast<std::uint64_t>(st.st_size) != was.size) {
        ::close(fd);
        return Outcome::Replaced;
    }
    int err =
        util::write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(pending.text.data()),
                                      pending.text.size()));
    // fsync before fstat, so the recorded size is that of lines already on the disk.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (err == 0 && ::fstat(fd, &st) != 0)
        err = errno;
    // known_ stays empty here, which makes the next prepare write whole.
    if (err != 0) {
        // A part written would join the next line: taken back if it can
        // be, and the file is written whole by the next save anyway.
        (void)::ftruncate(fd, static_cast<off_t>(was.size));
        ::close(fd);
        error = util::Error(util::errno_text(err));
        return Outcome::Failed;
    }
    if (::close(fd) != 0) {
        error = util::Error(util::errno_text(errno));
        return Outcome::Failed;
    }
    // The next append is checked against this size, which includes the lines just written.
    known_ = Identity{st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size)};
    config::note_written(path_, st);
    return Outcome::Written;
}

} // namespace docstore
