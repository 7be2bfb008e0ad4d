// Arbitrary text read as the journal of unseen writes, as a start reads
// unseen-writes.json (the log, or the array of earlier builds): it is refused
// or read; what is read, written whole, reads back to the same text, and so
// do its entries' lines appended to that text; merging each entry's values
// against each other never fails.
#include "docstore/journal_log.hpp"
#include "docstore/merge3.hpp"
#include "docstore/write_journal.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = docstore::read_journal_text(text);
    if (!read)
        return 0;
    const std::string once = docstore::journal_text(read->journal);
    auto again = docstore::read_journal_text(once);
    if (!again || !again->appendable || docstore::journal_text(again->journal) != once)
        std::abort();
    // Every entry and extra changed once more, as a save appends them.
    docstore::WriteJournal& j = again->journal;
    for (const docstore::JournalEntry* e : j.entries())
        j.put(*e);
    for (const docstore::JournalKey& k : j.chain_keys())
        (void)j.set_chain(k, j.chain_json(k));
    const nlohmann::json extras = j.extras();
    for (const auto& [name, value] : extras.items())
        (void)j.set_extra(name, value);
    auto appended = docstore::read_journal_text(once + docstore::journal_lines(j.take_changes()));
    if (!appended || docstore::journal_text(appended->journal) != once)
        std::abort();
    for (const docstore::JournalEntry* e : read->journal.entries()) {
        const auto& chain = read->journal.chain(e->map, e->key);
        const nlohmann::json theirs = chain.empty() ? e->ours.front().value : chain.back().value;
        (void)docstore::merge3(e->map, e->base, e->mine, theirs, e->at);
    }
    return 0;
}
